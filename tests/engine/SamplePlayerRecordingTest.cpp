/*
 * Checks how a SamplePlayer pad turns live input into a clip, blends later passes into it, and
 * drops a take when something else is loaded. Each test builds a PadRig, starts a take or
 * stacking, and pushes input blocks through it, doing the message thread's pending work after each
 * block. A take that has ended becomes a clip only later, so the tests pump messages until it
 * shows up before they read its length, samples or loop points. Expected values are sample counts
 * worked out from the bar and block lengths.
 */
#include "engine/SamplePlayerTestKit.h"
#include "support/AudioThreadProbe.h"
#include "engine/AudioFixtures.h"

namespace sample_player_recording_test
{

using namespace padtest;

namespace
{
    // A bar is 187.5 blocks of 512 samples, so takes that end on a bar phase have to stop inside a
    // block, not at its edge. The fractions used below divide exactly: a 16th is 6000 samples, a
    // 32nd 3000, an eighth 12000.
    constexpr int bar = 96000;      // 120 bpm 4/4 at 48 kHz
    constexpr int beat = bar / 4;

    // A level that never changes makes gains readable: wherever the recorded clip differs from v,
    // a fade, a mix or a decay has been applied there.
    juce::AudioBuffer<float> constant (int n, float v)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), v, n);
        return b;
    }

    /** A performance of a short click on every beat, arriving at the pad `late` samples
        after it was played (a monitored input comes one device buffer late). */
    juce::AudioBuffer<float> clicksFor (double hostStart, int n, int late)
    {
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        // The first sample is the peak, so the sample that crosses a detection threshold after
        // silence is also the exact position of the beat.
        const float shape[] = { 1.0f, 0.6f, 0.3f };
        for (int i = 0; i < n; ++i)
        {
            const auto played = (long long) std::llround (hostStart) + i - late;
            // The remainder is taken twice because played can be negative. At host sample 0 with
            // 512 late, played is -512, its remainder is -512, and adding a beat gives 23488, the
            // right phase in the beat before.
            const auto sinceBeat = ((played % beat) + beat) % beat;
            if (sinceBeat < 3)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, shape[sinceBeat]);
        }
        return b;
    }

    /** A loop pad on a prepared rig, recording armed through "Record". */
    void startLoopTake (PadRig& rig)
    {
        rig.pad.setPlayMode (SamplePlayer::loopMode);
        rig.pad.getParam (SamplePlayer::recordParam)->setRealValue (1.0f);
        // Setting the parameter does not start the take within the call, so messages are pumped
        // until the pad reports it. ASSERT_TRUE needs a function returning void, and a failure
        // leaves only this helper, not the test.
        ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.isRecording(); }, 2000));
    }

    /** One block of input, then the message thread's share of the work (the take's room). */
    const juce::AudioBuffer<float>& feed (PadRig& rig, const juce::AudioBuffer<float>& input)
    {
        const auto& r = rig.runBlockWith (input);
        rig.pad.handlePendingWork();
        return r;
    }

    // Waits for both conditions, since a pad that is no longer finishing a take need not have its
    // clip yet. Call it only after isRecording() has turned false; until then no end of the take
    // has been reached.
    void waitForLoop (PadRig& rig)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! rig.pad.isFinishingTake() && rig.pad.hasClip(); }, 10000));
    }

    /** Host samples of the clicks above threshold in bars of playback with the performer
        silent (a click is what rises after 100 quiet samples). */
    std::vector<double> clicksPlayedBack (PadRig& rig, int bars, float threshold)
    {
        const juce::AudioBuffer<float> silence = constant (block, 0.0f);
        const double first = rig.hostSample();
        std::vector<float> out;
        while (rig.hostSample() < first + bars * (double) bar)
        {
            const auto& r = feed (rig, silence);
            // The block is copied out at once because feed returns a reference, not a buffer of
            // its own. Only the left channel is examined.
            out.insert (out.end(), r.getReadPointer (0), r.getReadPointer (0) + block);
        }
        std::vector<double> onsets;
        // Starts above 100 so that a click on the very first sample still counts as an onset.
        int quiet = 1000;
        for (size_t i = 0; i < out.size(); ++i)
        {
            // With the shape 1.0, 0.6, 0.3 and a threshold of 0.5, the second sample is loud
            // enough too, but the first has just reset quiet to 0, so each click gives one onset.
            if (out[i] > threshold && quiet >= 100)
                onsets.push_back (first + (double) i);
            quiet = std::abs (out[i]) < 0.05f ? quiet + 1 : 0;
        }
        return onsets;
    }
}

