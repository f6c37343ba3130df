#include "engine/SamplePlayerTestKit.h"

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
