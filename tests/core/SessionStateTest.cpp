/*
 * Drives processors through saving and loading their state, from a host's blob, a session tree or
 * the settings file, and checks what is left afterwards. A state load is requested on the test's
 * thread and finishes later, so the tests pump the message loop until nothing is pending or busy
 * before they look at the result. Once a processor is prepared, the load also waits for a fade
 * that advances only with processed blocks, so those tests must keep rendering while they wait.
 * The settings tests run without blocks and compare what a save leaves on disk.
 */
#include "support/TestProcessors.h"
#include "support/TestEnvironment.h"
#include "modulation/MetaAutomator.h"
#include "modulation/MidiLearner.h"
#include "core/FileUtils.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include <thread>

namespace session_state_test
{

namespace
{
    /** Counts its process steps and keeps one extra key. */
    struct StateProcessor : test::PassThroughProcessor
    {
        // Three parameters, the last with persistence 1: the host blob carries it and the embedded
        // form omits it, which the round-trip test relies on.
        StateProcessor() : test::PassThroughProcessor (3) { getParam (2)->persistence = 1; }
        void process (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            ++processSteps;
            // Counts the steps that overlap loadExtraState: it stays 0 only if no block reaches
            // this point while applying is set. The flag and the counters are atomic because
            // blocks and the load may run on different threads.
            if (applying.load())
                ++stepsDuringApply;
            b.applyGain (gain);
        }
        void saveExtraState (juce::ValueTree t) override { t.setProperty ("extra", extra, nullptr); }
        void loadExtraState (juce::ValueTree t) override
        {
            // Long enough for several blocks to come while the state is being changed.
            applying = true;
            juce::Thread::sleep (applyMs);
            // A tree without the key gives -1, which differs from the initial 0, so a missing
            // value cannot pass for an untouched one.
            extra = t.getProperty ("extra", -1);
            applying = false;
        }
        std::atomic<int> processSteps { 0 }, stepsDuringApply { 0 };
        std::atomic<bool> applying { false };
        int extra = 0, applyMs = 0;
        float gain = 1.0f;
    };

    // Pumps the message loop until the load is neither pending nor running, or fails after five
    // seconds. A failing ASSERT_TRUE leaves only this helper: the calling test goes on to its own
    // checks.
    void waitForApply (InternalPlugin& p)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }, 5000));
    }
}

TEST (SessionState, aHostBlobRoundTripsParametersModulatorsAndExtraState)
{
    StateProcessor a;
    a.getParam (0)->applyValue (0.25f, false);
    a.getParam (2)->applyValue (0.75f, false);
    a.extra = 7;
    auto* meta = dynamic_cast<MetaAutomator*> (a.assignModulator (5, a.getParam (1)));
    ASSERT_NE (meta, nullptr);
    meta->getMetaParam().setRealValue (50.0f);

    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    EXPECT_FALSE (a.isStateModified());

    StateProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    waitForApply (b);   // not prepared: applied at once, no fade to wait for
    EXPECT_NEAR (b.getParam (0)->getValue(), 0.25f, 1e-5f);
    EXPECT_NEAR (b.getParam (2)->getValue(), 0.75f, 1e-5f) << "kind 1 travels in the host blob";
    EXPECT_EQ (b.extra, 7);
    auto restored = dynamic_cast<MetaAutomator*> (b.getModulator (0).get());
    ASSERT_NE (restored, nullptr);
    EXPECT_NEAR (restored->getMetaParam().getRealValue(), 50.0f, 1e-3f);
    // The link to the parameter travels too: the modulator sits in slot 0, and its scalar on
    // parameter 1 is 1 after the load.
    EXPECT_EQ (b.getParam (1)->getValueObject()->getModScalar (0), 1.0f);

    // The embedded form leaves kind-1 parameters out.
    juce::ValueTree embedded ("fx");
    a.saveToTree (embedded);
    auto inner = embedded.getChildWithName (a.getStateIdentifier());
    ASSERT_TRUE (inner.isValid());
    EXPECT_TRUE (inner.getChildWithName (a.getParam (0)->getParamName()).isValid());
    EXPECT_FALSE (inner.getChildWithName (a.getParam (2)->getParamName()).isValid());
}

