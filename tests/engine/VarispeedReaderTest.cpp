/*
 * Checks a variable-speed reader in its wrapping, filtered and whole-buffer forms. Many tests feed
 * it a ramp whose value is its own index, so an output sample is the position it was read from;
 * others feed a constant, so the output is the gain applied. Circular reads start faded out, so
 * those tests first run 2000 samples at speed 1 on the same reader before measuring. Where plain
 * interpolation is measured, filtering is switched off; the band-limit tests leave that setting
 * alone and judge level, spectrum and timing.
 */
#include "engine/VarispeedReader.h"
#include "support/TestSignals.h"
#include "support/TestSpectra.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace varispeed_reader_test
{

namespace
{
    juce::AudioBuffer<float> ramp (int n, float scale = 1.0f)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, scale * (float) i);
        return b;
    }

}

TEST (VarispeedReader, ReadCircularInterpolatesWrapsAndReportsMeanSpeed)
{
    auto src = ramp (100);
    VarispeedReader r;
    r.prepare (48000);
    juce::AudioBuffer<float> out (2, 2000);
    std::vector<float> speeds (2000, 1.0f);
    r.readCircular (src, out, speeds.data(), 0.0f, 2000); // fade in fully
    ASSERT_FLOAT_EQ (r.getFadeGain(), 1.0f);

    // Half-speed steps from 98.5 visit 98.5, 99.0, 99.5 and 100, which wraps to 0 in the
    // 100-sample ring. At 99.5 the two neighbours are 99 and 0, so the blend is 49.5.
    std::vector<float> s (4, 0.5f);
    juce::AudioBuffer<float> o (2, 4);
    r.readCircular (src, o, s.data(), 98.5f, 4);
    EXPECT_FLOAT_EQ (o.getSample (0, 0), 98.5f);
    EXPECT_FLOAT_EQ (o.getSample (1, 1), 99.0f);
    EXPECT_FLOAT_EQ (o.getSample (0, 2), 99.0f * 0.5f); // between 99 and 0: wrapped
    EXPECT_FLOAT_EQ (o.getSample (0, 3), 0.0f);
    EXPECT_FLOAT_EQ (r.getRatio(), 0.5f);
}

TEST (VarispeedReader, ReadCircularJumpSilencesAndFadesIn)
{
    auto src = test::constantBuffer (2, 4096, 1.0f);
    VarispeedReader r;
    r.prepare (48000);
    juce::AudioBuffer<float> out (2, 2000);
    std::vector<float> speeds (2000, 1.0f);
    r.readCircular (src, out, speeds.data(), 0.0f, 2000);

    // One step of 65 samples among steps of 1 counts as a jump. With a source of all ones the
    // output is the fade gain itself: 0 at sample 10, then up by 0.001 a sample, so 0.5 at 510,
    // 0.999 at 1009 and full at 1010.
    speeds[10] = 65.0f;
    r.readCircular (src, out, speeds.data(), 0.0f, 2000);
    ASSERT_EQ (r.getJumps().size(), 1);
    EXPECT_EQ (r.getJumps()[0], 10);
    EXPECT_FLOAT_EQ (out.getSample (0, 9), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.0f);
    EXPECT_NEAR (out.getSample (0, 510), 0.5f, 1.0e-3f);
    EXPECT_LT (out.getSample (1, 1009), 1.0f);
    EXPECT_NEAR (out.getSample (1, 1010), 1.0f, 1.0e-3f);
}

TEST (VarispeedReader, FilteredSlowReadAddsNothingPastTheEnd)
{
    auto src = ramp (10);
    VarispeedReader r;
    r.prepare (48000);
    r.setFiltering (false);
    // The destination starts at 100 because this read adds to what is there: position 7.5 gives
    // 107.5, and an untouched sample stays at 100. The positions are 7.5, 8, 8.5, 9, 9.5 and 10,
    // and the returned end still counts all six steps: 7.5 + 6 x 0.5 = 10.5.
    auto out = test::constantBuffer (2, 6, 100.0f);
    std::vector<float> s (6, 0.5f);
    const auto end = r.readCircularFiltered (src, out, s.data(), 6, 7.5f);
    EXPECT_FLOAT_EQ (end, 10.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 107.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 2), 108.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 109.0f); // 9.0: far index is 9 itself
    EXPECT_FLOAT_EQ (out.getSample (0, 4), 100.0f); // far index 10 lies past the end
    EXPECT_FLOAT_EQ (out.getSample (1, 5), 100.0f);
}

