/*
 * Plays looping pads at several rates and block sizes and compares the loudest rendered sample
 * with the clip's own peak. Two builders supply the extreme clips, and the test gives every
 * combination its own PadRig, so no playback state passes from one case to the next.
 */
#include "engine/SamplePlayerTestKit.h"

namespace sample_player_render_test
{

using namespace padtest;

namespace
{
    /** A square wave: every edge is a full step, where low-pass smoothing rings most. */
    juce::AudioBuffer<float> squareClip (int n, int period, float level)
    {
        // Half periods alternate in sign: with a period of 96, frames 0 to 47 hold level and 48 to
        // 95 hold -level. The period must be at least 2, since period / 2 is an integer divisor.
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, (i / (period / 2)) % 2 == 0 ? level : -level);
        return b;
    }

    juce::AudioBuffer<float> oneFrameClip (float level)
    {
        juce::AudioBuffer<float> b (2, 1);
        b.setSample (0, 0, level);
        b.setSample (1, 0, -level);
        return b;
    }
}

TEST (SamplePlayerRender, theVoiceNeverRisesAboveItsClipsPeakAtAnyRate)
{
    struct Clip { const char* name; std::function<juce::AudioBuffer<float>()> make; float peak; };
    const Clip clips[] = {
        { "one frame", [] { return oneFrameClip (1.0f); }, 1.0f },
        { "square wave", [] { return squareClip (48000, 96, 0.7f); }, 0.7f },
        { "square wave, slow edges", [] { return squareClip (48000, 2000, 0.5f); }, 0.5f },
    };
    for (const auto& clip : clips)
        for (const float rate : { 0.5f, 0.77f, 1.0f, 1.3f, 2.7f })
            for (const int blockSize : { 64, 511 })
            {
                SCOPED_TRACE (juce::String (clip.name) + " at rate " + juce::String (rate) + ", blocks of " + juce::String (blockSize));
                PadRig rig (blockSize);
                rig.setClip (clip.make());
                rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
                rig.pad.getParam (SamplePlayer::freqParam)->setRealValue (rate);
                rig.pad.entranceType = 0;
                rig.pad.setPlayMode (SamplePlayer::loopMode);
                rig.pad.toggleLaunch();
                ASSERT_TRUE (test::deliverPending());

                float peak = 0.0f;
                // The whole-number division gives 750 blocks of 64, or 93 blocks of 511, which is
                // 47523 samples.
                for (int b = 0; b < 48000 / blockSize; ++b)
                {
                    const auto& r = rig.runBlock();
                    for (int ch = 0; ch < 2; ++ch)
                        peak = std::max (peak, r.getMagnitude (ch, 0, r.getNumSamples()));
                }
                // Silence would satisfy the upper bound below, so the output must first pass half
                // the clip's peak, 0.35 for the 0.7 square.
                EXPECT_GT (peak, 0.5f * clip.peak) << "the pad played";
                // No tolerance is given: even a slight overshoot fails.
                EXPECT_LE (peak, clip.peak);
            }
}

} // namespace sample_player_render_test
