/*
 * Checks the crash log from two sides: a child process that really crashes, and direct calls to
 * writeCrashLog with chosen text. The child is needed because a crash ends its process, which
 * would take the test run with it. The tests then read the log the child left in its own folder
 * and compare its content, line ends and exit code.
 */
#include "core/MySharedData.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace crash_log_test
{

namespace
{
    /** Runs the crashing child with its data root in the test's folder; its exit code
        (0 when a signal ended it), negative when it could not run or did not end. */
    int runCrashChild (const juce::File& folder, bool withPriorHandler)
    {
        juce::ChildProcess child;
        juce::StringArray args { TAVRIN_CRASH_CHILD, folder.getFullPathName() };
        if (withPriorHandler)
            args.add ("prior");
        // No stream flags, so the child's output is not captured and cannot fill a pipe that
        // nobody reads.
        if (! child.start (args, 0))
            return -1000;
        // A child that hangs is killed after 60 seconds and reported as -1001, which differs from
        // the -1000 of a failed start.
        if (! child.waitForProcessToFinish (60000))
        {
            child.kill();
            return -1001;
        }
        return (int) child.getExitCode();
    }
}

class CrashLogTest : public test::DataRootsTest {};

TEST_F (CrashLogTest, theChildsCrashLeavesANonEmptyLogWithCrLfLineEnds)
{
    auto folder = roots.folder().getChildFile ("child");
    auto log = folder.getChildFile ("user/crashLog");
    folder.getChildFile ("user").createDirectory();
    log.replaceWithText ("old crash");

    // This only proves that the child started and ended; the log's content below has to prove the
    // crash.
    EXPECT_GE (runCrashChild (folder, false), 0) << "the process ends";

    auto bytes = log.loadFileAsString();
    ASSERT_TRUE (bytes.isNotEmpty());
    EXPECT_NE (bytes, "old crash") << "a crash replaces the older log";
    EXPECT_FALSE (bytes.endsWith ("\n")) << "trimmed";
    juce::StringArray lines;
    lines.addTokens (bytes, "\n", {});
    ASSERT_GT (lines.size(), 1);
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_TRUE (lines[i].endsWith ("\r")) << "line " << i << ": " << lines[i];
}

TEST_F (CrashLogTest, aHandlerInstalledBeforeTheSharedStateStillRuns)
{
    auto folder = roots.folder().getChildFile ("child");
    // The exit code 42 comes from the earlier handler, so the shared state's handler must pass the
    // crash on to it.
    EXPECT_EQ (runCrashChild (folder, true), 42) << "the earlier handler ended the process";
    EXPECT_EQ (folder.getChildFile ("priorRan").loadFileAsString(), "ran");
    EXPECT_GT (folder.getChildFile ("user/crashLog").getSize(), 0) << "the log was written first";
}

TEST_F (CrashLogTest, anEmptyBacktraceKeepsTheOlderLog)
{
    auto log = userDataRoot.getChildFile ("crashLog");
    for (auto blank : { "", "  \n\t ", "\r\n\r\n" })
    {
        writeCrashLog (blank);
        EXPECT_FALSE (log.exists()) << "nothing written for a blank backtrace";
    }

    // Mixed line ends on purpose: the bare \n after "a" gains a \r, the \r\n after "b" is not
    // doubled, and the final \n is trimmed.
    writeCrashLog ("0: a\n1: b\r\n2: c\n");
    EXPECT_EQ (log.loadFileAsString(), "0: a\r\n1: b\r\n2: c");
    writeCrashLog (" \n ");
    EXPECT_EQ (log.loadFileAsString(), "0: a\r\n1: b\r\n2: c") << "an older log stays";
}

} // namespace crash_log_test
