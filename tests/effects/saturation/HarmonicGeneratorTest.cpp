#include "effects/saturation/HarmonicGenerator.h"
#include "SaturationTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <tuple>

namespace harmonic_generator_test
{

using namespace saturation;

namespace
{
    /** Runs the signal through the generator in blocks of the given length (mono or the
        same signal on both channels) and returns channel 0 (and checks channel 1 agrees). */
    std::vector<float> generate (HarmonicGenerator& g, const std::vector<float>& in, int block = blockSize, int channels = 2)
    {
        std::vector<float> out (in.size());
        juce::AudioBuffer<float> b (channels, block);
        for (size_t start = 0; start < in.size(); start += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, in.size() - start);
            b.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                b.copyFrom (ch, 0, in.data() + start, n);
            g.process (b);
            for (int i = 0; i < n; ++i)
            {
                out[start + (size_t) i] = b.getSample (0, i);
                if (channels > 1)
                    EXPECT_EQ (b.getSample (1, i), b.getSample (0, i));
            }
        }
        return out;
    }

    std::vector<float> constant (float v, int n) { return std::vector<float> ((size_t) n, v); }
}

TEST (HarmonicGeneratorTest, ordersOutsideTwoToFiveLeaveTheBlockUnchanged)
{
    const auto in = sineWave (440.0, 0.8f, 4 * blockSize);
    for (int order : { 0, 1, 6, -3 })
    {
        HarmonicGenerator g;
        if (order != 0)
            g.setOrder (order);
        EXPECT_EQ (generate (g, in), in) << order;
        EXPECT_EQ (g.getOversampledLength(), 0) << order;
    }
}

TEST (HarmonicGeneratorTest, lowPassIsButterworthAtTheBlockNyquist)
{
    for (int order = 2; order <= 5; ++order)
    {
        HarmonicGenerator g;
        g.setOrder (order);
        const double b0 = g.getCoefficient (0), b1 = g.getCoefficient (1), b2 = g.getCoefficient (2);
        const double a1 = g.getCoefficient (4), a2 = g.getCoefficient (5);
        EXPECT_EQ (g.getCoefficient (3), 1.0);
        // Gain at the cutoff (the block's Nyquist at the oversampled rate) is -3 dB, at DC 0 dB.
        const std::complex<double> z = std::polar (1.0, -juce::MathConstants<double>::pi / (2.0 * order));
        const auto h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
        EXPECT_NEAR (dB (std::abs (h)), -3.0103, 0.001) << order;
        EXPECT_NEAR ((b0 + b1 + b2) / (1.0 + a1 + a2), 1.0, 1e-9) << order;
    }
}

TEST (HarmonicGeneratorTest, settledConstantsFollowTheShapes)
{
    const std::tuple<int, float, float> cases[] = { { 2, 0.5f, 0.5f }, { 4, 1.0f, 0.0f }, { 3, -0.5f, -0.5f },
                                                    { 5, 0.5f, 16.0f / 32.0f - 20.0f / 8.0f } };
    for (auto [order, input, expected] : cases)
    {
        HarmonicGenerator g;
        g.setOrder (order);
        const auto out = generate (g, constant (input, 20 * blockSize));
        for (size_t i = 10 * blockSize; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected, 1e-4f) << "order " << order << " sample " << i;
    }
}

TEST (HarmonicGeneratorTest, fullScaleSineGivesTheChebyshevHarmonics)
{
    // 200 Hz at 48 kHz: 240 samples a period; 19200 samples measured after 4800 settle.
    struct Case { int order; std::vector<std::pair<double, double>> tones; };
    const Case cases[] = {
        { 2, { { 0.0, 1.0 }, { 400.0, 1.0 }, { 200.0, 0.0 } } },
        { 3, { { 200.0, 3.0 }, { 600.0, 1.0 }, { 0.0, 0.0 } } },
        { 4, { { 800.0, 1.0 }, { 0.0, -1.0 }, { 400.0, 0.0 } } },
        { 5, { { 1000.0, 1.0 }, { 200.0, 5.0 }, { 600.0, 0.0 } } } };

    const auto in = sineWave (200.0, 1.0f, 4800 + 19200);
    for (const auto& c : cases)
    {
        HarmonicGenerator g;
        g.setOrder (c.order);
        const auto out = generate (g, in);
        for (auto [hz, expected] : c.tones)
        {
            const double got = toneAt (out, 4800, 19200, hz);
            if (expected == 0.0)
                EXPECT_LT (std::abs (got), 0.01) << "order " << c.order << " at " << hz << " Hz";
            else
            {
                EXPECT_GT (got * expected, 0.0) << "order " << c.order << " sign at " << hz << " Hz";
                EXPECT_NEAR (dB (std::abs (got / expected)), 0.0, 0.5) << "order " << c.order << " at " << hz << " Hz";
            }
        }
    }
}

TEST (HarmonicGeneratorTest, blocksJoinWithoutSeams)
{
    // The same sine in 512- and in 128-sample blocks: the interpolators carry across block
    // edges, so the outputs agree. The decimating interpolator settles its phase after its
    // first block (it takes its first sample at once, later ones in whole groups), so the
    // comparison starts after the first long block.
    const auto in = sineWave (300.0, 0.7f, 48 * blockSize);
    HarmonicGenerator a, b;
    a.setOrder (3);
    b.setOrder (3);
    auto big = generate (a, in, blockSize);
    auto small = generate (b, in, 128);
    for (size_t i = blockSize; i < in.size(); ++i)
        ASSERT_NEAR (big[i], small[i], 1e-4f) << i;
}

TEST (HarmonicGeneratorTest, shorterBlockResizesAndRestartsTheInterpolators)
{
    HarmonicGenerator changed, steady;
    changed.setOrder (5);
    steady.setOrder (5);
    generate (changed, constant (0.5f, 20 * blockSize), blockSize);
    generate (steady, constant (0.5f, 20 * blockSize), blockSize);
    EXPECT_EQ (changed.getOversampledLength(), 5 * 2 * 512);

    const auto settled = generate (steady, constant (0.5f, blockSize), blockSize);
    const auto restarted = generate (changed, constant (0.5f, 256), 256);
    EXPECT_EQ (changed.getOversampledLength(), 2560);

    // The steady one holds its level; the restarted interpolators start from silence, so
    // the first samples of the shorter block leave the settled value.
    const float level = settled[0];
    for (float v : settled)
        ASSERT_NEAR (v, level, 1e-4f);
    EXPECT_GT (std::abs (restarted[0] - level), 0.1f);
    EXPECT_NEAR (restarted.back(), level, 0.05f);
}

TEST (HarmonicGeneratorTest, monoBlocksAndSteadyBlocksAllocateNothing)
{
    HarmonicGenerator g;
    g.setOrder (4);
    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize);
    stereo.clear();
    mono.clear();
    g.process (stereo);
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 8; ++k)
        {
            g.process (stereo);
            g.process (mono);
        }
        EXPECT_EQ (probe.allocations(), 0u);
    }
}

} // namespace harmonic_generator_test
