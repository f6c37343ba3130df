/*
 * Runs sines through a pitch shifter and judges the result by its spectrum, its level and exact
 * sample comparison. make sets the shift and prepares the effect, render feeds it a mono signal in
 * blocks of chosen sizes, and analyse measures a stretch of the collected output. Spectral checks
 * start well into the output so that the onset does not count. The remaining cases pin down
 * latency, independence from block size, allocation-free processing and the parameter layout.
 */
#include "effects/dynamics_eq/Vocoder.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>

namespace vocoder_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    std::vector<float> sine (double hz, int n, float amp = 0.5f)
    {
        std::vector<float> s ((size_t) n);
        // The phase comes from the sample index in double precision, so no rounding error builds
        // up along the signal.
        for (int i = 0; i < n; ++i)
            s[(size_t) i] = amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        return s;
    }

    /** Runs the signal through in blocks of the given sizes (cycled); returns channel 0 and
        checks channel 1 equals it. */
    std::vector<float> render (Vocoder& v, const std::vector<float>& in, const std::vector<int>& sizes)
    {
        // sizes must not be empty and its entries must be positive: a zero would leave pos where
        // it is and the loop would never end.
        std::vector<float> out;
        juce::MidiBuffer midi;
        size_t pos = 0, k = 0;
        while (pos < in.size())
        {
            // The last block is cut to what remains, so the output is exactly as long as the
            // input.
            const int n = (int) juce::jmin ((size_t) sizes[k++ % sizes.size()], in.size() - pos);
            juce::AudioBuffer<float> b (2, n);
            for (int i = 0; i < n; ++i)
            {
                b.setSample (0, i, in[pos + (size_t) i]);
                // Channel 1 gets a constant unlike the signal, so equal outputs prove that its own
                // input plays no part in the result.
                b.setSample (1, i, 0.25f);
            }
            v.process (b, midi);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (b.getSample (0, i));
                EXPECT_EQ (b.getSample (1, i), b.getSample (0, i));
            }
            pos += (size_t) n;
        }
        return out;
    }

    struct Partials { double hz, levelDb, spurDb; };

    /** The strongest partial's frequency and level (against a sine of amplitude 1), and the
        strongest other one more than three bins away in dB against it, over 2^order
        samples from start (Hann window). */
    Partials analyse (const std::vector<float>& s, size_t start, int order)
    {
        // There is no bounds check, so s must hold at least start + n samples. With start 24000
        // and order 14 that is 40384 of the 48000 rendered.
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        // The transform works in place and needs room for 2n floats, though only the first n carry
        // input.
        std::vector<float> data (2 * (size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = s[start + (size_t) i] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * i / n));
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        // Bin 0 is left out of both searches, so a constant offset can be neither the peak nor the
        // spur.
        int best = 1;
        for (int i = 1; i < n / 2; ++i)
            if (data[(size_t) i] > data[(size_t) best])
                best = i;
        // A tiny floor keeps the logarithm finite when no other bin holds anything.
        float spur = 1.0e-12f;
        // A Hann window spreads a pure sine over its neighbouring bins. Skipping three on each
        // side keeps that spread from being counted as a spur.
        for (int i = 1; i < n / 2; ++i)
            if (std::abs (i - best) > 3)
                spur = juce::jmax (spur, data[(size_t) i]);
        // A sine of amplitude 1 peaks at n / 2, and the Hann window's mean of 0.5 halves that to
        // 0.25 n, the 0 dB reference. Amplitude 0.5 on a bin centre therefore reads about -6 dB.
        return { best * rate / n, 20.0 * std::log10 (data[(size_t) best] / (0.25 * n)),
                 20.0 * std::log10 (spur / data[(size_t) best]) };
    }

    /** Frequency of the strongest partial over 8192 samples from start. */
    double peakHz (const std::vector<float>& s, size_t start) { return analyse (s, start, 13).hz; }

    std::unique_ptr<Vocoder> make (float semis)
    {
        auto v = std::make_unique<Vocoder>();
        v->getPitchParam()->setRealValue (semis);
        v->prepare (rate, block);
        return v;
    }
}

class VocoderTest : public test::DataRootsTest {};

TEST_F (VocoderTest, shiftsTheStrongestPartialByTheRatio)
{
    struct Case { float semis; double hz; };
    // The ratio is 2^(semis / 12), so 12 doubles 1000 Hz, -12 halves it and 7 gives about 1498 Hz.
    const Case cases[] = { { 0.0f, 1000.0 }, { 12.0f, 2000.0 }, { -12.0f, 500.0 }, { 7.0f, 1000.0 * std::pow (2.0, 7.0 / 12.0) } };
    const auto in = sine (1000.0, 48000);
    // The tolerance is one bin of a 512-point transform, 93.75 Hz. peakHz itself resolves about
    // 5.9 Hz, so its own error hardly counts.
    const double bin = rate / 512.0;
    for (auto& c : cases)
    {
        auto v = make (c.semis);
        const auto out = render (*v, in, { block });
        EXPECT_NEAR (peakHz (out, 24000), c.hz, bin) << c.semis;
    }
}

