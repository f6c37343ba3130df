#include "effects/saturation/HarmonicGenerator.h"
#include "SaturationTestKit.h"
#include "support/AudioThreadProbe.h"
#include "support/TestSpectra.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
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
        const int factor = HarmonicGenerator::getOversamplingFactor();
        const std::complex<double> z = std::polar (1.0, -juce::MathConstants<double>::pi / (double) factor);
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

TEST (HarmonicGeneratorTest, harmonicsAboveTheBlockNyquistDoNotFoldBack)
{
    // A full-scale sine: every order's harmonics above 24 kHz would fold into the audible
    // band (order 4 of 7 kHz: 28 kHz onto 20 kHz; order 5 of 9 kHz: 45 kHz onto 3 kHz).
    // Anything in 20 Hz..20.5 kHz but the harmonics themselves counts, against the input.
    struct Case { int order; double hz; };
    std::vector<Case> cases { { 4, 7000.0 } };
    for (int order = 2; order <= 5; ++order)
        for (double hz : { 2000.0, 5000.0, 9000.0 })
            cases.push_back ({ order, hz });

    constexpr int fftOrder = 16, size = 1 << fftOrder, settle = 8 * blockSize;
    for (const auto& c : cases)
    {
        HarmonicGenerator g;
        g.setOrder (c.order);
        const auto out = generate (g, sineWave (c.hz, 1.0f, settle + size));

        const auto levels = test::hannAmplitudes (out.data() + settle, fftOrder);
        const double binHz = rate / size;
        double worst = 0.0, worstHz = 0.0;
        for (int b = (int) (20.0 / binHz); b <= (int) (20500.0 / binHz); ++b)
        {
            bool harmonic = false;
            for (int k = 1; k <= c.order; ++k)
                harmonic = harmonic || std::abs (b * binHz - k * c.hz) < 30.0;
            const double level = levels[(size_t) b];
            if (! harmonic && level > worst)
            {
                worst = level;
                worstHz = b * binHz;
            }
        }
        EXPECT_LT (dB (worst), -80.0) << "order " << c.order << " at " << c.hz << " Hz: " << worstHz << " Hz";
    }
}

TEST (HarmonicGeneratorTest, oneWeightedConversionEqualsTheSumOfTheOrders)
{
    // The overdrive runs its four amounts through one conversion; the filters are linear,
    // so that is the weighted sum of the four generators' outputs.
    const HarmonicOversampler::Weights weights { 0.3f, 0.7f, 0.5f, 0.2f };
    auto in = sineWave (440.0, 0.6f, 16 * blockSize);
    const auto other = sineWave (3100.0, 0.3f, 16 * blockSize);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] += other[i];

    HarmonicOversampler mix;
    std::vector<float> sum (in.size(), 0.0f);
    std::vector<float> together;
    {
        juce::AudioBuffer<float> b (2, blockSize);
        for (size_t start = 0; start < in.size(); start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, in.data() + start, blockSize);
            mix.process (b, weights);
            together.insert (together.end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
        }
    }
    for (int order = 2; order <= 5; ++order)
    {
        HarmonicGenerator g;
        g.setOrder (order);
        const auto out = generate (g, in);
        for (size_t i = 0; i < in.size(); ++i)
            sum[i] += weights[(size_t) (order - 2)] * out[i];
    }
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (together[i], sum[i], 1.0e-5f) << i;
}

TEST (HarmonicGeneratorTest, aStereoBlockGivesEachChannelExactlyWhatItGivesAlone)
{
    // Stereo blocks run both channels side by side; each must come out bit for bit as a
    // mono block of that channel does, over odd block lengths and from block to block.
    const HarmonicOversampler::Weights weights { 0.3f, 0.7f, 0.5f, 0.2f };
    const auto left = sineWave (440.0, 0.6f, 12 * blockSize), right = sineWave (3100.0, 0.9f, 12 * blockSize);
    HarmonicOversampler both, leftAlone, rightAlone;
    const int lengths[] = { 512, 511, 64, 1 };
    size_t start = 0;
    double level = 0.0;
    for (int k = 0; start + 512 <= left.size(); ++k)
    {
        const int n = lengths[k % 4];
        juce::AudioBuffer<float> stereo (2, n), l (1, n), r (1, n);
        stereo.copyFrom (0, 0, left.data() + start, n);
        stereo.copyFrom (1, 0, right.data() + start, n);
        l.copyFrom (0, 0, left.data() + start, n);
        r.copyFrom (0, 0, right.data() + start, n);
        both.process (stereo, weights);
        leftAlone.process (l, weights);
        rightAlone.process (r, weights);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (stereo.getSample (0, i), l.getSample (0, i)) << start + (size_t) i;
            ASSERT_EQ (stereo.getSample (1, i), r.getSample (0, i)) << start + (size_t) i;
            level += std::abs (stereo.getSample (0, i)) + std::abs (stereo.getSample (1, i));
        }
        start += (size_t) n;
    }
    EXPECT_GT (level / (double) start, 0.1); // harmonics came out
}

TEST (HarmonicGeneratorTest, blocksJoinWithoutSeams)
{
    // The same sine in 512- and in 128-sample blocks: the filters carry across block edges
    // sample by sample, so the outputs agree from the first sample on.
    const auto in = sineWave (300.0, 0.7f, 48 * blockSize);
    HarmonicGenerator a, b;
    a.setOrder (3);
    b.setOrder (3);
    auto big = generate (a, in, blockSize);
    auto small = generate (b, in, 128);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (big[i], small[i], 1e-6f) << i;
}

TEST (HarmonicGeneratorTest, shorterBlockResizesAndCarriesOn)
{
    HarmonicGenerator changed, steady;
    changed.setOrder (5);
    steady.setOrder (5);
    generate (changed, constant (0.5f, 20 * blockSize), blockSize);
    generate (steady, constant (0.5f, 20 * blockSize), blockSize);
    const int factor = HarmonicGenerator::getOversamplingFactor();
    EXPECT_EQ (changed.getOversampledLength(), factor * 512);

    const auto settled = generate (steady, constant (0.5f, blockSize), blockSize);
    const auto shorter = generate (changed, constant (0.5f, 256), 256);
    EXPECT_EQ (changed.getOversampledLength(), factor * 256);

    // The filters' state is per sample, not per block: a host's shorter block joins the
    // longer ones without a restart (a step from rest would click at every size change).
    const float level = settled[0];
    for (float v : settled)
        ASSERT_NEAR (v, level, 1e-4f);
    for (float v : shorter)
        ASSERT_NEAR (v, level, 1e-4f);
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