// Follows a loop take from the "Record" parameter to the finished clip: the delayed end, the
// length cut to whole bars, the loop points, the parameters written back, and the crossfade at the
// seam.
TEST (SamplePlayerRecording, ALoopTakeEndsAtItsBarAndBecomesWholeBarsWithInZeroAndOutOne)
{
    PadRig rig;
    rig.pad.getSharedData().blockSize = block;
    rig.head.info.setPpqPosition (1.0);
    startLoopTake (rig);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::recordParam)->getRealValue(), 1.0f);

    const auto input = constant (block, 0.25f);
    // Stopping 20000 samples into the third bar matters: the possible end at two bars plus 6000
    // samples has already passed, so the next one is at three bars plus 6000, or 294000 samples.
    while (rig.pad.getTakeLength() < 2 * bar + 20000)
        feed (rig, input);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::measureLengthParam)->getRealValue(), 3.0f); // bars begun

    // "Record" off arms the end: the take runs on to its bar.
    rig.pad.getParam (SamplePlayer::recordParam)->setRealValue (0.0f);
    ASSERT_TRUE (test::deliverPending());
    // The armed end shows once a block has been processed after the parameter change was
    // delivered. The pad still counts as recording in this state.
    feed (rig, input);
    EXPECT_TRUE (rig.pad.isRecording());
    EXPECT_TRUE (rig.pad.isRecordEndArmed());
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::recordEndState);
    while (rig.pad.isRecording())
        feed (rig, input);

    // One device buffer before ppq 1 lies 23488 samples into its bar; the take ends a 16th
    // of a bar past that phase, so it is whole bars and 6000 samples long.
    EXPECT_EQ (rig.pad.getRecordStart(), beat - block);
    EXPECT_EQ (rig.pad.getTakeLength() % bar, bar / 16);
    const int bars = rig.pad.getTakeLength() / bar;
    EXPECT_EQ (bars, 3);
    waitForLoop (rig);
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), bars * bar);
    EXPECT_EQ (rig.pad.getLoopPoint (0)->getRealValue(), 0.0f);
    EXPECT_EQ (rig.pad.getLoopPoint (1)->getRealValue(), 1.0f);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::measureLengthParam)->getRealValue(), (float) bars);
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::recordParam)->getRealValue(), 0.0f);

    // The take's first sample sits at its bar offset, fading in over a 32nd of a bar under
    // the 6000 samples recorded past the loop's end, which fade out in their last 3000.
    const auto data = rig.pad.getClip().getData();
    const int start = rig.pad.getRecordStart();
    // Position relative to the take's first sample, and the level expected there.
    struct Point { int at; float level; };
    // With input at 0.25, sample 0 holds only the tail. At 1500 the take is half faded in, 0.125,
    // over a full tail of 0.25, giving 0.375. At 4500 the take is full and the tail half gone,
    // again 0.375. Points 50000 and -1 lie outside the overlap and keep the plain level.
    for (const auto& p : { Point { 0, 0.25f }, Point { 1500, 0.375f }, Point { 4500, 0.375f }, Point { 5999, 0.25f },
                           Point { 50000, 0.25f }, Point { -1, 0.25f } })
        EXPECT_NEAR (data->buffer.getSample (0, (start + p.at + bars * bar) % (bars * bar)), p.level, 1.0e-4f) << p.at;
}

TEST (SamplePlayerRecording, AOneShotTakeStoppedAfter30000SamplesKeepsExactly30000)
{
    PadRig rig (500);
    rig.pad.startNewRecording();
    ASSERT_TRUE (rig.pad.isRecording());
    const auto input = constant (500, 0.5f);
    // 60 blocks of 500 samples make exactly 30000. The block fed after stopRecording() is the one
    // in which the take ends, and none of its samples are kept.
    for (int b = 0; b < 60; ++b)
        feed (rig, input);
    rig.pad.stopRecording();
    feed (rig, input);
    EXPECT_FALSE (rig.pad.isRecording());
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.hasClip(); }, 2000));
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), 30000);
    EXPECT_FALSE (rig.pad.getRecordHelper().isThreadRunning());
    // The last sample of the right channel is still at full level, so a one-shot take gets no fade
    // at its end.
    EXPECT_FLOAT_EQ (rig.pad.getClip().getData()->buffer.getSample (1, 29999), 0.5f);
}

