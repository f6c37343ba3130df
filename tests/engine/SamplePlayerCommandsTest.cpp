#include "engine/SamplePlayerTestKit.h"
#include "engine/SamplePlayerMidiAdaptor.h"
#include "support/AudioThreadProbe.h"

namespace sample_player_commands_test
{

using namespace padtest;

namespace
{
    constexpr int bar = 96000;

    /** A one-shot pad playing a one-bar ramp clip from its start. */
    struct PlayingPad : PadRig
    {
        PlayingPad()
        {
            pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
            setClip (rampClip (bar));
            EXPECT_TRUE (test::deliverPending());
            pad.startPlayback (0, 1.0f);
            for (int b = 0; b < 10; ++b)
                runBlock();
        }

        /** Sets a parameter as a control would and lets its reaction arrive. */
        void set (int index, float value)
        {
            pad.getParam (index)->setRealValue (value);
            EXPECT_TRUE (test::deliverPending());
        }
    };
}

TEST (SamplePlayerCommands, ClearResetsItselfAndEmptiesThePad)
{
    PlayingPad rig;
    rig.pad.getParam (SamplePlayer::tempoParam)->setRealValue (1.5f);
    ASSERT_EQ (rig.pad.getPlayState(), SamplePlayer::playingState);

    rig.set (SamplePlayer::clearParam, 1.0f);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::clearParam)->getRealValue(), 0.0f);
    EXPECT_FALSE (rig.pad.hasClip());
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::idleState);
    EXPECT_NEAR (rig.pad.getParam (SamplePlayer::tempoParam)->getRealValue(), 1.0f, 1.0e-5f);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::recordParam)->getRealValue(), 0.0f);
    EXPECT_FALSE (rig.pad.isRecording() || rig.pad.isStacking() || rig.pad.isLaunchRequested());
}

TEST (SamplePlayerCommands, StopFadesOutOverTenMilliseconds)
{
    PlayingPad rig;
    rig.set (SamplePlayer::stopParam, 1.0f);
    const auto& r = rig.runBlock();
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::stoppedState);
    EXPECT_GT (std::abs (r.getSample (0, 0)), 0.2f);
    EXPECT_GT (std::abs (r.getSample (0, 200)), 0.001f);
    EXPECT_LT (r.getMagnitude (0, 480, block - 480), 1.0e-4f); // int (48000 / 100) samples
    EXPECT_LT (rig.runBlock().getMagnitude (0, 0, block), 1.0e-6f);

    // Releasing the momentary button does not stop a start made since.
    rig.pad.startPlayback (0, 1.0f);
    rig.runBlock();
    rig.set (SamplePlayer::stopParam, 0.0f);
    rig.runBlock();
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::playingState);
}

TEST (SamplePlayerCommands, SliceTriggerRollsAWindowOfSliceLengthInTheClipsOwnMeasures)
{
    // A one-bar clip at 48 kHz has a clip tempo of 120: 0.25 measures are 24000 samples.
    PlayingPad rig;
    rig.pad.getSharedData().sampleRate = rate;
    ASSERT_FLOAT_EQ (rig.pad.estimateClipTempo(), 120.0f);
    rig.pad.getParam (SamplePlayer::sliceTriggerParam)->setRealValue (1.0f);
    std::vector<float> out;
    rig.run (4 * 24000 / block, out);
    for (int i = 1000; i < 23000; i += 250)
    {
        EXPECT_NEAR (out[(size_t) (i + 24000)], out[(size_t) i], 1.0e-4f) << i;
        EXPECT_NEAR (out[(size_t) (i + 48000)], out[(size_t) i], 1.0e-4f) << i;
    }
    // Within the window the clip runs on, one clip sample per output sample.
    EXPECT_NEAR (out[20000] - out[10000], 0.5f * 10000.0f / bar, 1.0e-4f);

    rig.pad.getParam (SamplePlayer::sliceTriggerParam)->setRealValue (0.0f);
    std::vector<float> after;
    rig.run (60, after);
    EXPECT_GT (after.back(), out[23000]); // the roll let go: the clip plays on
}

