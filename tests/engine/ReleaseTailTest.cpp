#include "engine/ReleaseTail.h"
#include "support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>

namespace release_tail_test
{

namespace
{
    /** A stereo ramp source: sample i holds i on the left and -i on the right. */
    juce::AudioBuffer<float> rampSource (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, (float) i);
            b.setSample (1, i, -(float) i);
        }
        return b;
    }

    juce::AudioBuffer<float> playOut (ReleaseTail& tail, int n)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        tail.mixInto (out);
        return out;
    }
}

TEST (ReleaseTail, FreshTailHoldsTenLengthsOfSilence)
{
    ReleaseTail tail;
    EXPECT_EQ (tail.getLength(), 2000);
    EXPECT_EQ (tail.getRingLength(), 20000);
    auto out = playOut (tail, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
}

TEST (ReleaseTail, FullLevelCaptureFallsLinearlyInDecibelsToSilence)
{
    ReleaseTail tail;
    tail.setLength (100);
    auto src = test::constantBuffer (2, 1000, 1.0f);
    tail.capture (10.0, src, 1.0f, 1.0f, 0);
    auto out = playOut (tail, 200);

    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 1.0f);
    for (int i : { 10, 50, 90 })
        EXPECT_NEAR (juce::Decibels::gainToDecibels (out.getSample (0, i)), -100.0f * (float) i / 100.0f, 1.0e-3f) << i;
    EXPECT_GT (out.getSample (0, 99), 0.0f);
    EXPECT_LT (out.getSample (0, 99), 1.2e-5f);
    EXPECT_EQ (out.getMagnitude (0, 100, 100), 0.0f);

    // Played out means consumed: the ring comes round empty.
    for (int k = 0; k < 5; ++k)
        playOut (tail, 200);
    EXPECT_EQ (playOut (tail, 200).getMagnitude (0, 200), 0.0f);
}

TEST (ReleaseTail, ReadsAtTheGivenRateAndStopsAtTheSourceEdges)
{
    struct Case { double position; float rate; int sourceLength; float expect0; float expect1; int lastNonZero; };
    // Reads start one step after position; samples whose read position leaves the
    // interior of the source are left silent.
    const Case cases[] = {
        { 100.0, 1.0f, 1000, 101.0f, 102.0f, 49 },
        { 100.0, 2.0f, 1000, 102.0f, 104.0f, 49 },
        { 100.0, -1.0f, 1000, 99.0f, 98.0f, 49 },
        { 100.5, 1.0f, 1000, 101.5f, 102.5f, 49 },
        { 980.0, 1.0f, 1000, 981.0f, 982.0f, 16 }, // only 20 remain; the last ones fall outside
        { 30.0, -1.0f, 1000, 29.0f, 28.0f, 27 },   // backwards to the start
    };
    for (const auto& c : cases)
    {
        ReleaseTail tail;
        tail.setLength (50);
        auto src = rampSource (c.sourceLength);
        tail.capture (c.position, src, 1.0f, c.rate, 0);
        auto out = playOut (tail, 60);
        const float g1 = std::pow (10.0f, -100.0f / 20.0f / (c.position >= 980.0 ? 20.0f : 50.0f));
        EXPECT_FLOAT_EQ (out.getSample (0, 0), c.expect0) << c.position << " rate " << c.rate;
        EXPECT_NEAR (out.getSample (0, 1), c.expect1 * g1, 1.0e-3f) << c.position << " rate " << c.rate;
        EXPECT_FLOAT_EQ (out.getSample (1, 0), -c.expect0);
        int last = -1;
        for (int i = 0; i < 60; ++i)
            if (out.getSample (0, i) != 0.0f)
                last = i;
        EXPECT_EQ (last, c.lastNonZero) << c.position << " rate " << c.rate;
    }
}

TEST (ReleaseTail, RefusesCapturesThatWouldBeInaudibleOrOutside)
{
    struct Case { double position; float gain; float rate; };
    const Case cases[] = { { -1.0, 1.0f, 1.0f }, { 1000.0, 1.0f, 1.0f }, { 10.0, 0.00005f, 1.0f }, { 10.0, 1.0f, 0.0005f } };
    for (const auto& c : cases)
    {
        ReleaseTail tail;
        tail.setLength (50);
        auto src = test::constantBuffer (2, 1000, 1.0f);
        tail.capture (c.position, src, c.gain, c.rate, 0);
        EXPECT_EQ (playOut (tail, 100).getMagnitude (0, 100), 0.0f) << c.position;
    }
}