TEST (SamplePlayerRecording, ALoopTakeUnderOneBarStartsNoThreadAndKeepsItsAudio)
{
    PadRig rig;
    rig.head.info.setPpqPosition (0.0);
    rig.pad.getSharedData().blockSize = 0;
    startLoopTake (rig);
    const auto input = constant (block, 0.5f);
    // Only 2048 samples are in when the stop is asked for. The take runs on to 6000, which needs 8
    // more blocks; the limit of 30 keeps the test from hanging if the end never comes.
    for (int b = 0; b < 4; ++b)
        feed (rig, input);
    rig.pad.stopRecording();
    for (int b = 0; b < 30 && rig.pad.isRecording(); ++b)
        feed (rig, input);
    ASSERT_FALSE (rig.pad.isRecording());
    // Zero whole bars plus the 16th. With no full bar to cut the clip to, all 6000 samples stay
    // and the loop points span them.
    EXPECT_EQ (rig.pad.getTakeLength(), bar / 16);
    EXPECT_FALSE (rig.pad.isFinishingTake());
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.hasClip(); }, 2000));
    EXPECT_FALSE (rig.pad.getRecordHelper().isThreadRunning());
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), bar / 16);
    EXPECT_EQ (rig.pad.getLoopPoint (0)->getRealValue(), 0.0f);
    EXPECT_EQ (rig.pad.getLoopPoint (1)->getRealValue(), 1.0f);
}

// Recording starts off the beat, at ppq 1.3, with input one block late. The clicks land on the
// host's beats only if the clip is placed by its bar phase and corrected for that delay.
TEST (SamplePlayerRecording, ALoopRecordedMidBarFromALateInputPlaysItsClicksOnTheHostsBeats)
{
    PadRig rig;
    rig.pad.getSharedData().blockSize = block; // the device buffer the input arrives late by
    rig.head.info.setPpqPosition (1.3);
    startLoopTake (rig);

    // Two bars and a bit of clicks on the beat, then the take is ended.
    while (rig.pad.getTakeLength() < 2 * bar)
        feed (rig, clicksFor (rig.hostSample(), block, block));
    rig.pad.stopRecording();
    while (rig.pad.isRecording())
        feed (rig, clicksFor (rig.hostSample(), block, block));
    waitForLoop (rig);
    ASSERT_EQ (rig.pad.getClip().getNumSamples(), 2 * bar);

    // Sixteen bars of playback with the performer silent: every click onset falls on a beat.
    const auto onsets = clicksPlayedBack (rig, 16, 0.5f);
    for (auto at : onsets)
        EXPECT_LE (std::abs (at - std::round (at / beat) * beat), 1.0) << "click at host sample " << at;
    // Sixteen bars hold 64 beats; one may be missing at the edges of the stretch listened to.
    // Without this count, a silent loop would pass the check above.
    EXPECT_GE ((int) onsets.size(), 16 * 4 - 1);
}

TEST (SamplePlayerRecording, ALoopRecordedAfterAPickUpBarPlaysItsDownBeatsOnTheHostsBars)
{
    // The host's bars lie on ppq 2 + 4k; a performer plays a loud click on each of them and
    // quiet ones on the other beats.
    constexpr double origin = 2.0 * beat; // host samples
    auto performance = [] (double hostStart, int n) {
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        for (int i = 0; i < n; ++i)
        {
            // The input reaches the pad one block after it was played, as in clicksFor, but here
            // the phase is measured from the host's own bar start instead of from sample 0.
            const auto played = (long long) std::llround (hostStart) + i - block;
            const auto sinceBar = (((played - (long long) origin) % bar) + bar) % bar;
            if (sinceBar % beat < 3)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, (sinceBar < 3 ? 1.0f : 0.3f) * (1.0f - 0.3f * (float) (sinceBar % beat)));
        }
        return b;
    };

    PadRig rig;
    rig.pad.getSharedData().blockSize = block;
    rig.head.info.setPpqPosition (3.3);
    // Bar starts are then at ppq 2, 6 and so on, so recording begins 1.3 beats into a bar. A pad
    // that took bars from multiples of 4 would put the down-beats two beats off.
    rig.head.giveBarStartFrom (2.0);
    startLoopTake (rig);
    while (rig.pad.getTakeLength() < bar + beat)
        feed (rig, performance (rig.hostSample(), block));
    rig.pad.stopRecording();
    while (rig.pad.isRecording())
        feed (rig, performance (rig.hostSample(), block));
    waitForLoop (rig);

    // The threshold of 0.6 lies between the loud clicks at 1.0 and the quiet ones at 0.3, so only
    // down-beats are reported.
    const auto downBeats = clicksPlayedBack (rig, 8, 0.6f);
    for (auto at : downBeats)
        EXPECT_LE (std::abs (at - origin - std::round ((at - origin) / bar) * bar), 1.0) << "down-beat at host sample " << at;
    EXPECT_GE ((int) downBeats.size(), 7);
}

