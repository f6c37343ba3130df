#include "engine/VarispeedReader.h"
#include <gtest/gtest.h>
#include <vector>

namespace varispeed_reader_precise_test
{

// A two-second ring of its own sample indices less 90000: the value read is the position
// read at, with small values where the test reads.
TEST (VarispeedReaderPrecise, aLongRingIsSteppedByFractionsOfASampleWithoutDrift)
{
    const int L = 96000;
    juce::AudioBuffer<float> ring (2, L);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < L; ++i)
            ring.setSample (ch, i, (float) (i - 90000));

    VarispeedReader r;
    r.prepare (48000);
    const int n = 2048;
    std::vector<float> speeds ((size_t) n, 1.0f);
    juce::AudioBuffer<float> out (2, n);
    r.readCircularPrecise (ring, out, speeds.data(), 1000.0, n); // fade in fully
    ASSERT_FLOAT_EQ (r.getFadeGain(), 1.0f);

    // A step of 1.001 from near the end of the ring: the float read's own accumulation
    // rounds each step to 1/128 sample there; this one lands on every position.
    std::fill (speeds.begin(), speeds.end(), 1.001f);
    const double start = 90000.25;
    const auto end = r.readCircularPrecise (ring, out, speeds.data(), start, n);
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
    {
        auto expected = start + k * (double) 1.001f;
        if (expected >= L)
            expected -= L;
        const auto wrapsBetween = expected + 1.0 >= L;
        if (! wrapsBetween)
            worst = std::max (worst, std::abs (out.getSample (1, k) + 90000.0 - expected));
    }
    EXPECT_LT (worst, 0.002);
    EXPECT_NEAR (end, start + n * (double) 1.001f, 1e-6);
    EXPECT_TRUE (r.getJumps().isEmpty());

    // Jumps are listed and restart the fade, as in the float read.
    speeds[100] = -500.0f;
    r.readCircularPrecise (ring, out, speeds.data(), 91000.0, n);
    ASSERT_EQ (r.getJumps().size(), 1);
    EXPECT_EQ (r.getJumps()[0], 100);
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_NEAR (out.getSample (0, 102), 0.002f * (1000.0f + 1.001f * 101.0f - 500.0f), 1e-4f);
}

} // namespace varispeed_reader_precise_test
