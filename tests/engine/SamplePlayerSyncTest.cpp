#include "engine/SamplePlayerTestKit.h"

namespace sample_player_sync_test
{

using namespace padtest;

namespace
{
    /** The first sample of every restart of a ramp clip: the first one below the middle of
        its span after the top. */
    std::vector<double> restarts (const std::vector<float>& out)
    {
        std::vector<double> at;
        for (size_t i = 1; i < out.size(); ++i)
            if (out[i - 1] >= 0.5f && out[i] < 0.5f && out[i - 1] > 0.7f)
                at.push_back ((double) i);
        return at;
    }

    struct SyncRun
    {
        std::vector<float> out;
        std::vector<double> barLines; // exact sample times of the host's bar lines
        int firstSound = -1;
    };

    /** Launches a loop pad at ppq 2 (mid-bar) and runs it for the given bars; the host tempo
        changes to bpmAfter at the block where bar changeBar begins. */
    SyncRun runLoop (int clipLength, int bars, double bpmAfter = 0.0, int changeBar = -1, float measures = 1.0f)
    {
        SyncRun r;
        PadRig rig;
        rig.head.info.setPpqPosition (2.0);
        rig.setClip (rampClip (clipLength));
        rig.pad.setPlayMode (SamplePlayer::loopMode);
        rig.pad.getParam (SamplePlayer::measureLengthParam)->setRealValue (measures);
        rig.press (SamplePlayer::launchParam);

        long long sample = 0;
        while ((int) (rig.head.ppq() / 4.0) < bars + 1)
        {
            const double ppq0 = rig.head.ppq();
            if (changeBar >= 0 && bpmAfter > 0.0 && ppq0 >= changeBar * 4.0 && rig.head.bpm() != bpmAfter)
                rig.head.info.setBpm (bpmAfter);
            const double perSample = rig.head.bpm() / (60.0 * rate);
            // Bar lines inside this block.
            for (double bar = std::ceil (ppq0 / 4.0) * 4.0; bar < ppq0 + block * perSample; bar += 4.0)
                r.barLines.push_back ((double) sample + (bar - ppq0) / perSample);
            const auto& render = rig.runBlock();
            for (int i = 0; i < block; ++i)
            {
                const float v = render.getSample (0, i);
                if (r.firstSound < 0 && v > 0.1f)
                    r.firstSound = (int) (sample + i);
                r.out.push_back (v);
            }
            sample += block;
        }
        return r;
    }

    void expectOnBarLines (const SyncRun& r, int expectedRepeats)
    {
        ASSERT_FALSE (r.barLines.empty());
        // Launched at ppq 2, the loop enters on the next bar line.
        EXPECT_NEAR (r.firstSound, r.barLines.front(), 2.0);
        const auto at = restarts (r.out);
        EXPECT_GE ((int) at.size(), expectedRepeats);
        for (auto i : at)
        {
            double nearest = 1.0e12;
            for (auto b : r.barLines)
                if (std::abs (b - i) < std::abs (nearest - i))
                    nearest = b;
            EXPECT_LE (std::abs (i - nearest), 1.0) << "repeat at " << i << ", bar line at " << nearest;
        }
    }
}

TEST (SamplePlayerSync, OneBarLoopRepeatsOnEveryBarLineFor64Bars)
{
    // 120 bpm 4/4 at 48 kHz: a bar is 96000 samples, the clip exactly one bar.
    const auto r = runLoop (96000, 64);
    expectOnBarLines (r, 63);
}

TEST (SamplePlayerSync, RepeatsStayOnTheBarsAcrossAHostTempoChange)
{
    const auto r = runLoop (96000, 64, 137.0, 20);
    expectOnBarLines (r, 63);
}

TEST (SamplePlayerSync, ClipOfAnotherTempoIsResynchronised)
{
    // One bar at 100 bpm, played in a 120 bpm host: "Tempo" becomes 1.2.
    const auto r = runLoop (115200, 40);
    expectOnBarLines (r, 39);
}

TEST (SamplePlayerSync, TwoBarClipRestartsEveryOtherBar)
{
    const auto r = runLoop (192000, 16, 0.0, -1, 2.0f);
    const auto at = restarts (r.out);
    ASSERT_GE (at.size(), 6u);
    for (size_t k = 1; k < at.size(); ++k)
        EXPECT_NEAR (at[k] - at[k - 1], 192000.0, 1.0);
}

TEST (SamplePlayerSync, WrapInsideTheClipIsCrossfadedWithoutAClick)
{
    PadRig rig;
    // A sine whose phase at "Out" is far from its phase at "In".
    rig.setClip (sineClip (96000, 331.0, 0.5f));
    rig.pad.setPlayMode (SamplePlayer::loopMode);
    rig.pad.getLoopPoint (0)->setRealValue (0.0f);
    rig.pad.getLoopPoint (1)->setRealValue (0.5f); // half a bar
    rig.press (SamplePlayer::launchParam);
    std::vector<float> out;
    rig.run (400, out); // a little over two bars

    const float ownStep = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 331.0 / rate);
    float worst = 0.0f;
    for (size_t i = 2000; i < out.size(); ++i) // past the envelope's attack
        worst = juce::jmax (worst, std::abs (out[i] - out[i - 1]));
    EXPECT_LE (worst, ownStep * 1.3f); // a cut would step by up to 0.5
    // It does wrap: the loop is heard again right after each half bar.
    EXPECT_GT (std::abs (out[48000 + 600]), 0.0f);
}

