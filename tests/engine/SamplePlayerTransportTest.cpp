#include "engine/SamplePlayerTestKit.h"
#include "engine/AudioFixtures.h"

namespace sample_player_transport_test
{

using namespace padtest;

namespace
{
    float peak (const std::vector<float>& v, size_t from = 0, size_t to = std::string::npos)
    {
        float m = 0.0f;
        for (size_t i = from; i < juce::jmin (to, v.size()); ++i)
            m = juce::jmax (m, std::abs (v[i]));
        return m;
    }
}

TEST (SamplePlayerTransport, LoopPadWithTheHostStoppedRendersNothingAndOneShotPlays)
{
    PadRig rig;
    rig.setClip (sineClip (96000, 440.0));
    rig.head.info.setIsPlaying (false);

    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.press (SamplePlayer::launchParam);
    std::vector<float> out;
    rig.run (20, out);
    EXPECT_EQ (peak (out), 0.0f);
    EXPECT_TRUE (rig.pad.isLaunchRequested()); // armed for when the host plays

    // The block reaching the pad is left as it came.
    juce::AudioBuffer<float> io (2, block);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (io.getWritePointer (ch), 0.25f, block);
    juce::MidiBuffer midi;
    rig.pad.processBlock (io, midi);
    EXPECT_EQ (rig.pad.getRenderBuffer().getMagnitude (0, block), 0.0f);

    rig.pad.setPlayMode (SamplePlayer::oneShotMode);
    rig.press (SamplePlayer::playParam);
    out.clear();
    rig.run (10, out);
    EXPECT_GT (peak (out, 1024), 0.4f);
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::playingState);
}

TEST (SamplePlayerTransport, aOneShotOfALoadedFilePlaysTheLoadersEdgeFadesAndALoopDoesNot)
{
    // A constant clip: both edges are far from silent.
    test::ScopedDataRoots roots;
    const int length = 9600, f = 480;
    const auto file = fixtures::writeAudio (roots.folder().getChildFile ("dc.wav"), rate, length, fixtures::constant (0.5f), 2, {}, 24);
    struct Case { int mode; bool faded; };
    for (auto c : { Case { SamplePlayer::oneShotMode, true }, Case { SamplePlayer::loopMode, false } })
    {
        PadRig rig;
        rig.pad.loadFile (file.getFullPathName());
        ASSERT_TRUE (test::pumpUntil ([&rig] { return rig.pad.hasAudio() && ! rig.pad.isLoadingOrBusy(); }, 10000));
        ASSERT_TRUE (test::deliverPending());
        rig.pad.setPlayMode (c.mode);
        ASSERT_TRUE (test::deliverPending());
        rig.press (c.mode == SamplePlayer::loopMode ? SamplePlayer::launchParam : SamplePlayer::playParam);
        std::vector<float> out;
        rig.run (300, out); // a loop may wait for the next bar line

        size_t start = 0;
        while (start < out.size() && out[start] == 0.0f)
            ++start;
        ASSERT_LT (start + 3 * length, out.size()) << c.mode;
        const float level = out[start + length / 2];
        ASSERT_GT (level, 0.3f) << c.mode;
        if (c.faded)
        {
            for (int i : { 0, f / 4, f / 2, f - 1 })
            {
                EXPECT_NEAR (out[start + (size_t) i] / level, (float) i / f, 0.02f) << "fade-in at " << i;
                EXPECT_NEAR (out[start + (size_t) (length - 1 - i)] / level, (float) (i + 1) / f, 0.02f)
                    << "fade-out " << i << " before the end";
            }
        }
        else
        {
            // The loop (read at whatever rate fits it to the bar) never dips at its wraps; only
            // the pad's own envelope attack (0.3 ms) rides on its first millisecond.
            float lowest = 1.0f;
            size_t lowestAt = 0;
            for (size_t i = start + 48; i < start + 3 * length; ++i)
                if (out[i] / level < lowest)
                    lowest = out[i] / level, lowestAt = i - start;
            EXPECT_GT (lowest, 0.98f) << "at " << lowestAt << " samples after the start";
        }
    }
}