TEST (SessionState, modulatorSlotsFollowTheSession)
{
    StateProcessor p;
    p.assignModulator (5, nullptr);
    p.getModulator (0)->locked = true;

    juce::ValueTree session (p.getStateIdentifier());
    session.appendChild (juce::ValueTree ("inNode"), nullptr);
    juce::ValueTree mod0 ("mod0");
    mod0.setProperty ("modType", 3, nullptr);
    session.appendChild (mod0, nullptr);
    // mod2 and mod3 carry no modType, so the type comes from the child they hold: Steps gives 4
    // and Attack gives 3. There is no mod1 at all, which leaves slot 1 with type 0.
    juce::ValueTree mod2 ("mod2");
    mod2.appendChild (juce::ValueTree ("Steps"), nullptr);
    session.appendChild (mod2, nullptr);
    juce::ValueTree mod3 ("mod3");
    mod3.appendChild (juce::ValueTree ("Attack"), nullptr);
    session.appendChild (mod3, nullptr);

    p.loadSession (session);
    waitForApply (p);
    EXPECT_EQ (p.getNumModulators(), 4) << "no \"numOfMods\": four slots";
    EXPECT_EQ (p.getModulator (0)->type.load(), 5) << "a locked slot keeps its modulator";
    EXPECT_EQ (p.getModulator (1)->type.load(), 0);
    EXPECT_EQ (p.getModulator (2)->type.load(), 4);
    EXPECT_EQ (p.getModulator (3)->type.load(), 3);
}

TEST (SessionState, theStateCopiedWhileModulatorsLoadIsWholeAndTheLoadedStateSavesTheSameBytes)
{
    // Saved modulators without their parameters' children: loading them adds the children
    // to the tree the message thread copies meanwhile.
    StateProcessor p;
    juce::ValueTree session (p.getStateIdentifier());
    session.setProperty ("numOfMods", 4, nullptr);
    session.appendChild (juce::ValueTree ("inNode"), nullptr);
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree mod ("mod" + juce::String (i));
        mod.setProperty ("modType", (int []) { 1, 3, 4, 1 }[i], nullptr);
        session.appendChild (mod, nullptr);
    }

    juce::MemoryBlock first;
    for (int round = 0; round < 10; ++round)
    {
        // A deep copy, because a ValueTree argument shares its data: children added by one load
        // must not be there when the next round begins.
        p.loadSession (session.createCopy());
        int copies = 0;
        while (p.isApplyPending() || p.isLoadingOrBusy())
        {
            juce::MemoryBlock during;
            p.getStateInformation (during);
            ASSERT_GT (during.getSize(), 0u);
            ++copies;
            test::pumpFor (0);
        }
        juce::MemoryBlock a, b;
        p.getStateInformation (a);
        // Two saves with no change between them must match byte for byte; the comparison with the
        // first round then shows that repeated loads add nothing to the state.
        p.getStateInformation (b);
        EXPECT_EQ (a, b) << "round " << round;
        if (round == 0)
            first = a;
        EXPECT_EQ (a, first) << "round " << round << ", " << copies << " copies during the load";
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_NE (p.getModulator (i), nullptr);
    EXPECT_EQ (p.getModulator (0)->type.load(), 1);
    EXPECT_EQ (p.getModulator (1)->type.load(), 3);
}

TEST (SessionState, applyWaitsForTheFadeWhileBlocksRunAndSkipsTheProcessStep)
{
    StateProcessor p;
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 48);   // 1 ms blocks: the 10 ms fade takes ten of them

    juce::AudioBuffer<float> block (2, 48);
    juce::MidiBuffer midi;
    auto render = [&] { block.clear(); p.processBlock (block, midi); };
    for (int i = 0; i < 5; ++i)
        render();
    ASSERT_EQ (p.processSteps.load(), 5);

    juce::MemoryBlock blob;
    p.getParam (0)->applyValue (0.6f, false);
    p.getStateInformation (blob);
    // Differs from the 0.6 in the blob, so the value tells whether the load has been applied yet:
    // 0.1 before, 0.6 after.
    p.getParam (0)->applyValue (0.1f, false);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // Wait until the load is under way: blocks rendered before that would not count towards its
    // fade.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.isLoadingOrBusy(); }, 2000));

    // The thread waits for the fade, which only blocks move.
    for (int i = 0; i < 5; ++i)
        render();
    // Five blocks of 1 ms are half of the 10 ms fade, so the load must still be waiting, even
    // after its thread and the message loop have had time to go on.
    test::pumpFor (2);
    EXPECT_TRUE (p.isApplyPending()) << "nothing applied before the fade has run";
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.1f, 1e-5f);

    // The state a host asks for meanwhile is the one the load will leave.
    juce::MemoryBlock during;
    p.getStateInformation (during);
    auto duringTree = juce::ValueTree::readFromData (during.getData(), during.getSize());
    EXPECT_NEAR ((float) duringTree.getChildWithName (p.getParam (0)->getParamName()).getProperty ("value"), 0.6f, 1e-5f);

    const auto stepsBefore = p.processSteps.load();
    // Rendering inside the predicate keeps the fade moving; pumping alone would wait until the
    // timeout.
    ASSERT_TRUE (test::pumpUntil ([&] { render(); return ! p.isApplyPending(); }, 3000));
    EXPECT_EQ (p.stepsDuringApply.load(), 0) << "the process step is skipped while the state changes";
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.6f, 1e-5f);
    waitForApply (p);
    render();
    EXPECT_GT (p.processSteps.load(), stepsBefore);
}

