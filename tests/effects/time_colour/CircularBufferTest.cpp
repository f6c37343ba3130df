/*
 * Checks the ring copy functions against a plain model that wraps and scales one sample at a time.
 * Numbered buffers make a misplaced sample visible, and a shared table of start indices and
 * lengths drives both directions, into the ring and out of it, replacing and adding. Two further
 * tests look at the gain ramp across wraps, unequal channel counts and a ring of length zero.
 */
#include "effects/time_colour/CircularBuffer.h"
#include <gtest/gtest.h>
#include <cmath>

namespace circular_buffer_test
{

namespace
{
    constexpr int ringLength = 100;

    // A sample's value tells its channel and position: with base 0.5, channel 1 at index 7 holds
    // 10007.5, so a swapped channel or a shifted copy shows up as a wrong number.
    juce::AudioBuffer<float> numbered (int channels, int n, float base)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, base + (float) (ch * 10000 + i));
        return b;
    }

    // The remainder keeps the sign of i in C++, so it is lifted by one ring and reduced again:
    // -1234 gives -34, then 66, while 130 gives 30, then 130, then 30.
    int wrapped (long long i) { return (int) (((i % ringLength) + ringLength) % ringLength); }

    // The ramp divides by n, so the last sample stops one step short of g1 and a following block
    // can start at g1 without repeating a gain. For n = 200 from 1 to 0, the last gain is 0.005.
    float rampAt (int i, int n, float g0, float g1) { return g0 + (g1 - g0) * (float) i / (float) n; }

    struct IndexCase
    {
        int index;
        int length;
    };

    // Index 0, near the end, beyond the end, negative, a source two and a half rings long.
    const IndexCase indexCases[] = { { 0, 30 }, { ringLength - 10, 30 }, { ringLength + 3, 30 }, { -1, 30 },
                                     { 7, 250 }, { -1234, 250 }, { 0, ringLength } };
}

TEST (CircularBufferTest, writeAndAddIntoTheRingGiveExactSamplesWithOneContinuousRamp)
{
    for (auto c : indexCases)
    {
        for (bool add : { false, true })
        {
            auto ring = numbered (2, ringLength, 0.5f);
            auto expected = ring;
            auto source = numbered (2, c.length, 1000.0f);
            const float g0 = 0.2f, g1 = 1.3f;

            // The source has to be walked in time order, because one longer than the ring lands on
            // the same place more than once. With index 7 and length 250, place 7 receives samples
            // 0, 100 and 200: writing keeps the last, adding sums the three.
            for (int i = 0; i < c.length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto v = source.getSample (ch, i) * rampAt (i, c.length, g0, g1);
                    const int p = wrapped ((long long) c.index + i);
                    expected.setSample (ch, p, add ? expected.getSample (ch, p) + v : v);
                }

            if (add)
                addCircular (ring, c.index, source, g0, g1);
            else
                writeCircular (ring, c.index, source, g0, g1);

            for (int ch = 0; ch < 2; ++ch)
                for (int p = 0; p < ringLength; ++p)
                    ASSERT_NEAR (ring.getSample (ch, p), expected.getSample (ch, p), 1e-4f * std::abs (expected.getSample (ch, p)) + 1e-5f)
                        << "index " << c.index << " length " << c.length << " add " << add << " ch " << ch << " p " << p;
        }
    }
}

TEST (CircularBufferTest, readAndAddFromTheRingGiveExactSamplesWithOneContinuousRamp)
{
    for (auto c : indexCases)
    {
        for (bool add : { false, true })
        {
            auto ring = numbered (2, ringLength, 0.25f);
            auto dest = numbered (2, c.length, 5000.0f);
            auto expected = dest;
            const float g0 = 1.0f, g1 = 0.0f;
            for (int i = 0; i < c.length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    // A long read repeats ring samples under different gains: for length 250,
                    // outputs 0, 100 and 200 share one ring sample at gains 1.0, 0.6 and 0.2.
                    const auto v = ring.getSample (ch, wrapped ((long long) c.index + i)) * rampAt (i, c.length, g0, g1);
                    expected.setSample (ch, i, add ? expected.getSample (ch, i) + v : v);
                }

            if (add)
                addFromCircular (dest, ring, c.index, g0, g1);
            else
                readCircular (dest, ring, c.index, g0, g1);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.length; ++i)
                    ASSERT_NEAR (dest.getSample (ch, i), expected.getSample (ch, i), 1e-4f * std::abs (expected.getSample (ch, i)) + 1e-5f)
                        << "index " << c.index << " length " << c.length << " add " << add << " ch " << ch << " i " << i;
        }
    }
}

TEST (CircularBufferTest, rampStaysSmoothAcrossEveryWrap)
{
    // A constant through a falling ramp, read across two wraps: no step larger than the slope.
    juce::AudioBuffer<float> ring (1, 64);
    for (int i = 0; i < 64; ++i)
        ring.setSample (0, i, 1.0f);
    juce::AudioBuffer<float> out (1, 200);
    // The first wrap comes at output sample 14, since 50 + 14 = 64. A ramp restarted there would
    // break the constant step of 0.005.
    readCircular (out, ring, 50, 1.0f, 0.0f);
    for (int i = 1; i < 200; ++i)
        EXPECT_NEAR (out.getSample (0, i - 1) - out.getSample (0, i), 1.0f / 200.0f, 1e-5f) << i;
}

TEST (CircularBufferTest, usesTheSmallerChannelCountAndIgnoresAnEmptyRing)
{
    juce::AudioBuffer<float> ring (2, 16);
    ring.clear();
    juce::AudioBuffer<float> mono (1, 8);
    for (int i = 0; i < 8; ++i)
        mono.setSample (0, i, 1.0f);
    // Eight samples from index 12 fill places 12 to 15 and 0 to 3, so place 4 and the whole second
    // channel must stay at zero.
    writeCircular (ring, 12, mono, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (ring.getSample (0, 15), 1.0f);
    EXPECT_FLOAT_EQ (ring.getSample (0, 3), 1.0f);
    EXPECT_FLOAT_EQ (ring.getSample (0, 4), 0.0f);
    EXPECT_FLOAT_EQ (ring.getMagnitude (1, 0, 16), 0.0f);

    juce::AudioBuffer<float> empty (2, 0);
    writeCircular (empty, 3, mono, 1.0f, 1.0f);
    addCircular (empty, -3, mono, 1.0f, 1.0f);
    // Reading from a ring of length zero must leave the destination as it was, so mono still holds
    // its ones afterwards.
    readCircular (mono, empty, 0, 1.0f, 1.0f);
    addFromCircular (mono, empty, 5, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (mono.getSample (0, 7), 1.0f);

    EXPECT_EQ (wrapIndex (-1, 10), 9);
    // An exact negative multiple has to give 0, not the ring length, which would be one past the
    // end.
    EXPECT_EQ (wrapIndex (-20, 10), 0);
    EXPECT_EQ (wrapIndex (23, 10), 3);
    EXPECT_EQ (wrapIndex (5, 0), 0);
}

} // namespace circular_buffer_test