namespace
{
    juce::AudioBuffer<float> noiseClip (int n)
    {
        juce::Random random (3);
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
        return b;
    }

    struct LoopSetup
    {
        const char* name;
        int clipLength;
        float measures = 1.0f, in = 0.0f, out = 0.0f, freq = 1.0f;
        bool syncLock = true;
    };

    /** A loop pad launched at ppq 2 with the given block size: channel 0 of its first
        samples. */
    std::vector<float> renderLoop (const LoopSetup& s, int blockSize, int samples)
    {
        PadRig rig (blockSize);
        rig.head.info.setPpqPosition (2.0);
        rig.setClip (noiseClip (s.clipLength));
        rig.pad.setPlayMode (SamplePlayer::loopMode);
        rig.pad.getParam (SamplePlayer::measureLengthParam)->setRealValue (s.measures);
        rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (s.syncLock ? 1.0f : 0.0f);
        rig.pad.getLoopPoint (0)->setRealValue (s.in);
        rig.pad.getLoopPoint (1)->setRealValue (s.out);
        if (s.freq != 1.0f)
        {
            // Already resynchronised: the entrance keeps this direction.
            rig.pad.getParam (SamplePlayer::resyncParam)->setRealValue (1.0f);
            rig.pad.getParam (SamplePlayer::freqParam)->setRealValue (s.freq);
        }
        rig.press (SamplePlayer::launchParam);
        std::vector<float> out;
        while ((int) out.size() < samples)
        {
            const auto& r = rig.runBlock();
            out.insert (out.end(), r.getReadPointer (0), r.getReadPointer (0) + r.getNumSamples());
        }
        out.resize ((size_t) samples);
        return out;
    }
}

TEST (SamplePlayerSync, ALoopSoundsTheSameWhereverTheBlocksBegin)
{
    // Repeats that fall on a block's first sample and repeats inside a block must sound alike.
    const LoopSetup setups[] = {
        { "one-bar clip", 96000 },
        { "In and Out inside the clip", 96000, 1.0f, 0.25f, 0.75f },
        { "half a bar", 48000, 0.5f },
        { "two bars", 192000, 2.0f },
        { "clip of another tempo", 115200 },
        { "backwards", 96000, 1.0f, 0.0f, 0.0f, -1.0f },
        { "Sync Lock off", 96000, 1.0f, 0.0f, 0.0f, 1.0f, false },
    };
    const int samples = 6 * 96000;
    for (const auto& s : setups)
    {
        const auto reference = renderLoop (s, 511, samples);
        float level = 0.0f;
        for (size_t i = samples - 96000; i < reference.size(); ++i)
            level = juce::jmax (level, std::abs (reference[i]));
        EXPECT_GT (level, 0.3f) << s.name << ": still playing after five bars";

        for (int blockSize : { 64, 512, 4096 })
        {
            const auto other = renderLoop (s, blockSize, samples);
            float worst = 0.0f;
            int at = -1;
            for (size_t i = 0; i < reference.size(); ++i)
                if (std::abs (other[i] - reference[i]) > worst)
                {
                    worst = std::abs (other[i] - reference[i]);
                    at = (int) i;
                }
            // Rounding of the position between blocks moves the noise a little; a lost or
            // faded repeat changes it by far more.
            EXPECT_LT (worst, 0.02f) << s.name << ", block " << blockSize << " against 511: differs at sample " << at;
        }
    }
}