// Runs stacking with two decays: 0, where the new layer replaces the old sound once blended in,
// and 0.501, where silent input leaves only the old layer, scaled once per pass.
TEST (SamplePlayerRecording, StackingBlendsInOverAThousandSamplesAndKeepsTheDecayedLayer)
{
    for (const float decay : { 0.0f, 0.501f })
    {
        PadRig rig;
        rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        rig.setClip (constant (bar / 8, 0.5f));
        rig.pad.getParam (SamplePlayer::stackDecayParam)->setRealValue (decay);
        ASSERT_TRUE (test::deliverPending());
        rig.runBlock();
        rig.pad.setStacking (true, false);

        // A new layer of 1.0 (decay 0) or of silence (decay 0.501), pass after pass.
        const float layer = decay == 0.0f ? 1.0f : 0.0f;
        const auto input = constant (block, layer);
        // 24 blocks are 12288 samples, just over the 12000 of the clip, so each clip sample has
        // been passed at least once.
        const int blocksPerPass = (bar / 8) / block + 1;
        for (int b = 0; b < blocksPerPass; ++b)
            feed (rig, input);
        const auto data = rig.pad.getClip().getData();
        const auto& buffer = data->buffer;
        if (decay == 0.0f)
        {
            // (The pass wrapped past its start by 288 samples, which are 1 now.)
            for (int h : { 300, 499, 999 })
            {
                // The blend rises by 0.001 per sample. At h = 499 the level is 0.5, so the new 1.0
                // and the old 0.5 mix to 0.75. The points start at 300 to stay clear of the
                // wrapped samples.
                const float level = 0.001f * (float) (h + 1);
                EXPECT_NEAR (buffer.getSample (0, h), layer * level + (1.0f - level) * 0.5f, 1.0e-4f) << h;
            }
            EXPECT_NEAR (buffer.getSample (0, 5000), 1.0f, 1.0e-6f);
        }
        else
        {
            EXPECT_NEAR (buffer.getSample (0, 5000), 0.5f * 0.501f, 1.0e-5f);
            // 46 more blocks bring the total to 35840 samples, just short of three full passes.
            // Sample 5000 has been written three times by then, hence the three factors of 0.501.
            for (int b = 0; b < 2 * blocksPerPass - 2; ++b)
                feed (rig, input);
            EXPECT_NEAR (buffer.getSample (1, 5000), 0.5f * 0.501f * 0.501f * 0.501f, 1.0e-5f);
        }
    }
}

TEST (SamplePlayerRecording, AStackPassAtTempoTwoWritesTwoClipSamplesPerInputSample)
{
    PadRig rig;
    rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
    rig.setClip (constant (bar, 0.0f));
    rig.pad.getParam (SamplePlayer::tempoParam)->setRealValue (2.0f);
    ASSERT_TRUE (test::deliverPending());
    // 50 ms are 2400 samples and ten blocks are 5120, so the rate has settled before stacking
    // starts.
    for (int b = 0; b < 10; ++b) // the read rate ramps to 2 over 50 ms
        rig.runBlock();
    rig.pad.setStacking (true, false);
    feed (rig, constant (block, 1.0f));

    const auto data = rig.pad.getClip().getData();
    // The clip was silent and the input is 1, so each nonzero sample is one that was written, even
    // where the blend-in is still quiet. The expected count is 1024.
    int written = 0;
    for (int i = 0; i < bar; ++i)
        written += data->buffer.getSample (0, i) != 0.0f ? 1 : 0;
    EXPECT_NEAR (written, 2 * block, 1); // the rate's float round trip may add one
}

// A stacking request made during a take is held back, not lost: it has no effect while recording
// and takes hold once the clip is there. The clip keeps the two blocks fed before the stop.
TEST (SamplePlayerRecording, StackingAskedForWhileRecordingStartsWhenTheTakeEnds)
{
    PadRig rig;
    rig.pad.startNewRecording();
    const auto input = constant (block, 0.5f);
    feed (rig, input);
    rig.pad.setStacking (true, true);
    feed (rig, input);
    EXPECT_FALSE (rig.pad.isStacking());
    rig.pad.stopRecording();
    feed (rig, input);
    ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.hasClip(); }, 2000));
    EXPECT_TRUE (rig.pad.isStacking());
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), 2 * block);
}

