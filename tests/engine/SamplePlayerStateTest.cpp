/*
 * Checks what a pad holds before it plays and what survives being saved and loaded: parameter
 * defaults, chain lookups, cue and loop points, play mode, and the clip's file name. The state
 * tests pass a ValueTree between saveExtraState and loadExtraState and read the pad or its
 * "samplePlayer" child afterwards. Clip loading finishes later than the call that starts it, so
 * those tests pump messages until the audio has arrived before they look at the pad. The helpers
 * in the middle build a state that names a clip, save a pad into a fresh tree, and do that
 * waiting.
 */
#include "engine/SamplePlayerTestKit.h"
#include "engine/AudioFixtures.h"
#include "presets_library/LibraryManager.h"

namespace sample_player_state_test
{

using namespace padtest;

TEST (SamplePlayerState, FreshPadHasItsDefaults)
{
    SamplePlayer pad;
    EXPECT_EQ (pad.getName(), "Sample Player");
    ASSERT_EQ (pad.getNumParams(), SamplePlayer::numPadParams);
    // The default cues split the clip into eighths, so cue 3 lies at 0.375.
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        EXPECT_FLOAT_EQ (pad.getCuePoint (i), (float) i * 0.125f);

    // Rows that leave out the units expect an empty string, so they also check that the parameter
    // reports none.
    struct Case { int index; const char* name; float value; const char* units = ""; };
    const Case cases[] = {
        { SamplePlayer::launchParam, "Launch", 0.0f },
        { SamplePlayer::firstCueParam + 2, "Cue3", 0.0f },
        { SamplePlayer::firstClearCueParam + 7, "Clear Cue8", 0.0f },
        { SamplePlayer::stackDecayParam, "Stack Decay", 0.0f, "%" },
        { SamplePlayer::tempoParam, "Tempo", 1.0f },
        { SamplePlayer::pitchSemisParam, "PitchSemis", 0.0f, "semis" },
        { SamplePlayer::speedParam, "Speed", 0.0f, "semis" },
        { SamplePlayer::freqParam, "Freq", 1.0f },
        { SamplePlayer::measureLengthParam, "Measure Length Base", 1.0f },
        { SamplePlayer::sliceLengthParam, "Slice Length", 0.25f, "meas" },
        { SamplePlayer::syncLockParam, "Sync Lock", 1.0f },
        { SamplePlayer::soloParam, "Solo", 0.0f },
    };
    for (const auto& c : cases)
    {
        auto* p = pad.getParam (c.index);
        ASSERT_NE (p, nullptr) << c.name;
        // The expected name goes through the same conversion as the parameter's own, so the table
        // can keep the readable spelling with spaces.
        EXPECT_EQ (p->getParamName(), toIdentifierCharacters (c.name)) << c.index;
        EXPECT_NEAR (p->getRealValue(), c.value, 1.0e-5f) << c.name;
        EXPECT_EQ (p->getUnits(), c.units) << c.name;
    }
    // Whole semitones on the pitch, however it is set.
    auto* pitch = pad.getParam (SamplePlayer::pitchSemisParam);
    // 3.4 must come back as 3. The pitch returns to 0 afterwards so that the checks below see the
    // pad as it was.
    pitch->setRealValue (3.4f);
    EXPECT_FLOAT_EQ (pitch->getRealValue(), 3.0f);
    pitch->setRealValue (0.0f);
    EXPECT_TRUE (pad.isSyncLocked());
    EXPECT_EQ (pad.getPlayMode(), SamplePlayer::oneShotMode);
    EXPECT_EQ (pad.getPlayState(), SamplePlayer::idleState);

    // The pad's strip and envelope are shared, not copied.
    EXPECT_EQ (pad.getParam (SamplePlayer::volumeParam)->getValueObject(), pad.getOutputNode().getVolume().getValueObject());
    EXPECT_EQ (pad.getParam (SamplePlayer::attackParam)->getValueObject(), pad.getEnvelope().getAttackParam().getValueObject());
}

TEST (SamplePlayerState, ChainsAreNamedAfterThePadsIndex)
{
    // Both pads are alive together, and the second must get the next index. Host names count from
    // zero and display names from one: index 4 gives "Sampler4" and "Sampler 5".
    SamplePlayer first, second;
    auto* a = first.getPadChain();
    auto* b = second.getPadChain();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (a->getHostName(), "Sampler" + juce::String (first.getPlayerIndex()));
    EXPECT_EQ (a->getDisplayName(), "Sampler " + juce::String (first.getPlayerIndex() + 1));
    EXPECT_EQ (second.getPlayerIndex(), first.getPlayerIndex() + 1);
    EXPECT_EQ (b->getHostName(), "Sampler" + juce::String (second.getPlayerIndex()));

    // The chain mirrors every pad parameter and resolves the mixer ids to the strip.
    EXPECT_EQ (a->getNumParams(), SamplePlayer::numPadParams);
    EXPECT_EQ (a->getLinkedParam (SamplePlayer::tempoParam)->getValueObject(),
               first.getParam (SamplePlayer::tempoParam)->getValueObject());
    // Addresses are compared here, so the chain must hand out the strip's own parameter objects;
    // equal values in a copy would fail.
    EXPECT_EQ (a->getParam (1102), &first.getOutputNode().getPan());
    // Three separate ids lead to the one volume parameter, while an id that resolves to nothing,
    // such as 1250 below, gives null.
    for (int id : { 500, 1101, 1150 })
        EXPECT_EQ (a->getParam (id), &first.getOutputNode().getVolume()) << id;
    EXPECT_EQ (a->getParam (1250), nullptr);
    EXPECT_EQ (a->getModuleNames().size(), 8);
}

TEST (SamplePlayerState, VelocityLaw)
{
    // The law is not linear: half velocity gives about 0.30. Velocity 0 still gives a tiny gain of
    // 0.0001, and a negative velocity gives exactly 0, which its zero tolerance enforces.
    struct Case { float velocity; float gain; float tolerance; };
    const Case cases[] = { { 1.0f, 1.0f, 1.0e-6f }, { 0.5f, 0.3035f, 1.0e-4f }, { 0.1f, 0.0334f, 1.0e-4f },
                           { 0.0f, 0.0001f, 1.0e-7f }, { -0.5f, 0.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (SamplePlayer::velocityToGain (c.velocity), c.gain, c.tolerance) << c.velocity;
}

// Fixture for the tests that save or load pad state; through its base it provides the roots folder
// in which they place their clips.
class SamplePlayerStateFiles : public test::DataRootsTest {};

TEST_F (SamplePlayerStateFiles, CuesLoopPointsAndStripSurviveARoundTrip)
{
    // The first pad is destroyed at the end of the inner scope, so whatever the restored pad shows
    // can only have come through this tree.
    juce::ValueTree saved ("player0");
    {
        SamplePlayer pad;
        pad.setCuePoint (3, 0.6f);
        pad.getLoopPoint (0)->setRealValue (0.25f);
        pad.getLoopPoint (1)->setRealValue (0.75f);
        pad.getOutputNode().getVolume().setRealValue (-6.0f);
        pad.getOutputNode().getPan().setRealValue (-30.0f);
        pad.getOutputNode().getMute().setRealValue (1.0f);
        pad.entranceType = 0;
        pad.setPlayMode (SamplePlayer::gatedMode);
        pad.saveExtraState (saved);
    }
    auto child = saved.getChildWithName ("samplePlayer");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child["playMode"], SamplePlayer::gatedMode);
    EXPECT_EQ (child["path"].toString(), "");

    SamplePlayer restored;
    restored.loadExtraState (saved);
    EXPECT_FLOAT_EQ (restored.getCuePoint (3), 0.6f);
    EXPECT_NEAR (restored.getLoopPoint (0)->getRealValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (restored.getLoopPoint (1)->getRealValue(), 0.75f, 1.0e-6f);
    EXPECT_NEAR (restored.getOutputNode().getVolume().getRealValue(), -6.0f, 1.0e-3f);
    EXPECT_NEAR (restored.getOutputNode().getPan().getRealValue(), -30.0f, 1.0e-3f);
    EXPECT_EQ (restored.getOutputNode().getMute().getRealValue(), 1.0f);
    EXPECT_EQ (restored.entranceType.load(), 0);
    EXPECT_EQ (restored.getPlayMode(), SamplePlayer::gatedMode);
}

TEST_F (SamplePlayerStateFiles, NegativeCuesAndOldStates)
{
    juce::ValueTree state ("player0");
    auto child = state.getOrCreateChildWithName ("samplePlayer", nullptr);
    // The same stored -1 ends differently by cue: cue 2 becomes 0.5, which is not its fresh
    // default of 0.25, while cue 6 keeps -1. Cue 1 has no property here and stays at 0.125.
    child.setProperty ("playPoint2", -1.0, nullptr);
    child.setProperty ("playPoint6", -1.0, nullptr);

    SamplePlayer pad;
    pad.loadExtraState (state);
    EXPECT_FLOAT_EQ (pad.getCuePoint (2), 0.5f);
    EXPECT_FLOAT_EQ (pad.getCuePoint (6), -1.0f);
    EXPECT_FLOAT_EQ (pad.getCuePoint (1), 0.125f);

    // A tree without the child gains an empty one; the loop points fall to 0.
    juce::ValueTree bare ("player1");
    // Moved off 0 first, so that the 0 expected after the load must come from the load itself.
    pad.getLoopPoint (0)->setRealValue (0.5f);
    pad.loadExtraState (bare);
    EXPECT_TRUE (bare.getChildWithName ("samplePlayer").isValid());
    EXPECT_EQ (pad.getLoopPoint (0)->getRealValue(), 0.0f);
}

TEST (SamplePlayerState, StackDecayIsAContinuousFraction)
{
    SamplePlayer pad;
    auto* decay = pad.getParam (SamplePlayer::stackDecayParam);
    decay->setRealValue (0.35f);
    EXPECT_NEAR (decay->getRealValue(), 0.35f, 1.0e-5f);
    // The range is skewed: a decay of 0.2 sits at the middle of the control's travel, which leaves
    // finer steps for small values.
    EXPECT_NEAR (decay->getNormalisableRange().convertTo0to1 (0.2f), 0.5f, 1.0e-4f);

    juce::ValueTree state ("player0");
    // A parameter reads its value from a child named after it. The stored 50 must end as exactly
    // 1.0, neither 50 nor 0.5.
    state.getOrCreateChildWithName (decay->getParamName(), nullptr).setProperty ("value", 50.0, nullptr);
    decay->loadState (state);
    EXPECT_EQ (decay->getRealValue(), 1.0f);
}

TEST (SamplePlayerState, NinetySecondClipMakesATrack)
{
    PadRig rig;
    const auto sharedRate = rig.pad.getSharedData().sampleRate.load();
    // The frame count is worked out from the same rate the clip is given, so it lasts 90 seconds
    // whatever that rate is; at 48000 it has 4320000 frames.
    rig.pad.getClip().setAudio (juce::AudioBuffer<float> (2, (int) (90.0 * sharedRate)), sharedRate);
    EXPECT_TRUE (rig.pad.isTrack());
    rig.pad.applyPlayMode();
    EXPECT_EQ (rig.pad.getPlayMode(), SamplePlayer::trackMode);
    // Cycling has no effect on a clip this long: the pad stays in track mode.
    rig.pad.cyclePlayMode();
    EXPECT_EQ (rig.pad.getPlayMode(), SamplePlayer::trackMode);

    // A clip of whole bars at 120 bpm estimates 120; a 2.4 s clip is a 100 bpm bar.
    rig.pad.getClip().setAudio (juce::AudioBuffer<float> (2, (int) (2.4 * sharedRate)), sharedRate);
    // Taken as one bar of four beats, 2.4 s gives 4 * 60 / 2.4 = 100. The tolerance covers the
    // frame count being cut to a whole number.
    EXPECT_NEAR (rig.pad.estimateClipTempo(), 100.0f, 0.01f);
    rig.pad.getClip().setAudio (juce::AudioBuffer<float> (2, (int) (61.0 * sharedRate)), sharedRate);
    // Zero means no estimate, which is what a 61 second clip gets.
    EXPECT_EQ (rig.pad.estimateClipTempo(), 0.0f);
}

TEST_F (SamplePlayerStateFiles, UnwrittenTakeIsSavedInsideTheMediaFolderWhateverItsMetaSays)
{
    SamplePlayer pad;
    pad.getClip().setAudio (padtest::sineClip (4800, 440.0), padtest::rate);
    // Both values contain separators and parent steps, which would lead out of the folder if they
    // were joined to a path as they stand.
    pad.getMetaTree().setProperty ("pack", "../../outside", nullptr);
    pad.getMetaTree().setProperty ("title", "a/../b", nullptr);

    juce::ValueTree state ("player0");
    // The clip exists only in memory so far. Saving writes it to disk, puts the file's path in the
    // state and gives the clip that same path, as the checks below confirm.
    pad.saveExtraState (state);
    const juce::File written (state.getChildWithName ("samplePlayer")["path"].toString());
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.isAChildOf (userMediaFolder)) << written.getFullPathName();
    EXPECT_TRUE (written.hasFileExtension ("wav"));
    EXPECT_EQ (pad.getClip().getPath(), written.getFullPathName());

    // Plain names make the folder of the user's id and the pack.
    SamplePlayer other;
    other.getClip().setAudio (padtest::sineClip (4800, 440.0), padtest::rate);
    juce::ValueTree second ("player1");
    other.saveExtraState (second);
    const juce::File plain (second.getChildWithName ("samplePlayer")["path"].toString());
    // With no title set, the file is called "untitled", and its folder takes the default name
    // "User".
    EXPECT_EQ (plain.getFileName(), "untitled.wav");
    EXPECT_EQ (plain.getParentDirectory().getFileName(), "User");
}

namespace
{
    /** A pad state naming a clip, with loop and cue points that must survive beside it. */
    juce::ValueTree padStateNaming (const juce::var& path, const juce::var& fileToLoad)
    {
        juce::ValueTree parent ("player0");
        auto child = parent.getOrCreateChildWithName ("samplePlayer", nullptr);
        // A void argument leaves its property out altogether, which is not the same as an empty
        // string: the tests need states that carry just one of the two names.
        if (! path.isVoid())
            child.setProperty ("path", path, nullptr);
        if (! fileToLoad.isVoid())
            child.setProperty ("fileToLoad", fileToLoad, nullptr);
        child.setProperty ("loopPoint0", 0.25, nullptr);
        child.setProperty ("loopPoint1", 0.75, nullptr);
        child.setProperty ("playPoint3", 0.6, nullptr);
        return parent;
    }

    juce::ValueTree savedPadChild (SamplePlayer& pad)
    {
        // The parent is new on every call, so the child returned holds only what this save wrote.
        juce::ValueTree parent ("player0");
        pad.saveExtraState (parent);
        return parent.getChildWithName ("samplePlayer");
    }

    bool waitForAudioFrom (SamplePlayer& pad, const juce::File& file)
    {
        // Having samples is not enough, because a pad may still hold an earlier clip: the path
        // must match and the loader must be idle. Messages still pending are then delivered before
        // the caller checks anything.
        return test::pumpUntil ([&] { return pad.getClip().getNumSamples() > 0 && pad.getClip().getPath() == file.getFullPathName()
                                             && ! pad.isLoadingOrBusy(); }, 10000)
               && test::deliverPending();
    }
}

TEST_F (SamplePlayerStateFiles, aMissingClipKeepsItsPlaceInTheStateAndLoadsOnceItIsThereAgain)
{
    const auto away = roots.folder().getChildFile ("drive").getChildFile ("loop.wav");
    const auto full = away.getFullPathName();
    juce::String windowsForm = full;
    // Turns a path such as /tmp/drive/loop.wav into C:\tmp\drive\loop.wav, a form that does not
    // name the local file directly.
    windowsForm = "C:" + windowsForm.replaceCharacter ('/', '\\');

    struct Case { const char* name; juce::var path, fileToLoad; };
    const Case cases[] = {
        { "both names", full, full },
        { "a path alone", full, juce::var() },
        { "a file to load alone", juce::var(), full },
        { "a path written on another system", windowsForm, windowsForm },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case ends by writing the clip, so the folder has to go first; otherwise the next
        // case would find its clip present.
        away.getParentDirectory().deleteRecursively();
        const auto state = padStateNaming (c.path, c.fileToLoad);

        SamplePlayer pad;
        // A ValueTree handle shares its data, and loading may add to the tree, so the pad gets a
        // copy and state remains the untouched reference for the comparison below.
        pad.loadExtraState (state.createCopy());
        ASSERT_TRUE (test::deliverPending());
        EXPECT_FALSE (pad.hasAudio());
        EXPECT_EQ (pad.getMissingClipName(), "loop.wav") << "the pad shows what it waits for";

        // Saved exactly as it came, loop and cue points included.
        const auto saved = savedPadChild (pad);
        const auto given = state.getChildWithName ("samplePlayer");
        for (auto* key : { "path", "fileToLoad", "loopPoint0", "loopPoint1", "playPoint3" })
        {
            // A save includes "path" even when the given state had none, but "fileToLoad" only
            // when it was given. In the case with a file to load alone, the extra path is
            // therefore accepted and its text is not compared.
            EXPECT_EQ (saved.hasProperty (key), given.hasProperty (key) || juce::String (key) == "path") << key;
            if (given.hasProperty (key) && given[key].isString())
                EXPECT_EQ (saved[key].toString(), given[key].toString()) << key;
            else if (given.hasProperty (key))
                EXPECT_FLOAT_EQ ((float) (double) saved[key], (float) (double) given[key]) << key;
        }

        // Back again: the next load of the state takes it, and a save then names it.
        fixtures::writeAudio (away, rate, 4800, fixtures::sine (440.0, rate));
        pad.loadExtraState (state.createCopy());
        ASSERT_TRUE (waitForAudioFrom (pad, away));
        EXPECT_TRUE (pad.getMissingClipName().isEmpty());
        // Once the clip is loaded, the save names the real local file, even where the state gave
        // only a path or the form from another system.
        EXPECT_EQ (savedPadChild (pad)["fileToLoad"].toString(), full);
        EXPECT_NEAR (pad.getLoopPoint (1)->getRealValue(), 0.75f, 1.0e-6f);
    }
}

TEST_F (SamplePlayerStateFiles, aMissingClipLoadsFromTheLoadMenuAndAClearedPadForgetsIt)
{
    const auto away = roots.folder().getChildFile ("drive").getChildFile ("beat.wav");
    SamplePlayer pad;
    pad.loadExtraState (padStateNaming (away.getFullPathName(), away.getFullPathName()));
    ASSERT_EQ (pad.getMissingClipName(), "beat.wav");

    // Builds a new menu on every call, so the result reflects the pad at that moment. Zero can
    // stand for "not offered" because JUCE keeps item id 0 for a dismissed menu.
    auto retryItem = [&pad]
    {
        auto menu = pad.createLoadMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Load beat.wav Again")
                return it.getItem().itemID;
        return 0;
    };
    const int retry = retryItem();
    ASSERT_NE (retry, 0) << "the load menu offers the missing clip";

    fixtures::writeAudio (away, rate, 4800, fixtures::sine (440.0, rate));
    // Only the menu choice starts this load; the state is not loaded a second time, so cue 3 must
    // still hold the 0.6 from the first load.
    pad.handleLoadMenuResult (retry);
    ASSERT_TRUE (waitForAudioFrom (pad, away));
    EXPECT_TRUE (pad.getMissingClipName().isEmpty());
    EXPECT_EQ (retryItem(), 0);
    EXPECT_FLOAT_EQ (pad.getCuePoint (3), 0.6f) << "the state's points stay";

    // Removing the file and loading the state again puts the pad back to waiting, so that
    // clearClip has a missing name to forget.
    away.deleteFile();
    pad.loadExtraState (padStateNaming (away.getFullPathName(), away.getFullPathName()));
    ASSERT_EQ (pad.getMissingClipName(), "beat.wav");
    pad.clearClip();
    EXPECT_TRUE (pad.getMissingClipName().isEmpty());
    EXPECT_EQ (savedPadChild (pad)["path"].toString(), "") << "a cleared pad names nothing";
}

TEST_F (SamplePlayerStateFiles, aClipMovedWithinTheLibraryIsFoundByItsFileName)
{
    // The file is written as "Loop.WAV" while the state asks for "loop.wav", so the match by name
    // has to ignore case.
    const auto moved = fixtures::writeAudio (roots.folder().getChildFile ("library").getChildFile ("new place").getChildFile ("Loop.WAV"),
                                             rate, 4800, fixtures::sine (220.0, rate));
    SamplePlayer pad;
    // This handle refers to the library's own tree, so entries appended here are seen by the pad's
    // search without a further step.
    auto samples = pad.getSharedData().getLibraryManager().getLibraryTree().getOrCreateChildWithName ("Samples", nullptr);
    juce::ValueTree stale ("Sample");   // an entry of that name whose file is gone is passed over
    stale.setProperty ("path", roots.folder().getChildFile ("gone").getChildFile ("loop.wav").getFullPathName(), nullptr);
    // Appended ahead of the usable entry, so a search that settled for the first matching name
    // would end at a file that does not exist.
    samples.appendChild (stale, nullptr);
    juce::ValueTree item ("Sample");
    item.setProperty ("path", moved.getFullPathName(), nullptr);
    samples.appendChild (item, nullptr);

    // Nothing is written at this location, so the stored path fails and only the library can
    // supply the clip.
    const auto old = roots.folder().getChildFile ("old place").getChildFile ("loop.wav");
    pad.loadExtraState (padStateNaming (old.getFullPathName(), old.getFullPathName()));
    ASSERT_TRUE (waitForAudioFrom (pad, moved));
    EXPECT_FLOAT_EQ (pad.getCuePoint (3), 0.6f) << "the state's points stay with the found clip";
    EXPECT_NEAR (pad.getLoopPoint (1)->getRealValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ (savedPadChild (pad)["path"].toString(), moved.getFullPathName()) << "the session now names where it is";
    // The tree belongs to shared data and not to this pad, so both entries are taken out again to
    // leave the library as it was.
    samples.removeChild (item, nullptr);
    samples.removeChild (stale, nullptr);
}

} // namespace sample_player_state_test