TEST (SamplePlayerCommands, APressOnASetCueStartsOnceAtItsOffsetWithItsVelocity)
{
    PadRig rig;
    rig.setClip (rampClip (bar));
    ASSERT_TRUE (test::deliverPending());
    rig.press (SamplePlayer::firstCueParam + 2, 1.0f, 100.0); // cue 3 lies at 0.25
    ASSERT_TRUE (test::deliverPending()); // a reaction to the press, were there one, has arrived
    const auto& r = rig.runBlock();
    EXPECT_EQ (r.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_NEAR (r.getSample (0, 150), 0.25f + 0.5f * (0.25f * bar + 50.0f) / bar, 1.0e-3f);
    EXPECT_FLOAT_EQ (rig.pad.getLaunchGain(), 1.0f);
}

TEST (SamplePlayerCommands, APressOnAnUnsetCueSetsItWhereThePadIsAndStartsNothing)
{
    for (const bool playing : { true, false })
    {
        PlayingPad rig;
        if (! playing)
        {
            rig.set (SamplePlayer::stopParam, 1.0f);
            rig.runBlock();
            rig.runBlock();
        }
        rig.set (SamplePlayer::firstClearCueParam + 3, 1.0f);
        rig.runBlock();
        ASSERT_EQ (rig.pad.getCuePoint (3), -1.0f) << playing;

        const double where = rig.pad.getPosition();
        rig.press (SamplePlayer::firstCueParam + 3);
        const auto& r = rig.runBlock();
        EXPECT_NEAR (rig.pad.getCuePoint (3), where / bar, 1.0e-6) << playing;
        if (playing)
            EXPECT_NEAR (r.getSample (0, 0), 0.25f + 0.5f * (float) (where / bar), 1.0e-3f); // ran on
        else
            EXPECT_EQ (r.getMagnitude (0, 0, block), 0.0f);
        EXPECT_EQ (rig.pad.getPlayState(), playing ? SamplePlayer::playingState : SamplePlayer::stoppedState);
    }
}

TEST (SamplePlayerCommands, CuePointsOutsideTheEightAreIgnored)
{
    PadRig rig;
    for (int i : { -1, 8, 100 })
        rig.pad.setCuePoint (i, 0.9f);
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        EXPECT_FLOAT_EQ (rig.pad.getCuePoint (i), (float) i * 0.125f);
    rig.pad.setCuePoint (7, 0.9f);
    EXPECT_FLOAT_EQ (rig.pad.getCuePoint (7), 0.9f);
}

TEST (SamplePlayerCommands, ClearThroughAMidiMappingAllocatesNothingOnTheAudioThreadAndEmptiesThePad)
{
    PlayingPad rig;
    const auto cc = juce::MidiMessage::controllerEvent (1, 20, 127);
    rig.pad.getParam (SamplePlayer::clearParam)->addMapping (MidiLearner::entryFromMessage (cc, {}));

    AudioThread audio;
    juce::AudioBuffer<float> io (2, block);
    io.clear();
    juce::MidiBuffer midi;

    // A first MIDI-mapped change of any parameter lets the processor base size its list of
    // gestures in progress; that happens once per processor, not per press.
    const auto other = juce::MidiMessage::controllerEvent (1, 21, 64);
    rig.pad.getParam (SamplePlayer::sliceOffsetParam)->addMapping (MidiLearner::entryFromMessage (other, {}));
    midi.addEvent (other, 0);
    audio.run ([&] { rig.pad.processBlock (io, midi); });
    rig.head.advance (block);

    midi.clear();
    midi.addEvent (cc, 0);
    size_t allocations = 1;
    audio.run ([&] {
        test::AudioThreadProbe probe;
        rig.pad.processBlock (io, midi);
        allocations = probe.allocations();
    });
    EXPECT_EQ (allocations, 0u);
    // Silenced in that very block, through its tail.
    EXPECT_LT (rig.pad.getRenderBuffer().getMagnitude (0, 480, block - 480), 1.0e-4f);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! rig.pad.hasClip(); }, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 100.0);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::clearParam)->getRealValue(), 0.0f);
}