TEST_F (VocoderTest, shiftedPartialsStayCleanAndKeepTheLevel)
{
    // A 1 kHz sine: whatever the shift, nothing else comes within 37 dB of the moved
    // partial, and it keeps the level the unshifted resynthesis has.
    const auto in = sine (1000.0, 48000);
    auto plain = make (0.0f);
    // The level is compared with an unshifted render rather than with the input, so any fixed gain
    // of the resynthesis cancels out.
    const double unshifted = analyse (render (*plain, in, { block }), 24000, 14).levelDb;
    for (float semis : { 12.0f, -12.0f, 7.0f, -5.0f, 0.5f })
    {
        auto v = make (semis);
        // Order 14 gives bins of about 2.9 Hz, so spurs as near as 12 Hz to the partial are still
        // counted.
        const auto shifted = analyse (render (*v, in, { block }), 24000, 14);
        EXPECT_LT (shifted.spurDb, -37.0) << semis;
        EXPECT_NEAR (shifted.levelDb, unshifted, 1.0) << semis;
    }
}

TEST_F (VocoderTest, noShiftKeepsTheLevelSteady)
{
    auto v = make (0.0f);
    const auto out = render (*v, sine (1000.0, 48000), { block });
    float lo = 1.0e9f, hi = 0.0f;
    // The first eight blocks, 4096 samples, are skipped as onset, and the integer division drops
    // the incomplete block at the end.
    for (size_t b = 8; b < out.size() / block; ++b)
    {
        double sum = 0.0;
        for (int i = 0; i < block; ++i)
            sum += (double) out[b * block + (size_t) i] * out[b * block + (size_t) i];
        const auto rms = (float) std::sqrt (sum / block);
        lo = juce::jmin (lo, rms);
        hi = juce::jmax (hi, rms);
    }
    // A silent output would be perfectly steady, so the level needs a lower bound as well.
    EXPECT_GT (lo, 0.01f);
    EXPECT_LT (20.0f * std::log10 (hi / lo), 0.5f);
    EXPECT_NEAR (peakHz (out, 24000), 1000.0, rate / 512.0);
}

TEST_F (VocoderTest, anyBlockSizesGiveThePreparedSizesOutputAfterTheLatency)
{
    auto in = sine (700.0, 20000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] += 0.2f * (float) std::sin (0.31 * (double) i); // a second partial
    auto prepared = make (5.0f);
    // One hop of latency: 128 is a quarter of the 512-point frame.
    EXPECT_EQ (prepared->getLatencySamples(), 128);
    EXPECT_EQ (prepared->getHopSize(), prepared->getFFTSize() / 4);
    const auto reference = render (*prepared, in, { block });

    auto v = make (5.0f);
    // The fixed seed makes the sizes repeatable. They run from 1 to 700, so blocks longer than the
    // prepared 512 can occur too.
    juce::Random r (7);
    std::vector<int> sizes;
    for (int k = 0; k < 64; ++k)
        sizes.push_back (1 + r.nextInt (700));
    const auto out = render (*v, in, sizes);
    ASSERT_EQ (out.size(), reference.size());
    // Exact equality, not a tolerance: frames must fall at the same sample positions however the
    // input is cut up.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], reference[i]) << i;

    // Nothing comes out before one hop: the first frame needs a whole hop of input.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (reference[(size_t) i], 0.0f);
}

TEST_F (VocoderTest, theSecondShiftIsSilentAndTheBlockPathNeverAllocates)
{
    auto a = make (-5.0f);
    auto b = make (-5.0f);
    b->getPitch2Param()->setRealValue (19.0f);
    const auto in = sine (440.0, 8192);
    // Both renders start from fresh instances with the same first shift, so the second shift is
    // the sole difference and must not alter a single sample.
    EXPECT_EQ (render (*a, in, { block }), render (*b, in, { block }));

    juce::AudioBuffer<float> buf (2, block);
    buf.clear();
    juce::MidiBuffer midi;
    // The probe starts after the buffers exist and after a has rendered, so their allocations are
    // not counted. Each block spans four hops, so whole frames are processed under it.
    test::AudioThreadProbe probe;
    for (int k = 0; k < 50; ++k)
        a->process (buf, midi);
    EXPECT_EQ (probe.allocations(), 0u);
    EXPECT_EQ (probe.locks(), 0u);
}

TEST_F (VocoderTest, parameterShapeAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (31));
    auto* v = dynamic_cast<Vocoder*> (made.get());
    // Stops here if the cast fails, as the lines below dereference v.
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->getName(), "Vocoder");
    ASSERT_EQ (v->getNumParams(), 3);
    // Comparing value objects shows that the list entry and the getter control the same underlying
    // value.
    EXPECT_EQ (v->getParam (0)->getValueObject(), v->getMixParam()->getValueObject());
    EXPECT_EQ (v->getParam (1)->getParamName(), "PitchShift");
    EXPECT_EQ (v->getParam (2)->getParamName(), "PitchShift2");
    EXPECT_FLOAT_EQ (v->getParam (1)->getDefaultValue(), 0.5f);
    EXPECT_EQ (v->getParam (1)->getUnits(), "semis");
    // 300 is not a power of two; the frame takes the next one up, 512, as 256 could not hold the
    // block.
    v->prepare (rate, 300);
    EXPECT_EQ (v->getFFTSize(), 512);
}

} // namespace vocoder_test
