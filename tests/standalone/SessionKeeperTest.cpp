/*
 * Runs the stand-alone program through quit and restart, and its session keeper on its own, to
 * check what is saved, when it is saved and what comes back. State goes from a processor into the
 * session file and from there into a new processor, so both ends use the same path. Loads finish
 * in the background, which is why each test waits for the processor and its pads to settle before
 * it quits or compares. Notices pile up in one list, so a test notes its length before the step
 * that should add one.
 */
#include "standalone/OB_PluginStandaloneApp.h"
#include "core/FileUtils.h"
#include "engine/AudioFixtures.h"
#include "engine/ChainTestKit.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/widgets/DisplayWindow.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>

namespace session_keeper_test
{

namespace
{
    // Index passed to getParam for the parameter that these tests change, modulate and compare.
    constexpr int loopsVolume = 16;

    /** Every load the processor started (its own apply, its pads' clips and chains) is done. */
    bool settle (TavrinProcessor& p)
    {
        // The number of pads and their state are read again on each poll, because the processor's
        // own apply can add pads and start loads in them. Messages left by the last load are
        // delivered at the end.
        return test::pumpUntil ([&]
        {
            if (p.isApplyPending() || p.isLoadingOrBusy())
                return false;
            for (int i = 0; i < p.getNumPads(); ++i)
                if (p.getPad (i)->isApplyPending() || p.getPad (i)->isLoadingOrBusy())
                    return false;
            return true;
        }, 20000) && test::deliverPending();
    }

    /** The stand-alone program's life from start to quit, with JUCE's quit replaced by shutdown. */
    struct RunningApp
    {
        RunningApp()
        {
            // Set before initialise, so that a quit at any later point shuts the program down
            // inside the same call and the test goes on.
            app.onQuit = [this] { app.shutdown(); };
            app.initialise ({});
        }
        ~RunningApp()
        {
            // A test that has already quit leaves no processor, and nothing more is done. If a
            // failed assertion left the test early, the quit happens here.
            if (app.getProcessor() != nullptr)
                app.systemRequestedQuit();
        }
        // Valid only until the quit, after which getProcessor returns null and references taken
        // from here dangle.
        TavrinProcessor& processor() { return *app.getProcessor(); }

        OB_PluginStandaloneApp app;
    };