TEST (SamplePlayerTransport, LatePressStartsFurtherIntoTheClipAtOffsetZero)
{
    PadRig rig;
    const int n = 48000;
    rig.setClip (rampClip (n, 0.0f, 1.0f));
    rig.press (SamplePlayer::playParam, 1.0f, -100.0);
    const auto& r = rig.runBlock();
    // Sample i reads clip position 100 + i.
    for (int i : { 48, 100, 400 }) // past the envelope's attack
        EXPECT_NEAR (r.getSample (0, i), (float) (100 + i) / n, 2.0f / n) << i;

    // In time: from cue 0 at the press's own offset.
    PadRig onTime;
    onTime.setClip (rampClip (n, 0.25f, 0.75f));
    onTime.press (SamplePlayer::playParam, 1.0f, 200.0);
    const auto& r2 = onTime.runBlock();
    EXPECT_EQ (r2.getSample (0, 199), 0.0f);
    EXPECT_NEAR (r2.getSample (0, 300), 0.25f + 0.5f * 100.0f / n, 0.01f);
}

TEST (SamplePlayerTransport, DoubleTapTogglesStackingWithin300Milliseconds)
{
    struct Case { juce::uint32 gap; bool stacking; bool launched; };
    const Case cases[] = { { 250, true, true }, { 350, false, false } };
    for (const auto& c : cases)
    {
        PadRig rig;
        juce::uint32 now = 100000;
        rig.pad.clock = [&now] { return now; };
        rig.setClip (sineClip (96000, 220.0));
        rig.pad.setPlayMode (SamplePlayer::loopMode);

        rig.press (SamplePlayer::launchParam);
        rig.runBlock();
        ASSERT_TRUE (rig.pad.isLaunchRequested());
        now += c.gap;
        rig.press (SamplePlayer::launchParam);
        rig.runBlock();
        EXPECT_EQ (rig.pad.isStacking(), c.stacking) << c.gap;
        EXPECT_EQ (rig.pad.isLaunchRequested(), c.launched) << c.gap;
        EXPECT_EQ (rig.pad.getParam (SamplePlayer::recordParam)->getRealValue() != 0.0f, c.stacking) << c.gap;
    }
}

TEST (SamplePlayerTransport, RatesFollowSpeedFreqAndTheRamp)
{
    struct Case { float speed; float freq; double perSample; };
    const Case cases[] = { { 0.0f, 1.0f, 1.0 }, { 12.0f, 1.0f, 2.0 }, { -12.0f, 1.0f, 0.5 }, { 0.0f, -1.0f, -1.0 } };
    for (const auto& c : cases)
    {
        PadRig rig;
        rig.setClip (sineClip (480000, 100.0));
        rig.pad.getParam (SamplePlayer::speedParam)->setRealValue (c.speed);
        rig.pad.getParam (SamplePlayer::freqParam)->setRealValue (c.freq);
        rig.pad.startPlayback (240000, 1.0f);
        rig.runBlock();
        const auto before = rig.pad.getPosition();
        rig.runBlock();
        EXPECT_NEAR (rig.pad.getPosition() - before, c.perSample * block, 0.01) << c.speed << " " << c.freq;
    }

    // Speed 0 -> 12 while playing: the rate moves linearly to 2 over 50 ms.
    PadRig rig;
    rig.setClip (sineClip (480000, 100.0));
    rig.pad.startPlayback (0, 1.0f);
    rig.runBlock();
    rig.pad.getParam (SamplePlayer::speedParam)->setRealValue (12.0f);
    const auto start = rig.pad.getPosition();
    const int rampLength = (int) std::floor (0.05 * rate); // 2400
    const int blocks = 10;                                  // 5120 samples
    for (int b = 0; b < blocks; ++b)
        rig.runBlock();
    // Ramp samples k = 1..L step by 1/L; after it the rate is 2.
    double expected = 0.0;
    for (int k = 1; k <= blocks * block; ++k)
        expected += k < rampLength ? 1.0 + (double) k / rampLength : 2.0;
    EXPECT_NEAR (rig.pad.getPosition() - start, expected, 0.5);
}

