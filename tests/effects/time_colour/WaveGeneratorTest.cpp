/*
 * Checks a WaveGenerator's tables, mod values and rendered blocks against figures worked out by
 * hand. Tables are rendered in the background and counted as they are published, so a test notes
 * the count, makes its change, then waits for a higher count with nothing pending before it reads.
 * Construction and setWaveType start a render by themselves, while a direct write to useBlep is
 * followed by renderNow. The state test reads parameters alone and needs no wait.
 */
#include "effects/time_colour/WaveGenerator.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <vector>

namespace wave_generator_test
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Waits for a table published after `before` with no render left to run. */
    bool waitForTable (WaveGenerator& g, int before)
    {
        // Both halves matter: a higher count alone may come from a render begun with older
        // settings, and an idle generator alone may not have published anything new.
        return test::pumpUntil ([&] { return g.getPublishCount() > before && ! g.isRenderPending(); });
    }

    bool renderNow (WaveGenerator& g)
    {
        // Read the count before asking: a quick render could otherwise be counted already, and the
        // wait for a higher number would time out.
        const auto before = g.getPublishCount();
        g.requestRender();
        return waitForTable (g, before);
    }

    // The sign is dropped, so 1 and -1 both give 0 dB. Zero gives minus infinity, so silent
    // channels are tested by magnitude instead.
    float levelDb (float x) { return 20.0f * std::log10 (std::abs (x)); }
}

TEST (WaveGenerator, ReadsZeroUntilItsFirstTableIsPublished)
{
    int readBeforePublish = 0;
    // The background render may win the race against the first read, so twenty fresh generators
    // are tried and the last check asks that at least one was read in time.
    for (int n = 0; n < 20; ++n)
    {
        WaveGenerator g;
        // The value is read before the count. If the count is still 0 afterwards, no table can
        // have been published when the value was taken; the other order would leave a gap.
        const auto v = g.getTableValue (1.0f);
        if (g.getPublishCount() == 0)
        {
            ++readBeforePublish;
            EXPECT_EQ (v, 0.0f);
        }
        ASSERT_TRUE (waitForTable (g, 0));
        // Default square, away from the eased edges.
        EXPECT_NEAR (g.getTableValue (1.5f), 1.0f, 1.0e-3f);
        EXPECT_NEAR (g.getTableValue (4.5f), -1.0f, 1.0e-3f);
    }
    EXPECT_GT (readBeforePublish, 0);
}

TEST (WaveGenerator, SquareWithoutBandLimitingIsExactlyPlusMinusOne)
{
    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    g.useBlep = false;
    ASSERT_TRUE (renderNow (g));

    const auto shape = g.getShapeTable (4);
    const auto table = g.getTable();
    ASSERT_EQ (shape.size(), WaveGenerator::tableLength);
    for (int i = 0; i < WaveGenerator::tableLength; ++i)
    {
        // The first low sample is at tableLength / 2 and the last high one just before it.
        const auto expected = i < WaveGenerator::tableLength / 2 ? 1.0f : -1.0f;
        ASSERT_EQ (shape[i], expected) << i;
        // The published copy is read at float phases, which blur the samples at the edges.
        const auto half = WaveGenerator::tableLength / 2;
        if (std::abs (i - half) > 1 && i > 0 && i < WaveGenerator::tableLength - 1)
            ASSERT_EQ (table[i], expected) << i;
    }

    // With band-limiting the samples just after the jump ease towards -1.
    g.useBlep = true;
    // The first sample after the jump must be pulled above -0.99, while the one a quarter of the
    // way in, mid-plateau, stays at 1.
    ASSERT_TRUE (renderNow (g));
    const auto eased = g.getShapeTable (4);
    EXPECT_GT (eased[WaveGenerator::tableLength / 2], -0.99f);
    EXPECT_NEAR (eased[WaveGenerator::tableLength / 4], 1.0f, 1.0e-3f);
}