    // Looks only at notices from index firstNotice on, so a matching text from an earlier step or
    // test can't satisfy the check.
    bool noticeContains (int firstNotice, const juce::String& text)
    {
        const auto shown = DisplayWindow::getShownTexts();
        for (int i = firstNotice; i < shown.size(); ++i)
            if (shown[i].contains (text))
                return true;
        return false;
    }
}

class SessionKeeperTest : public test::DataRootsTest
{
protected:
    juce::File sessionFile() const { return TavrinProcessor::getLastProjectFile(); }
};

TEST_F (SessionKeeperTest, quittingAndStartingAgainBringsBackPadsClipsChainAndModulator)
{
    // The lengths differ, 48000 and 24000 samples, so clips restored to the wrong pads would be
    // noticed.
    const juce::File clips[] = {
        fixtures::writeAudio (roots.folder().getChildFile ("low.wav"), 48000.0, 48000, fixtures::sine (110.0, 48000.0)),
        fixtures::writeAudio (roots.folder().getChildFile ("high.wav"), 48000.0, 24000, fixtures::sine (880.0, 48000.0)),
    };
    {
        RunningApp first;
        auto& p = first.processor();
        // On and off again works like one press of a button: the program starts with one pad and
        // this adds the second.
        p.getParam (TavrinProcessor::addNewLoop)->setValueNotifyingHost (1.0f);
        p.getParam (TavrinProcessor::addNewLoop)->setValueNotifyingHost (0.0f);
        ASSERT_TRUE (test::pumpUntil ([&p] { return p.getNumPads() == 2; }));
        for (int i = 0; i < 2; ++i)
            p.getPad (i)->loadFile (clips[i].getFullPathName());
        ASSERT_TRUE (p.addPlugin (new juce::PluginDescription (test::builtInDescription (4, "Delay"))));
        auto* lfo = dynamic_cast<WaveGenAutomator*> (p.assignModulator (1, p.getParam (loopsVolume)));
        ASSERT_NE (lfo, nullptr);
        lfo->getFreqParam().setRealValue (3.0f);
        ASSERT_TRUE (test::pumpUntil ([&p] {
            return p.getPad (0)->hasAudio() && p.getPad (1)->hasAudio() && p.getEffectsHost()->getSlotProcessor (0) != nullptr;
        }, 20000));
        // Everything must have arrived before the quit, or the session would be written with loads
        // still under way.
        ASSERT_TRUE (settle (p));
        // Runs shutdown at once through onQuit, so p must not be used after this line.
        first.app.systemRequestedQuit();
        EXPECT_EQ (first.app.getProcessor(), nullptr);
    }
    ASSERT_GT (sessionFile().getSize(), 0) << "the quit wrote the session";

    RunningApp second;
    auto& p = second.processor();
    // The restored pads are awaited first, since settle alone could succeed before their loads
    // have begun.
    ASSERT_TRUE (test::pumpUntil ([&p] { return p.getNumPads() == 2 && p.getPad (0)->hasAudio() && p.getPad (1)->hasAudio(); }, 20000));
    ASSERT_TRUE (settle (p));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (juce::File (p.getPad (i)->getClip().getPath()), clips[i]) << "pad " << i;
        EXPECT_EQ (p.getPad (i)->getClip().getData()->buffer.getNumSamples(), i == 0 ? 48000 : 24000) << "pad " << i;
    }
    auto* effect = p.getEffectsHost()->getSlotProcessor (0);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->getName(), "Delay");
    auto lfo = p.getModulator (0);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (lfo->type.load(), 1);
    EXPECT_NEAR (dynamic_cast<WaveGenAutomator*> (lfo.get())->getFreqParam().getRealValue(), 3.0f, 1e-3f);
    EXPECT_NE (p.getParam (loopsVolume)->getValueObject()->getModScalar (0), 0.0f) << "the LFO still drives its target";
}

TEST_F (SessionKeeperTest, aDamagedSessionFileIsSetAsideWithANoticeAndTheProgramStartsEmpty)
{
    // A real session to damage.
    juce::MemoryBlock whole;
    {
        TavrinProcessor p;
        // A value to recognise: if any part of the damaged session were applied, the check further
        // down could find 0.3 again.
        p.getParam (loopsVolume)->setValueNotifyingHost (0.3f);
        p.getStateInformation (whole);
    }
    struct Case { const char* name; juce::MemoryBlock bytes; };
    juce::MemoryBlock garbage (300);
    juce::Random rng (59);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) rng.nextInt (256);
    // Three kinds of damage: a real session cut to two thirds, 300 random bytes from a fixed seed,
    // and a well-formed tree whose root has the wrong type.
    const Case cases[] = {
        { "cut off", juce::MemoryBlock (whole.getData(), whole.getSize() * 2 / 3) },
        { "garbage", garbage },
        { "another program's tree", [] { juce::MemoryOutputStream o; juce::ValueTree ("Other").writeToStream (o); return o.getMemoryBlock(); }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Also removes the file set aside in the previous round, whose name starts the same way.
        for (auto& f : sessionFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "lastProject*"))
            f.deleteFile();
        ASSERT_TRUE (sessionFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const int firstNotice = DisplayWindow::getShownTexts().size();

        RunningApp app;
        auto& p = app.processor();
        ASSERT_TRUE (settle (p));
        EXPECT_TRUE (noticeContains (firstNotice, "could not be read"));
        EXPECT_EQ (p.getNumPads(), 1);
        EXPECT_FALSE (p.getPad (0)->hasAudio());
        EXPECT_NE (p.getParam (loopsVolume)->getValue(), 0.3f);

        // A juce::File holds just a path, so it stays usable after the quit below has ended the
        // program.
        auto aside = app.app.getSessionKeeper()->getSetAsideFile();
        ASSERT_TRUE (aside.existsAsFile());
        EXPECT_TRUE (aside.getFileName().startsWith ("lastProject"));
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside.loadFileAsData (kept));
        EXPECT_TRUE (kept == c.bytes) << "set aside unchanged, never deleted";

        // The next quit keeps the new session and leaves the damaged one where it was put.
        app.app.systemRequestedQuit();
        EXPECT_TRUE (aside.existsAsFile());
        EXPECT_GT (sessionFile().getSize(), 0);
    }
}