TEST (ReleaseTail, LaterCaptureAtTheSameOffsetReplacesTheEarlierOne)
{
    ReleaseTail tail;
    tail.setLength (50);
    auto ones = test::constantBuffer (2, 1000, 1.0f);
    auto halves = test::constantBuffer (2, 1000, 0.5f);
    tail.capture (10.0, ones, 1.0f, 1.0f, 7);
    tail.capture (10.0, halves, 1.0f, 1.0f, 7);
    auto out = playOut (tail, 64);
    EXPECT_EQ (out.getSample (0, 6), 0.0f);
    EXPECT_FLOAT_EQ (out.getSample (0, 7), 0.5f);

    // A different offset overlaps rather than replaces.
    ReleaseTail overlap;
    overlap.setLength (50);
    overlap.capture (10.0, ones, 1.0f, 1.0f, 0);
    overlap.capture (10.0, halves, 1.0f, 1.0f, 60);
    auto o = playOut (overlap, 70);
    EXPECT_FLOAT_EQ (o.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (o.getSample (0, 60), 0.5f);
}

TEST (ReleaseTail, MixingWrapsAroundTheRingEnd)
{
    ReleaseTail tail;
    tail.setLength (10); // ring of 100
    auto src = test::constantBuffer (2, 1000, 1.0f);
    playOut (tail, 95); // read position now 95
    tail.capture (10.0, src, 1.0f, 1.0f, 0);
    auto out = playOut (tail, 12);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    for (int i = 1; i < 10; ++i)
        EXPECT_GT (out.getSample (0, i), 0.0f) << i; // indices 5..9 sit at the ring's start
    EXPECT_EQ (out.getSample (0, 10), 0.0f);
    // Consumed across the wrap as well.
    playOut (tail, 88);
    EXPECT_EQ (playOut (tail, 12).getMagnitude (0, 12), 0.0f);
}

TEST (ReleaseTail, CrossfadeFadesTheLiveSignalInOverOneLength)
{
    ReleaseTail tail;
    tail.setLength (100);
    auto src = test::constantBuffer (2, 1000, 0.0f); // silent tail: only the fade-in shows
    tail.capture (10.0, src, 1.0f, 1.0f, 0);

    juce::AudioBuffer<float> live (2, 300);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (live.getWritePointer (ch), 1.0f, 300);
    tail.crossfadeInto (juce::dsp::AudioBlock<float> (live));

    const float firstDb = -80.0f + 80.0f / 100.0f;
    EXPECT_NEAR (live.getSample (0, 0), std::pow (10.0f, firstDb / 20.0f), 1.0e-7f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (live.getSample (1, 49)), -80.0f + 80.0f * 50.0f / 100.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (live.getSample (0, 99), 1.0f);
    EXPECT_FLOAT_EQ (live.getSample (0, 299), 1.0f);
}

TEST (ReleaseTail, CrossfadeSumsTheTailWithTheFadingInSignal)
{
    ReleaseTail tail;
    tail.setLength (100);
    auto src = test::constantBuffer (2, 1000, 1.0f);
    tail.capture (10.0, src, 1.0f, 1.0f, 20);

    juce::AudioBuffer<float> live (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (live.getWritePointer (ch), 1.0f, 256);
    juce::dsp::AudioBlock<float> block (live);
    tail.crossfadeInto (block.getSubBlock (0, 128));
    tail.crossfadeInto (block.getSubBlock (128, 128));

    // Before the offset only the fade-in; at it the tail starts at full level.
    EXPECT_LT (live.getSample (0, 19), 0.01f);
    EXPECT_GT (live.getSample (0, 20), 1.0f);
    EXPECT_FLOAT_EQ (live.getSample (0, 200), 1.0f);
    // Consumed: a second pass adds nothing.
    juce::AudioBuffer<float> again (2, 1000);
    again.clear();
    tail.mixInto (again);
    EXPECT_EQ (again.getMagnitude (0, 1000), 0.0f);
}

TEST (ReleaseTail, CapturesBeyondOneTurnOfTheRingStillPlay)
{
    // The ring plays only what it may hold; a capture whose offset falls outside one turn
    // (behind the read position, or past the ring's end) lands where its index wraps to.
    for (const int offset : { -20, 95, 130 })
    {
        ReleaseTail tail;
        tail.setLength (10); // ring of 100
        auto src = test::constantBuffer (2, 1000, 1.0f);
        playOut (tail, 40);
        tail.capture (10.0, src, 1.0f, 1.0f, offset);
        const int expectedAt = ((offset % 100) + 100) % 100;
        auto out = playOut (tail, 100);
        EXPECT_FLOAT_EQ (out.getSample (0, expectedAt), 1.0f) << offset;
        EXPECT_FLOAT_EQ (out.getSample (1, (expectedAt + 5) % 100), out.getSample (0, (expectedAt + 5) % 100)) << offset;
        EXPECT_GT (out.getSample (0, (expectedAt + 5) % 100), 0.0f) << offset;
        EXPECT_EQ (playOut (tail, 100).getMagnitude (0, 100), 0.0f) << offset;
    }

    // Pending audio inside a block that also ends a fade-in is still added.
    ReleaseTail tail;
    tail.setLength (10);
    auto src = test::constantBuffer (2, 1000, 1.0f);
    tail.capture (10.0, src, 1.0f, 1.0f, 0);
    juce::AudioBuffer<float> live (2, 64);
    live.clear();
    tail.crossfadeInto (juce::dsp::AudioBlock<float> (live));
    tail.capture (10.0, src, 1.0f, 1.0f, 30);
    live.clear();
    tail.crossfadeInto (juce::dsp::AudioBlock<float> (live));
    EXPECT_FLOAT_EQ (live.getSample (0, 30), 1.0f);
    EXPECT_EQ (live.getSample (0, 45), 0.0f);
}

} // namespace release_tail_test