TEST (WaveGenerator, ModValueSpansFollowOffsetAndVolume)
{
    struct Case { float offset, volume, low, high; };
    // The rows fit volume * (wave + offset) / 2 for a wave spanning -1 to 1. Offset 1 with volume
    // 0.5 gives 0.5 * 0 / 2 = 0 and 0.5 * 2 / 2 = 0.5.
    const Case cases[] = { { 0.0f, 1.0f, -0.5f, 0.5f },
                           { 1.0f, 1.0f, 0.0f, 1.0f },
                           { 0.0f, 0.5f, -0.25f, 0.25f },
                           { 1.0f, 0.5f, 0.0f, 0.5f } };

    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    const auto before = g.getPublishCount();
    g.setWaveType (0);
    ASSERT_TRUE (waitForTable (g, before));

    for (const auto& c : cases)
    {
        g.offset = c.offset;
        g.volume = c.volume;
        float lo = 10.0f, hi = -10.0f;
        for (int i = 0; i < 4096; ++i)
        {
            // Setting the phase before each read pins it, whatever the read does to it. Steps 1024
            // and 3072 land on the sine's two peaks.
            g.setPhase ((float) (twoPi * i / 4096.0));
            const auto v = g.getNextModValue();
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
        }
        EXPECT_NEAR (lo, c.low, 2.0e-3f) << c.offset << " " << c.volume;
        EXPECT_NEAR (hi, c.high, 2.0e-3f) << c.offset << " " << c.volume;
    }
}

TEST (WaveGenerator, PanLawLevelsPerChannel)
{
    struct Case { float pan; float leftDb, rightDb; bool rightSilent; };
    // The louder side gets 6 - 3 / 0.99, about 2.97 dB. Pan -1 expects the same as 0.01, because
    // it is clamped to that. A silent channel has no finite level, so its decibel figure is not
    // compared.
    const Case cases[] = { { 0.01f, 6.0f - 3.0f / 0.99f, 0.0f, true },
                           { 0.5f, 0.0f, 0.0f, false },
                           { 0.99f, 0.0f, 6.0f - 3.0f / 0.99f, false },
                           { -1.0f, 6.0f - 3.0f / 0.99f, 0.0f, true } };

    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    g.useBlep = false;
    ASSERT_TRUE (renderNow (g));

    for (const auto& c : cases)
    {
        g.pan = c.pan;
        // Each block moves the phase on by 16 * 0.1 = 1.6, so without this reset later cases would
        // run out of the square's high half.
        g.setPhase (0.0f);
        // A new AudioBuffer's samples are undefined, so the exact zeros of a silent channel have
        // to be written by renderBlock.
        juce::AudioBuffer<float> buffer (2, 16);
        g.renderBlock (buffer);
        // Square at +1 for the first 16 samples (increment 0.1, angle below pi).
        if (! (c.pan > 0.9f))
            EXPECT_NEAR (levelDb (buffer.getSample (0, 8)), c.leftDb, 0.01f) << c.pan;
        if (c.rightSilent)
            EXPECT_EQ (buffer.getMagnitude (1, 0, 16), 0.0f) << c.pan;
        else
            EXPECT_NEAR (levelDb (buffer.getSample (1, 8)), c.rightDb, 0.01f) << c.pan;
        // The clamp stays local to the block.
        EXPECT_EQ (g.pan.load(), c.pan);
    }
    EXPECT_NEAR (6.0f - 3.0f / 0.99f, 2.97f, 0.005f);
}

TEST (WaveGenerator, StereoInvertsTheSecondChannel)
{
    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    g.stereo = true;
    juce::AudioBuffer<float> buffer (2, 64);
    g.renderBlock (buffer);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (1, i), -buffer.getSample (0, i)) << i;
    // Two silent channels would also pass the inversion check, so the block must be shown to carry
    // signal.
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.9f);
}