TEST (SamplePlayerTransport, aOneShotAtASettledRateEndsInTheBlockWhereItsReadPassesTheClipsEnd)
{
    // Clip lengths one apart put the end on every offset of a block, its first and last
    // sample included; the block in which the voice ends follows from the summed rates.
    for (const int n : { 512, 511, 64 })
    {
        for (int length = 3 * 512 - 40; length <= 3 * 512 + 40; ++length)
        {
            SCOPED_TRACE (juce::String (n) + " samples a block, clip of " + juce::String (length));
            PadRig rig (n);
            rig.setClip (rampClip (length));
            rig.pad.getParam (SamplePlayer::freqParam)->setRealValue (1.07f);
            rig.pad.startPlayback (0, 1.0f);

            const float rate = rig.pad.getParam (SamplePlayer::freqParam)->getRealValue();
            double p = 0.0;
            int crossing = 0;
            while (p < length - 1.0e-3)
            {
                p += rate;
                ++crossing;
            }
            const int endBlock = crossing / n;
            for (int b = 0; b <= endBlock; ++b)
            {
                rig.runBlock();
                if (b < endBlock)
                    ASSERT_TRUE (rig.pad.isPlaying()) << "block " << b;
            }
            EXPECT_FALSE (rig.pad.isPlaying());
        }
    }
}

TEST (SamplePlayerTransport, TriggerMidBlockKeepsTheOldVoiceAsATail)
{
    PadRig rig;
    const int n = 96000;
    rig.setClip (rampClip (n, 0.0f, 1.0f));
    rig.pad.startPlayback (40000, 1.0f);
    for (int b = 0; b < 4; ++b)
        rig.runBlock();
    const double old = rig.pad.getPosition(); // where the old voice is at the next block's start

    rig.press (SamplePlayer::playParam, 1.0f, 100.0);
    std::vector<float> out;
    rig.run (3, out);

    auto clipAt = [n] (double p) { return (float) (p / n); };
    // Samples 0..99 from the old position.
    EXPECT_NEAR (out[50], clipAt (old + 50), 2.0f / n);
    EXPECT_NEAR (out[99], clipAt (old + 99), 2.0f / n);
    // From 100 the old voice goes on at full level while the new one rises from -80 dB...
    EXPECT_NEAR (out[100], clipAt (old + 100), 0.002f);
    // ...and once the tail has faded (10 ms = 480 samples) only the new voice is left.
    EXPECT_NEAR (out[100 + 600], clipAt (600), 2.0f / n);
    // No jump at the join: the steps are the fading tail's, a few hundredths at most
    // (cutting the 0.42 voice would step by 0.42).
    for (size_t i = 90; i < 700; ++i)
        EXPECT_LT (std::abs (out[i + 1] - out[i]), 0.03f) << i;
}

TEST (SamplePlayerTransport, StoppedPadPlaysOnlyItsTail)
{
    PadRig rig;
    rig.setClip (rampClip (96000, 0.5f, 0.5f));
    rig.pad.startPlayback (0, 1.0f);
    std::vector<float> out;
    rig.run (4, out);
    rig.pad.stopWithTail();
    out.clear();
    rig.run (4, out);
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::stoppedState);
    EXPECT_GT (peak (out, 0, 64), 0.3f);         // the tail carries on...
    EXPECT_LT (peak (out, 400, 512), 0.02f);     // ...fading out within 10 ms
    EXPECT_EQ (peak (out, 512), 0.0f);
}

TEST (SamplePlayerTransport, StartsFromOtherThreadsArriveThroughTheQueue)
{
    PadRig rig;
    rig.setClip (rampClip (96000, 0.0f, 1.0f));
    std::thread producer ([&] { rig.pad.startPlayback (48000, 0.5f); });
    producer.join();
    const auto& r = rig.runBlock();
    EXPECT_NEAR (r.getSample (0, 60), 48060.0f / 96000.0f, 0.001f);
    EXPECT_NEAR (rig.pad.getLaunchGain(), 0.3035f, 1.0e-4f);
}

TEST (SamplePlayerTransport, HoldingLaunchTwoSecondsAsksTheMessageThreadToClear)
{
    PadRig rig;
    juce::uint32 now = 500000;
    rig.pad.clock = [&now] { return now; };
    rig.setClip (sineClip (96000, 220.0));
    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.press (SamplePlayer::launchParam);
    rig.runBlock();
    auto* launch = rig.pad.getParam (SamplePlayer::launchParam)->getValueObject();
    launch->lastChangeTime = now - 2200; // held for 2.2 s
    rig.runBlock();
    // The audio thread only flags it: the clip is still there...
    EXPECT_GT (rig.pad.getClip().getNumSamples(), 0);
    rig.pad.handlePendingWork();
    // ...until the message thread clears the pad.
    EXPECT_EQ (rig.pad.getClip().getNumSamples(), 0);
    EXPECT_FALSE (rig.pad.isLaunchRequested());
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::launchParam)->getRealValue(), 0.0f);
}