namespace
{
    /** A one-bar loop pad whose clip is a loud click on its first sample, launched at ppq 2;
        out holds every rendered sample from there. */
    struct ClickLoopRig
    {
        explicit ClickLoopRig (bool launch = true)
        {
            rig.head.info.setPpqPosition (2.0);
            auto audio = rampClip (96000, 0.0f, 0.0f);
            for (int i = 0; i < 200; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, 0.8f * std::exp (-(float) i / 30.0f));
            rig.setClip (std::move (audio));
            rig.pad.setPlayMode (SamplePlayer::loopMode);
            if (launch)
                rig.press (SamplePlayer::launchParam);
        }

        void runUntilPpq (double ppq)
        {
            while (rig.head.ppq() < ppq)
            {
                const auto& r = rig.runBlock();
                out.insert (out.end(), r.getReadPointer (0), r.getReadPointer (0) + r.getNumSamples());
            }
        }

        /** Sample (from ppq 2) of the first click within 2000 samples of a quarter-note
            position; -1 when there is none. */
        double clickNear (double ppq) const
        {
            const auto line = (size_t) std::llround ((ppq - 2.0) * 24000.0);
            // A low threshold: a start's de-click only softens the first samples.
            for (size_t i = line - 2000; i < juce::jmin (out.size(), line + 2000); ++i)
                if (out[i] > 0.005f)
                    return (double) i;
            return -1.0;
        }

        double sampleOf (double ppq) const { return (ppq - 2.0) * 24000.0; }

        PadRig rig;
        std::vector<float> out;
    };
}

TEST (SamplePlayerSync, AStoppedLoopStartsAgainOnTheNextLaunch)
{
    ClickLoopRig c;
    juce::uint32 now = 100000;
    c.rig.pad.clock = [&now] { return now; };
    c.runUntilPpq (9.0);
    c.rig.pad.stopWithTail();
    c.runUntilPpq (10.5);
    EXPECT_EQ (c.clickNear (12.0), -1.0) << "stopped";
    now += 1000; // not a double tap
    c.rig.press (SamplePlayer::launchParam);
    c.runUntilPpq (21.0);
    for (double bar : { 16.0, 20.0 })
        EXPECT_NEAR (c.clickNear (bar), c.sampleOf (bar), 1.0) << "bar at ppq " << bar;
}

TEST (SamplePlayerSync, ALoopStartedFromACueRepeatsInTimeFromThere)
{
    ClickLoopRig c (false);
    c.runUntilPpq (6.0);
    // Cue 1 is the clip's start: a click 100 samples into the next block, then every bar.
    const double first = (double) c.out.size() + 100.0;
    c.rig.press (SamplePlayer::firstCueParam, 1.0f, 100.0);
    c.runUntilPpq (19.0);
    for (int k = 0; k < 3; ++k)
    {
        double found = -1.0;
        for (auto i = (size_t) (first + k * 96000 - 100); i < (size_t) (first + k * 96000 + 100) && found < 0.0; ++i)
            if (c.out[i] > 0.005f)
                found = (double) i;
        EXPECT_NEAR (found, first + k * 96000, 1.0) << "repeat " << k;
    }
    EXPECT_TRUE (c.rig.pad.isLoopRunning());
}

TEST (SamplePlayerSync, AfterALoopRollTheLoopGoesOnWhereTheBarsAre)
{
    ClickLoopRig c;
    c.runUntilPpq (9.0);
    // A roll of a sixteenth of a bar from beat 2 of bar 2 to its last beat.
    c.rig.pad.getParam (SamplePlayer::sliceLengthParam)->setRealValue (0.0625f);
    c.rig.pad.getParam (SamplePlayer::sliceTriggerParam)->setRealValue (1.0f);
    c.runUntilPpq (11.0);
    c.rig.pad.getParam (SamplePlayer::sliceTriggerParam)->setRealValue (0.0f);
    c.runUntilPpq (21.0);

    // The down-beats of bars 3, 4 and 5 are on their bar lines.
    for (double bar : { 12.0, 16.0, 20.0 })
        EXPECT_NEAR (c.clickNear (bar), c.sampleOf (bar), 1.0) << "bar at ppq " << bar;
}