TEST (VarispeedReader, FilteredFastReadHoldsTheLastPairAtTheEnd)
{
    auto src = ramp (10);
    VarispeedReader r;
    r.prepare (48000);
    r.setFiltering (false);
    juce::AudioBuffer<float> out (2, 8);
    out.clear();
    // Steps of 2 visit 0, 2, 4, 6 and 8, then would reach 10, beyond the last index 9. Unlike the
    // slow read, samples 5 to 7 are still written.
    std::vector<float> s (8, 2.0f);
    r.readCircularFiltered (src, out, s.data(), 8, 0.0f);
    EXPECT_GT (r.getRatio(), 1.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 2), 4.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 4), 8.0f);
    // Past the end the walk stops at the last sample and keeps it.
    EXPECT_FLOAT_EQ (out.getSample (0, 5), 9.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 7), 9.0f);
}

TEST (VarispeedReader, AntiAliasDesignFollowsSpeedWithoutRedesigningForSmallMoves)
{
    VarispeedReader r;
    r.prepare (48000);
    auto src = test::constantBuffer (2, 4096, 0.0f);
    juce::AudioBuffer<float> out (2, 4);
    // The ratio used for the last filter design is the evidence. A move from 1.5 to 1.503 keeps
    // the old design, while 1.51, 0.01 away from it, brings a new one.
    std::vector<float> s (4, 1.5f);
    r.readCircularFiltered (src, out, s.data(), 4, 0.0f);
    EXPECT_FLOAT_EQ (r.getLastDesignRatio(), 1.5f);
    std::fill (s.begin(), s.end(), 1.503f);
    r.readCircularFiltered (src, out, s.data(), 4, 0.0f);
    EXPECT_FLOAT_EQ (r.getLastDesignRatio(), 1.5f);
    std::fill (s.begin(), s.end(), 1.51f);
    r.readCircularFiltered (src, out, s.data(), 4, 0.0f);
    EXPECT_FLOAT_EQ (r.getLastDesignRatio(), 1.51f);
}

TEST (VarispeedReader, ResampleBufferRatesAndBandLimit)
{
    // The expected rate is (from - 1) / to: 1000 / 500 = 2 and 499 / 1000 = 0.499. The last output
    // then reads at or before the last source sample, 499 x 2 = 998 in the first case.
    struct Case { int from, to; float rate; };
    for (const auto c : { Case { 1001, 500, 2.0f }, Case { 500, 1000, 0.499f } })
    {
        // Alternating signal, at the source's Nyquist frequency: a band-limited conversion
        // removes it whichever way it goes, and the source stays as it was.
        juce::AudioBuffer<float> src (2, c.from);
        for (int i = 0; i < c.from; ++i)
            for (int ch = 0; ch < 2; ++ch)
                src.setSample (ch, i, (i % 2) ? 1.0f : -1.0f);
        juce::AudioBuffer<float> original (src);

        VarispeedReader r;
        r.prepare (48000);
        juce::AudioBuffer<float> dst (2, c.to);
        dst.clear();
        r.resampleBuffer (src, dst);
        EXPECT_FLOAT_EQ (r.getRatio(), c.rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (0, std::memcmp (src.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * (size_t) c.from));
            // Only the middle half is measured, which leaves out the filter's settling at both
            // ends.
            EXPECT_LT (dst.getRMSLevel (ch, c.to / 4, c.to / 2), 1.0e-3f) << c.from << " channel " << ch;
        }

        // Unfiltered, the conversion is plain linear interpolation at r.
        auto rampSrc = ramp (c.from);
        VarispeedReader plain;
        plain.setFiltering (false);
        juce::AudioBuffer<float> out (2, c.to);
        plain.resampleBuffer (rampSrc, out);
        EXPECT_NEAR (out.getSample (1, 123), 123.0f * c.rate, 1.0e-3f);
        EXPECT_NEAR (out.getSample (0, c.to - 1), (float) (c.to - 1) * c.rate, 1.0e-2f);
    }
}