TEST (SamplePlayerTransport, GatedPadReleasesWhenLetGo)
{
    PadRig rig;
    rig.setClip (rampClip (96000 * 2, 0.5f, 0.5f));
    rig.pad.setPlayMode (SamplePlayer::gatedMode);
    rig.press (SamplePlayer::playParam, 1.0f);
    std::vector<float> out;
    rig.run (4, out);
    EXPECT_GT (peak (out, 1000), 0.45f);
    rig.press (SamplePlayer::playParam, 0.0f, 1.0);
    out.clear();
    rig.run (40, out);
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::stoppedState);
    EXPECT_LT (peak (out, out.size() - 512), 1.0e-4f);
}

TEST (SamplePlayerTransport, aPressAndItsReleaseAtOneOffsetBothCount)
{
    // A quick tap inside one block: the release must not be lost, or the gated pad hangs on.
    PadRig rig;
    rig.setClip (rampClip (96000 * 2, 0.5f, 0.5f));
    rig.pad.setPlayMode (SamplePlayer::gatedMode);
    rig.press (SamplePlayer::playParam, 1.0f, 100.0);
    rig.press (SamplePlayer::playParam, 0.0f, 100.0);
    std::vector<float> out;
    rig.run (40, out);
    EXPECT_EQ (rig.pad.getPlayState(), SamplePlayer::stoppedState);
    EXPECT_LT (peak (out, out.size() - 512), 1.0e-4f);
}

TEST (SamplePlayerTransport, LoadingPadRendersSilenceNotItsLastBlock)
{
    test::ScopedDataRoots roots;
    // A long FLAC keeps the loader busy for a while.
    auto file = roots.folder().getChildFile ("long.flac");
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        auto audio = sineClip ((int) rate * 30, 220.0);
        w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    PadRig rig;
    rig.setClip (rampClip (96000, 0.5f, 0.5f));
    rig.pad.startPlayback (0, 1.0f);
    rig.runBlock();
    ASSERT_GT (rig.pad.getRenderBuffer().getMagnitude (0, 0, block), 0.4f);

    rig.pad.loadFile (file.getFullPathName());
    ASSERT_TRUE (rig.pad.isLoadingOrBusy());
    const auto& r = rig.runBlock();
    EXPECT_EQ (r.getMagnitude (0, 0, block), 0.0f);
    rig.pad.getClip().clear();
}