TEST (SamplePlayerCommands, MidiMapsRoundTripUnderThePadsIndex)
{
    juce::ValueTree saved ("Tavrin");
    const auto cc = juce::MidiMessage::controllerEvent (1, 20, 127);
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    {
        SamplePlayer pad;
        pad.setPlayerIndex (6);
        EXPECT_EQ (pad.getEffectsHost()->getDisplayName(), "Sampler 7");
        pad.getParam (SamplePlayer::clearParam)->addMapping (MidiLearner::entryFromMessage (cc, {}));
        pad.getParam (SamplePlayer::launchParam)->addMapping (MidiLearner::entryFromMessage (note, {}));
        pad.saveMidiMappings (saved);
    }
    ASSERT_TRUE (saved.getChildWithName ("samplePlayer6").isValid());

    SamplePlayer restored;
    restored.setPlayerIndex (6);
    restored.loadMidiMappings (saved);
    const auto& clearMaps = restored.getParam (SamplePlayer::clearParam)->getMappings();
    const auto& launchMaps = restored.getParam (SamplePlayer::launchParam)->getMappings();
    ASSERT_EQ (clearMaps.size(), 1);
    ASSERT_EQ (launchMaps.size(), 1);
    EXPECT_TRUE (MidiLearner::messagesMatch (clearMaps.getReference (0).message, cc));
    EXPECT_TRUE (MidiLearner::messagesMatch (launchMaps.getReference (0).message, note));
    EXPECT_FALSE (restored.getParam (SamplePlayer::stopParam)->hasMappings());
}

TEST (SamplePlayerCommands, ScrubbingNearbySetsTheRateAndFarAwayJumpsThere)
{
    PadRig rig;
    rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
    rig.setClip (rampClip (4 * bar));
    rig.pad.getSharedData().blockSize = block;
    ASSERT_TRUE (test::deliverPending());
    rig.runBlock();
    ASSERT_EQ (rig.pad.getPosition(), 0.0);

    // x = (target - position) / (0.1 s of samples): within 32 it becomes the rate (at most
    // 16 either way), beyond it the rate is held to 4 and the pad jumps to the target.
    struct Case { int target; float freq; bool jumps; };
    for (const auto& c : { Case { 2400, 0.5f, false }, Case { -24000, -5.0f, false }, Case { 100000, 16.0f, false },
                           Case { 200000, 4.0f, true }, Case { -200000, -4.0f, true } })
    {
        rig.pad.scrubTo (c.target);
        EXPECT_NEAR (rig.pad.getParam (SamplePlayer::freqParam)->getRealValue(), c.freq, 1.0e-3f) << c.target;
        if (c.jumps && c.target > 0)
        {
            rig.runBlock();
            EXPECT_NEAR (rig.pad.getPosition(), c.target + 4.0 * block, 2.0 * block) << c.target;
        }
    }
}

TEST (SamplePlayerCommands, LaunchPressesOnAnArmedEmptyLoopPadStartAndEndATake)
{
    PadRig rig;
    rig.pad.armToRecord = true;
    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.press (SamplePlayer::launchParam);
    rig.runBlock();
    EXPECT_TRUE (rig.pad.isRecording());

    rig.pad.doubleTapStacks = false;
    rig.press (SamplePlayer::launchParam, 0.0f, 0.0);
    rig.press (SamplePlayer::launchParam, 1.0f, 10.0);
    rig.runBlock();
    rig.runBlock();
    EXPECT_TRUE (rig.pad.isRecording());
    EXPECT_TRUE (rig.pad.isRecordEndArmed());
}

} // namespace sample_player_commands_test