TEST (SamplePlayerSync, AHostJumpIsFollowedAndOnlyAJumpOffTheLoopIsCrossfaded)
{
    // From ppq 9 the host jumps to ppq 17 (two whole loops on) or to ppq 10.5 (a beat and a
    // half on); the next bar line then lies 3 and 1.5 beats after the jump.
    struct Case { double to; double beatsToBarLine; bool seamless; };
    const Case cases[] = { { 17.0, 3.0, true }, { 10.5, 1.5, false } };
    for (const auto& k : cases)
    {
        ClickLoopRig jumped, steady;
        jumped.runUntilPpq (9.0);
        steady.runUntilPpq (9.0);
        const auto at = jumped.out.size();
        jumped.rig.head.info.setPpqPosition (k.to);
        jumped.runUntilPpq (k.to + 4.0);
        steady.runUntilPpq (9.0 + 4.0);

        float worst = 0.0f;
        for (size_t i = at; i < at + 20000; ++i)
            worst = juce::jmax (worst, std::abs (jumped.out[i] - steady.out[i]));
        if (k.seamless)
            EXPECT_LT (worst, 1.0e-4f) << "to " << k.to;

        // The down-beat is on the host's next bar line either way.
        const auto line = (double) at + k.beatsToBarLine * 24000.0;
        double onset = -1.0;
        for (auto i = (size_t) line - 2000; i < (size_t) line + 2000 && onset < 0.0; ++i)
            if (jumped.out[i] > 0.005f)
                onset = (double) i;
        EXPECT_NEAR (onset, line, 1.0) << "to " << k.to;
    }
}

TEST (SamplePlayerSync, APlayStartWithTheHostStoppedArmsTheLoopForTheHostsStart)
{
    ClickLoopRig c (false);
    c.rig.head.info.setIsPlaying (false);
    c.rig.head.info.setPpqPosition (0.0);
    c.rig.pad.startPlayback (-1, 1.0f);
    c.runUntilPpq (0.5);
    EXPECT_TRUE (c.rig.pad.isLaunchRequested());
    EXPECT_EQ (c.rig.pad.getRenderBuffer().getMagnitude (0, 0, block), 0.0f);

    // The host starts on bar 1: the loop is there from its first sample and stays.
    c.rig.head.info.setIsPlaying (true);
    c.rig.head.info.setPpqPosition (0.0);
    c.out.clear();
    c.runUntilPpq (8.5);
    for (double bar : { 0.0, 4.0, 8.0 })
    {
        double onset = -1.0;
        for (auto i = (size_t) (bar * 24000.0); i < (size_t) (bar * 24000.0) + 200 && onset < 0.0; ++i)
            if (c.out[i] > 0.005f)
                onset = (double) i;
        EXPECT_NEAR (onset, bar * 24000.0, 1.0) << "bar at ppq " << bar;
    }
}

// A host's play head may only be read inside its process call; a resynchronisation asked for
// off the audio thread reads the shared play head instead.
TEST (SamplePlayerSync, aResyncOffTheAudioThreadNeverReadsTheHostsPlayHead)
{
    struct WatchedHead : FakeHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (std::this_thread::get_id() == watched)
                ++readsOnWatchedThread;
            return FakeHead::getPosition();
        }
        std::thread::id watched;
        mutable std::atomic<int> readsOnWatchedThread { 0 };
    };

    WatchedHead head;
    head.info.setBpm (100.0);
    SamplePlayer pad;
    pad.setPlayHead (&head);
    pad.prepareToPlay (rate, block);
    ASSERT_TRUE (test::deliverPending());
    pad.getClip().setAudio (rampClip (96000), rate);
    ASSERT_TRUE (test::deliverPending());

    // Switching a synchronised pad to track mode resynchronises it here.
    head.watched = std::this_thread::get_id();
    ASSERT_TRUE (pad.isSyncLocked() && pad.hasClip());
    pad.setPlayMode (SamplePlayer::trackMode);
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (pad.getParam (SamplePlayer::resyncParam)->getRealValue(), 1.0f) << "it did resynchronise";
    EXPECT_EQ (head.readsOnWatchedThread.load(), 0) << "the host's play head was read off its process call";
}

} // namespace sample_player_sync_test