namespace
{
    juce::AudioBuffer<float> sineBuffer (double hz, double rate, int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return b;
    }
}

TEST (VarispeedReader, ClipConversionsKeepThePassbandFlatAndAliasesDown)
{
    // Both whole-buffer conversions at the rates clips and previews meet, one second each.
    struct Case { double from, to; bool lagrange; };
    const Case cases[] = { { 48000.0, 44100.0, false }, { 44100.0, 48000.0, false },
                           { 48000.0, 44100.0, true }, { 44100.0, 48000.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + (c.lagrange ? " Lagrange" : " linear"));
        const int S = (int) c.from;
        // Rounded up, so a fractional length would keep its last partial sample; at these rates
        // the result is exact, 44100 or 48000.
        const int D = (int) std::ceil (c.to * S / c.from);
        auto convert = [&] (double hz)
        {
            auto src = sineBuffer (hz, c.from, S);
            juce::AudioBuffer<float> dst (2, D);
            VarispeedReader r;
            r.prepare ((int) c.to);
            c.lagrange ? r.resampleBufferLagrange (src, dst) : r.resampleBuffer (src, dst);
            return dst;
        };

        // A 15 kHz tone: everything else (images folded back, aliases) 90 dB down.
        const auto high = convert (15000.0);
        EXPECT_LT (test::spuriousDb (high.getReadPointer (0), D, c.to, 15000.0), -90.0);

        // Flat within 0.1 dB up to 18 kHz, and in time: output j is the source at j x r, so
        // it stays within 0.1 dB of the ideal sine sample by sample.
        for (double hz : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
        {
            const auto out = convert (hz);
            const int from = D / 4, count = D / 2;
            // The two conversions step differently: Lagrange by S / D, linear by (S - 1) / D.
            // Three quarters through the output the positions differ by 0.75 source samples, over
            // a quarter of a cycle at 18 kHz, so the wrong step would fail here.
            const double r = c.lagrange ? (double) S / D : (double) (S - 1) / D;
            double err = 0.0;
            for (int j = from; j < from + count; ++j)
                err = juce::jmax (err, std::abs (out.getSample (1, j) - 0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * j * r / c.from)));
            // 0.1 dB is a factor of about 1.0116, so on a sine of amplitude 0.5 the limit is about
            // 0.0058.
            EXPECT_LT (err, 0.5 * (std::pow (10.0, 0.1 / 20.0) - 1.0)) << hz << " Hz";
        }
    }
}

TEST (VarispeedReader, ResampleBufferLagrangeFillsTheDestination)
{
    auto src = ramp (1000);
    VarispeedReader r;
    r.setFiltering (false);
    juce::AudioBuffer<float> dst (2, 4000);
    dst.clear();
    r.resampleBufferLagrange (src, dst);
    // The whole length counts here, 1000 / 4000, not 999 / 4000 as in resampleBuffer.
    EXPECT_FLOAT_EQ (r.getRatio(), 0.25f);
    // A ramp survives Lagrange interpolation, delayed by the interpolator's latency.
    const auto slope = dst.getSample (0, 2001) - dst.getSample (0, 2000);
    // The difference of two neighbouring outputs cancels the latency. Output 3900 would ideally
    // read 975, so a limit of 900 allows for the delay and still shows that the far end was
    // filled.
    EXPECT_NEAR (slope, 0.25f, 1.0e-3f);
    EXPECT_GT (dst.getSample (1, 3900), 900.0f);
}

} // namespace varispeed_reader_test