TEST (SamplePlayerTransport, anIdlePadHandsOnALearningTheFullDispatcherRefusedInABlockWithoutMidi)
{
    const auto saved = MidiLearner::noticeSink();
    MidiLearner::noticeSink() = [] (const juce::String&) {};
    juce::SharedResourcePointer<MidiLearnDispatcher> dispatcher;

    struct Case { const char* name; std::function<MidiParam& (SamplePlayer&)> learner; };
    const Case cases[] = {
        { "output strip volume", [] (SamplePlayer& p) -> MidiParam& { return p.getOutputNode().getVolume(); } },
        { "chain slot control", [] (SamplePlayer& p) -> MidiParam& { return *p.getEffectsHost()->getSlot (0)->getParams()[0]; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedDataRoots roots; // a learned map is written to the pad's settings
        PadRig rig;
        rig.setClip (rampClip (48000));
        rig.runBlock();
        dispatcher->dispatchNow();

        juce::MidiBuffer cc;
        cc.addEvent (juce::MidiMessage::controllerEvent (1, 21, 90), 0);
        std::vector<std::unique_ptr<MidiParam>> queued;
        for (int i = 0; i < MidiLearnDispatcher::tableSize; ++i)
        {
            queued.push_back (std::make_unique<MidiParam> ("Filler", juce::NormalisableRange<float> (0.0f, 1.0f)));
            queued.back()->startLearning();
            queued.back()->processMidi (cc, {}, 0.0f);
        }

        auto& target = c.learner (rig.pad);
        target.startLearning();
        juce::AudioBuffer<float> io (2, rig.n);
        io.clear();
        auto midi = cc;
        rig.pad.processBlock (io, midi); // captured, but the dispatcher is full
        dispatcher->dispatchNow();
        EXPECT_FALSE (target.hasMappings());

        rig.runBlock(); // an idle block without MIDI
        dispatcher->dispatchNow();
        ASSERT_TRUE (target.hasMappings());
        EXPECT_EQ (target.getMappings()[0].message.getControllerNumber(), 21);
        EXPECT_FALSE (MidiLearner::anyLearningAwaitsRetry());
    }
    MidiLearner::noticeSink() = saved;
}

} // namespace sample_player_transport_test

namespace sample_player_transport_test
{

namespace
{
    /** Two pads with the same loop, one of which may rest, fed the same blocks. */
    struct RestPair
    {
        explicit RestPair (int blockSize) : resting (blockSize), running (blockSize)
        {
            running.pad.restWhenQuiet = false;
            for (auto* rig : { &resting, &running })
            {
                rig->setClip (rampClip (96000));
                rig->pad.setPlayMode (SamplePlayer::loopMode);
                rig->head.info.setIsPlaying (false);
                rig->head.info.setPpqPosition (0.0);
            }
        }

        void run (int blocks)
        {
            resting.run (blocks, restingOut);
            running.run (blocks, runningOut);
        }

        template <typename Fn>
        void both (Fn&& fn)
        {
            fn (resting);
            fn (running);
        }

        /** Blocks enough to rest, from silence. */
        int blocksToRest() const { return 2 * resting.pad.restAfterSamples() / resting.n + 2; }

        PadRig resting, running;
        std::vector<float> restingOut, runningOut;
    };
}

// A quiet, stopped loop pad skips its block path; once anything can make it sound it must be
// where a pad that never rested is, to the sample.
TEST (SamplePlayerTransport, aRestingPadStartsOnTheSameSampleWithTheSameOutputAsOneThatNeverRested)
{
    for (int blockSize : { 64, 512, 511 })
    {
        SCOPED_TRACE (blockSize);
        RestPair p (blockSize);
        p.run (p.blocksToRest() / 2);
        // The strip's gain glides while the pad rests.
        p.both ([] (PadRig& r) { r.pad.getOutputNode().getVolume().setRealValue (-9.0f); });
        p.run (p.blocksToRest());
        EXPECT_TRUE (p.resting.pad.didRestLastBlock());
        EXPECT_FALSE (p.running.pad.didRestLastBlock());
        EXPECT_FALSE (p.resting.pad.didProcessStepRun()) << "a resting pad adds nothing to a bus";
        EXPECT_EQ (peak (p.restingOut), 0.0f);

        // A press mid-block arms both loops, and the host starts them a little later.
        p.both ([] (PadRig& r) { r.press (SamplePlayer::launchParam, 1.0f, 17.0); });
        p.run (3);
        p.both ([] (PadRig& r)
        {
            r.head.info.setIsPlaying (true);
            r.head.info.setPpqPosition (0.0);
        });
        p.restingOut.clear();
        p.runningOut.clear();
        p.run (2 * 96000 / blockSize);
        EXPECT_GT (peak (p.runningOut), 0.2f);
        EXPECT_EQ (p.restingOut, p.runningOut);
    }
}

// Whatever could change what a pad does this block makes it run its block path in full.
TEST (SamplePlayerTransport, aRestingPadRunsInFullForMidiSoundPressesAndTheHostsStart)
{
    struct Case
    {
        const char* what;
        std::function<void (PadRig&, juce::AudioBuffer<float>&, juce::MidiBuffer&)> apply;
    };
    const Case cases[] = {
        { "MIDI", [] (PadRig&, juce::AudioBuffer<float>&, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::controllerEvent (1, 7, 3), 5); } },
        { "input", [] (PadRig&, juce::AudioBuffer<float>& io, juce::MidiBuffer&) { io.setSample (1, 100, 1.0e-6f); } },
        { "a press", [] (PadRig& r, juce::AudioBuffer<float>&, juce::MidiBuffer&) { r.press (SamplePlayer::launchParam); } },
        { "the host", [] (PadRig& r, juce::AudioBuffer<float>&, juce::MidiBuffer&) { r.head.info.setIsPlaying (true); } },
        { "a start", [] (PadRig& r, juce::AudioBuffer<float>&, juce::MidiBuffer&) { r.pad.startPlayback (-1, 1.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RestPair p (block);
        p.run (p.blocksToRest());
        ASSERT_TRUE (p.resting.pad.didRestLastBlock());

        juce::AudioBuffer<float> io (2, block);
        io.clear();
        juce::MidiBuffer midi;
        c.apply (p.resting, io, midi);
        p.resting.pad.processBlock (io, midi);
        EXPECT_FALSE (p.resting.pad.didRestLastBlock());
    }
}

} // namespace sample_player_transport_test