TEST_F (SessionKeeperTest, whileRunningTheSessionIsWrittenOnlyWhenItChangedAndKeepsThePresetMark)
{
    TavrinProcessor p;
    p.makeTopLevel();
    ASSERT_TRUE (settle (p));
    SessionKeeper keeper (p, sessionFile());
    ASSERT_EQ (keeper.restore(), SessionKeeper::Restore::nothingSaved);

    p.getParam (loopsVolume)->setValueNotifyingHost (0.4f);
    ASSERT_TRUE (test::deliverPending());
    // Compared after the timed save rather than with a fixed value, as the save must leave the
    // mark as it was, whichever that is.
    const bool markedBefore = p.isStateModified();
    keeper.startPeriodicSave (30);
    ASSERT_TRUE (test::pumpUntil ([this] { return sessionFile().getSize() > 0; }, 5000)) << "a change is written by the timer";
    EXPECT_EQ (p.isStateModified(), markedBefore) << "a backup leaves the preset's modified mark alone";
    // From here on only the direct calls write, so a file that appears or stays away can be traced
    // to one of them.
    keeper.stopPeriodicSave();

    // Unchanged: nothing is written (a deleted file stays deleted).
    ASSERT_TRUE (sessionFile().deleteFile());
    // The result is true although nothing was written: it reports the absence of a failure, not a
    // write.
    EXPECT_TRUE (keeper.saveIfChanged());
    EXPECT_FALSE (sessionFile().exists());

    // A failed write reports itself and leaves the previous file whole.
    p.getParam (loopsVolume)->setValueNotifyingHost (0.6f);
    ASSERT_TRUE (keeper.saveIfChanged());
    juce::MemoryBlock before;
    ASSERT_TRUE (sessionFile().loadFileAsData (before));
    p.getParam (loopsVolume)->setValueNotifyingHost (0.8f);
    const int firstNotice = DisplayWindow::getShownTexts().size();
    failFileWritesForTests = true;
    // Doesn't end the test on failure, so the next line, which lets file writes succeed again, is
    // reached in any case.
    EXPECT_FALSE (keeper.saveIfChanged());
    failFileWritesForTests = false;
    ASSERT_TRUE (test::deliverPending());
    EXPECT_TRUE (noticeContains (firstNotice, "could not be saved"));
    juce::MemoryBlock after;
    ASSERT_TRUE (sessionFile().loadFileAsData (after));
    EXPECT_TRUE (after == before);
    // No parameter changes in between, so the failed attempt must not have marked the state as
    // saved.
    EXPECT_TRUE (keeper.saveIfChanged()) << "the next try writes";

    // What was written restores into a fresh processor.
    TavrinProcessor fresh;
    fresh.makeTopLevel();
    SessionKeeper reader (fresh, sessionFile());
    EXPECT_EQ (reader.restore(), SessionKeeper::Restore::restored);
    ASSERT_TRUE (settle (fresh));
    // 0.8 can only come from the second try, as the file still held 0.6 after the failed one.
    EXPECT_NEAR (fresh.getParam (loopsVolume)->getValue(), 0.8f, 1e-5f);
}

} // namespace session_keeper_test