TEST (SessionState, aLoadCrossfadesFromTheProcessedSoundToTheDryInputWithoutADropout)
{
    StateProcessor p;
    p.gain = 2.0f;     // wet 0.5, dry 0.25: a dropout, a jump and the fade are all easy to see
    // Keeps loadExtraState busy for 30 ms, so that blocks rendered by the waiting loop fall into
    // the change itself and not just around it.
    p.applyMs = 30;
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 48);

    std::vector<float> out;
    juce::AudioBuffer<float> block (2, 48);
    juce::MidiBuffer midi;
    // processBlock works in place, so the input must be refilled before each block; otherwise the
    // gain would apply to the last output. Channel 0 alone is recorded.
    auto render = [&] {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, 48);
        p.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 48);
    };
    for (int i = 0; i < 20; ++i)
        render();
    ASSERT_NEAR (out.back(), 0.5f, 1e-6f);
    const auto loadStart = (std::ptrdiff_t) out.size();

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (test::pumpUntil ([&] { return p.isLoadingOrBusy(); }, 2000));
    ASSERT_TRUE (test::pumpUntil ([&] { render(); return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }, 5000));
    for (int i = 0; i < 20; ++i)
        render();

    // Over a fade of 10 ms, or 480 samples, an even change from 0.5 to 0.25 moves about 0.0005 per
    // sample, far below the 0.01 limit. A hard switch would step by 0.25, and a gain changed once
    // per block by 0.025, so both would fail.
    float lowest = 1.0f, largestStep = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        lowest = std::min (lowest, out[i]);
        if (i > 0)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
    }
    EXPECT_GE (lowest, 0.25f - 1e-4f) << "never below the dry input: no dropout";
    EXPECT_LT (largestStep, 0.01f) << "no jump between the processed and the dry sound";
    // The 960 samples after the load's start are 20 ms, twice the length of the fade. They are
    // there to read because at least the 20 closing blocks were rendered after loadStart.
    EXPECT_LT (*std::min_element (out.begin() + loadStart, out.begin() + loadStart + 960), 0.26f)
        << "the load faded to the dry input";
    EXPECT_NEAR (out.back(), 0.5f, 1e-6f) << "and back";
    EXPECT_EQ (p.stepsDuringApply.load(), 0);
}

TEST (SessionState, aPresetNameWithPathPartsIsNeverLookedUp)
{
    StateProcessor p;
    juce::ValueTree session (p.getStateIdentifier());
    session.setProperty ("loaded_preset", "../../etc/passwd", nullptr);
    session.appendChild (juce::ValueTree ("inNode"), nullptr);
    p.loadSession (session);
    waitForApply (p);
    EXPECT_FALSE (p.getMetaTree().hasProperty ("state"));
    EXPECT_EQ (p.getMetaTree().getNumProperties(), 0);
}

TEST (SessionState, blocksRunOnWhileAStateLoadHoldsItsLocksAndModulatorsChange)
{
    StateProcessor p;
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 64);
    p.modAccumulate = true;
    p.getParam (0)->startLearning();
    p.getParam (1)->getValueObject()->setModScalar (0, 0.5f);

    juce::MemoryBlock blob;
    p.getStateInformation (blob);

    // A host's audio thread: blocks with controller events until told to stop.
    std::atomic<bool> stop { false }, allFinite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; ! stop.load(); ++i)
        {
            midi.clear();
            // Controllers 1 to 8 in turn, with values from 0 to 127: parameter 0 is learning and
            // should pick up a mapping from them, which the last check waits for.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + i % 8, i % 128), 0);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 64);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 64; ++s)
                    if (! std::isfinite (block.getSample (ch, s)))
                        allFinite = false;
            ++blocks;
        }
    });

    // Runs the message thread's side until the audio thread has rendered count more blocks;
    // false when they never came (the minute is only a hang guard).
    auto blocksArriveWhile = [&] (int count, const std::function<void (int)>& messageThreadRound)
    {
        const int target = blocks.load() + count;
        const auto guard = juce::Time::getMillisecondCounter() + 60000;
        for (int round = 0; blocks.load() < target; ++round)
        {
            if (juce::Time::getMillisecondCounter() > guard)
                return false;
            messageThreadRound (round);
        }
        return true;
    };

    {
        // What a load or a settings read holds across its file work, held here for as long
        // as the blocks take; the message loop is not run meanwhile, so a block that waited
        // for either lock or for the message thread would never return.
        const juce::ScopedLock loading (p.loadLock);
        // JUCE's CriticalSection can be entered again by the thread that holds it, so calls made
        // below on this thread get through; only other threads have to wait. Both locks are
        // released at the end of this scope, before the second part runs.
        const juce::ScopedLock settings (MidiLearner::settingsTreeLock());
        EXPECT_TRUE (blocksArriveWhile (2000, [&] (int round)
        {
            p.setModType (0, round % 2 == 0 ? 5 : 3);
            if (round == 2)
                p.setStateInformation (blob.getData(), (int) blob.getSize());
        })) << "the audio thread waited for a lock the load holds";
    }

    // The load itself runs beside the blocks and the modulator changes.
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (blocksArriveWhile (2000, [&] (int round)
    {
        p.setModType (0, round % 2 == 0 ? 5 : 3);
        if (round % 8 == 0)
            test::pumpFor (1);
    }));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }, 30000));

    stop = true;
    // The audio lambda uses locals of this test by reference, so the thread has to end before they
    // do. allFinite goes only from true to false, so one bad sample in any block is remembered.
    audio.join();
    EXPECT_TRUE (allFinite.load());
    // No more blocks come now: the mapping must follow from controller events already received,
    // and pumping lets the message loop finish it.
    EXPECT_TRUE (test::pumpUntil ([&] { return p.getParam (0)->hasMappings(); }, 10000));
}