TEST (WaveGenerator, EmptyStateSetsDefaultsAndKeepsLevels)
{
    WaveGenerator g;
    g.setWaveType (2);
    g.setMasterPitch (5.0f);
    g.setToneOffset (7.0f);
    g.setBlepOvertoneDepth (100.0f);
    g.volume = 0.3f;
    g.pan = 0.2f;
    g.setSkew (0.4f);
    g.stereo = true;
    g.hardSync = false;

    g.setState (juce::ValueTree ("Empty"));
    // An empty tree selects type 0, not the square that a new generator starts with.
    EXPECT_EQ (g.getWaveType(), 0);
    EXPECT_FLOAT_EQ (g.getMasterFactor(), 1.0f);
    EXPECT_FLOAT_EQ (g.getBlepOvertoneDepth(), 64.0f);
    EXPECT_NEAR (g.getToneOffset(), 0.0f, 1.0e-4f);
    EXPECT_FALSE (g.stereo.load());
    EXPECT_TRUE (g.hardSync.load());
    EXPECT_FLOAT_EQ (g.volume.load(), 0.3f);
    EXPECT_FLOAT_EQ (g.pan.load(), 0.2f);
    EXPECT_FLOAT_EQ (g.getSkew(), 0.4f);

    // A saved state comes back as it was written.
    juce::ValueTree saved ("Saved");
    g.setToneOffset (12.0f);
    g.getState (saved);
    WaveGenerator other;
    other.setState (saved);
    EXPECT_NEAR (other.getToneOffset(), 12.0f, 1.0e-3f);
    EXPECT_EQ (other.getWaveType(), 0);
}

TEST (WaveGenerator, ToneOffsetSurvivesMasterPitchAndPacksCycles)
{
    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    g.setWaveType (0);
    g.setToneOffset (12.0f);
    g.setMasterPitch (5.0f);
    // Semitones add up: 12 + 5 = 17 gives 2^(17/12), about 2.67, and the master alone 2^(5/12),
    // about 1.33. The reported offset stays 12 because the master's share is left out.
    EXPECT_NEAR (g.getToneFactor(), std::pow (2.0f, 17.0f / 12.0f), 1.0e-4f);
    EXPECT_NEAR (g.getMasterFactor(), std::pow (2.0f, 5.0f / 12.0f), 1.0e-5f);
    EXPECT_NEAR (g.getToneOffset(), 12.0f, 1.0e-3f);

    g.setIncrement (0.01f);
    EXPECT_NEAR (g.getToneIncrement(), 0.01f * std::pow (2.0f, 17.0f / 12.0f), 1.0e-6f);
    EXPECT_NEAR (g.getBaseIncrement(), 0.01f * std::pow (2.0f, 5.0f / 12.0f), 1.0e-6f);
    // The tone increment is about 0.0267, so a cycle lasts about 235.4 samples.
    EXPECT_NEAR (g.getCycleLength(), (float) twoPi / g.getToneIncrement(), 1.0e-2f);

    ASSERT_TRUE (renderNow (g));
    // Two sine cycles in the table: four sign changes round the loop.
    const auto table = g.getShapeTable (0);
    int crossings = 0;
    for (int i = 0; i < table.size(); ++i)
    {
        // The index wraps so that a sign change at the loop's seam counts too. Zero counts as
        // positive, so a sample exactly on it is not counted twice.
        const auto a = table[i], b = table[(i + 1) % table.size()];
        if ((a < 0.0f) != (b < 0.0f))
            ++crossings;
    }
    EXPECT_EQ (crossings, 4);
}

TEST (WaveGenerator, SkewChangedDuringARenderShowsInTheNextTable)
{
    WaveGenerator g;
    ASSERT_TRUE (waitForTable (g, 0));
    g.setWaveType (0);

    const float skews[] = { 0.1f, 0.7f, -0.3f, 0.5f, 0.0f, 0.45f };
    for (int round = 0; round < 10; ++round)
    {
        const auto before = g.getPublishCount();
        for (auto s : skews)
        {
            // Only until the round's first table appears does the loop below hold back the next
            // skew; the rest then follow at once and can arrive during a render. The last one,
            // 0.45, must win.
            g.setSkew (s);
            // Let the render get going before the next change arrives.
            while (g.getPublishCount() == before && g.isRenderPending())
                juce::Thread::yield();
        }
        ASSERT_TRUE (waitForTable (g, before));

        const auto table = g.getShapeTable (0);
        juce::Random unused;
        for (int j = 0; j < WaveGenerator::tableLength; j += 31)
        {
            auto theta = (double) j / WaveGenerator::tableLength * twoPi;
            // Skew shifts the phase by skew * cos (theta): 0 becomes 0.45 and pi becomes about
            // 2.69. Values past a full turn wrap round.
            theta = std::fmod (theta + 0.45 * std::cos (theta) + twoPi, twoPi);
            ASSERT_NEAR (table[j], WaveGenerator::shapeValue (0, theta, unused), 1.0e-4f) << round << " " << j;
        }
    }
}

} // namespace wave_generator_test
