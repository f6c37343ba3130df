#include "core/CrashHandler.h"
#include "support/AudioThreadProbe.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace crash_handler_test
{

class CrashHandlerTest : public test::DataRootsTest {};

TEST_F (CrashHandlerTest, theSignalPathWritesTheLogWithoutAllocatingOrLocking)
{
    const auto log = roots.folder().getChildFile ("crashLog");
    log.replaceWithText ("older crash");
    CrashHandler::setLogFile (log.getFullPathName());

    {
        // What runs inside the handler: a crash may come while the heap's own lock is held.
        test::AudioThreadProbe probe;
        CrashHandler::writeLogFromSignal();
        probe.stop();
        EXPECT_EQ (probe.allocations(), 0u);
        EXPECT_EQ (probe.locks(), 0u);
    }

    const auto text = log.loadFileAsString();
    EXPECT_NE (text, "older crash");
    EXPECT_TRUE (text.contains ("TavrinTests")) << "the frames name the program: " << text.substring (0, 200);
    EXPECT_FALSE (text.endsWithChar ('\n'));
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_GT (lines.size(), 2);
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_TRUE (lines[i].endsWithChar ('\r')) << i;
    EXPECT_FALSE (log.getSiblingFile ("crashLog.tmp").exists());
    EXPECT_FALSE (log.getSiblingFile ("crashLog.raw").exists());

    // Without a place to write, it writes nothing and the older log stays.
    CrashHandler::setLogFile ({});
    log.replaceWithText ("kept");
    CrashHandler::writeLogFromSignal();
    EXPECT_EQ (log.loadFileAsString(), "kept");
}

} // namespace crash_handler_test