class SettingsFileTest : public test::DataRootsTest {};

TEST_F (SettingsFileTest, settingsRoundTripThroughTheirFile)
{
    struct Named : test::PassThroughProcessor
    {
        const juce::String getName() const override { return "Tavrin"; }
    };
    {
        Named p;
        p.loadSettings();
        p.favourites = { "Warm Pad", "Bright" };
        p.armToRecord = true;
        p.saveSettings();
    }
    auto file = MySharedData::getSettingsFile ("Tavrin");
    EXPECT_EQ (file.getFileName(), "Tavrin.settings");
    auto stored = readValueTreeFile (file);
    ASSERT_TRUE (stored.isValid());
    // Favourites are numbered from 0, so favorite1 is the second one. A missing property also
    // reads as an empty string, so the next check passes whether slot 9 was written empty or left
    // out.
    EXPECT_EQ (stored.getProperty ("favorite1").toString(), "Bright");
    EXPECT_EQ (stored.getProperty ("favorite9").toString(), "");
    EXPECT_TRUE ((bool) stored.getProperty ("armToRec"));

    // A processor that never read its settings writes no file.
    file.deleteFile();
    {
        Named p;
        p.saveSettings();
    }
    EXPECT_FALSE (file.exists());
}

TEST_F (SettingsFileTest, aSettingsWriteThatFailsKeepsTheOldFileAndTellsTheUser)
{
    struct Named : test::PassThroughProcessor
    {
        Named() { showNotice = [this] (const juce::String& text) { notices.add (text); }; }
        const juce::String getName() const override { return "Tavrin"; }
        juce::StringArray notices;
    };
    // Makes file writes fail for one scope. The switch is global, so the destructor must turn it
    // off even when a check leaves the test early, or later tests would fail to write too.
    struct ScopedFailure
    {
        ScopedFailure() { failFileWritesForTests = true; }
        ~ScopedFailure() { failFileWritesForTests = false; }
    };

    const auto file = MySharedData::getSettingsFile ("Tavrin");
    const auto folder = file.getParentDirectory();
    {
        Named p;
        p.loadSettings();
        p.favourites = { "Kept" };
        p.saveSettings();
        EXPECT_TRUE (p.notices.isEmpty());
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    const auto filesBefore = folder.findChildFiles (juce::File::findFiles, false).size();

    // The write breaks off once the new content is on its way.
    {
        Named p;
        p.loadSettings();
        p.favourites = { "Lost" };
        {
            ScopedFailure failing;
            p.saveSettings();
        }
        EXPECT_EQ (p.notices.size(), 1);
        EXPECT_TRUE (p.notices[0].contains ("could not be saved")) << p.notices[0];
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (before, after);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), filesBefore) << "no half-written file is left";

        p.saveSettings();   // the next write that works takes the new settings
        EXPECT_EQ (p.notices.size(), 1);
    }
    EXPECT_EQ (readValueTreeFile (file).getProperty ("favorite0").toString(), "Lost");

    // The folder cannot be made: a file stands where it belongs.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    {
        Named p;
        // Loading with no file to read still counts as having read the settings: the save below
        // attempts its write and reports the failure.
        p.loadSettings();
        p.saveSettings();
        EXPECT_EQ (p.notices.size(), 1);
    }
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    folder.deleteFile();
}

} // namespace session_state_test