// Buffers are created before the loop, and the probe lives only around processBlock on the audio
// thread. Work done in handlePendingWork is therefore outside the count, and may allocate.
TEST (SamplePlayerRecording, A32BarTakeAndEightStackPassesAllocateNothingOnTheAudioThread)
{
    constexpr int n = 2048;
    PadRig rig (n);
    rig.pad.getSharedData().blockSize = n;
    AudioThread audio;
    juce::AudioBuffer<float> io (2, n);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    auto runBlock = [&] (float level) {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (io.getWritePointer (ch), level, n);
        audio.run ([&] {
            test::AudioThreadProbe probe;
            rig.pad.processBlock (io, midi);
            allocations += probe.allocations();
        });
        rig.head.advance (n);
        rig.pad.handlePendingWork();
    };

    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.pad.startNewRecording();
    while (rig.pad.getTakeLength() < 32 * bar)
        runBlock (0.1f);
    rig.pad.stopRecording();
    while (rig.pad.isRecording())
        runBlock (0.1f);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! rig.pad.isFinishingTake(); }, 20000));
    ASSERT_EQ (rig.pad.getClip().getNumSamples(), 32 * bar);

    rig.pad.setStacking (true, true);
    // Eight passes over 32 bars are 12000 blocks of 2048 samples.
    for (int b = 0; b < 8 * 32 * bar / n; ++b)
        runBlock (0.05f);
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (rig.pad.isStacking());
    EXPECT_GT (rig.pad.getOverdubLevel(), 0.99f);
}

TEST (SamplePlayerRecording, LoadingAStateEndsATakeInProgressWithoutKeepingIt)
{
    PadRig rig;
    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.pad.startNewRecording();
    const auto input = constant (block, 0.5f);
    // 300 blocks are 153600 samples, more than one bar, so the take dropped here is longer than
    // the one that needed no thread.
    for (int b = 0; b < 300; ++b)
        feed (rig, input);
    ASSERT_TRUE (rig.pad.isRecording());

    juce::ValueTree state ("player0");
    rig.pad.loadExtraState (state);
    EXPECT_FALSE (rig.pad.isRecording());
    // The extra blocks and the pumping give a late finish the chance to deliver a clip, which the
    // last check would then see.
    for (int b = 0; b < 10; ++b)
        feed (rig, input);
    test::pumpFor (50);
    EXPECT_FALSE (rig.pad.isFinishingTake());
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), 0);
}

// Both modes are tried because they end differently: a one-shot take stops at the next block,
// while a loop take runs on to its bar.
TEST (SamplePlayerRecording, LoadingAFileEndsATakeStartedOnAnEmptyPadAndTheFileStays)
{
    test::ScopedDataRoots roots;
    const auto file = fixtures::writeAudio (roots.folder().getChildFile ("kept.wav"), rate, 24000, fixtures::sine (440.0, rate));
    for (int mode : { (int) SamplePlayer::loopMode, (int) SamplePlayer::oneShotMode })
    {
        PadRig rig;
        rig.pad.setPlayMode (mode);
        rig.pad.startNewRecording();
        const auto input = constant (block, 0.5f);
        for (int b = 0; b < 100; ++b)
            feed (rig, input);
        ASSERT_TRUE (rig.pad.isRecording()) << mode;

        rig.pad.loadFile (file.getFullPathName());
        EXPECT_FALSE (rig.pad.isRecording()) << mode;
        ASSERT_TRUE (test::pumpUntil ([&] { return rig.pad.hasAudio() && ! rig.pad.isLoadingOrBusy(); }, 10000)) << mode;
        // Blocks go on after the load: no late end of the take replaces the file's audio.
        for (int b = 0; b < 300; ++b)
            feed (rig, input);
        test::pumpFor (50);
        EXPECT_FALSE (rig.pad.isRecording()) << mode;
        EXPECT_FALSE (rig.pad.isFinishingTake()) << mode;
        EXPECT_EQ (rig.pad.getClip().getNumSamples(), 24000) << mode;
        EXPECT_EQ (juce::File (rig.pad.getClip().getPath()), file) << mode;
    }
}

} // namespace sample_player_recording_test
