/*
 * Holds a reverb engine to the exact output of juce::Reverb. largestDifference feeds both the same
 * seeded noise in the same blocks, changes their parameters at the same block starts and returns
 * the largest gap between them, which the first test requires to be zero at several rates and
 * block sizes. A second test checks that a reset leaves no tail behind.
 */
#include "effects/space/ReverbEngine.h"
#include <gtest/gtest.h>

namespace reverb_engine_test
{

namespace
{
    /** Runs both engines over the same seeded noise in blocks of the given sizes (cycled),
        changing the record at the given blocks, and returns the largest difference. */
    float largestDifference (double rate, std::initializer_list<int> blockSizes,
                             const std::vector<std::pair<int, juce::Reverb::Parameters>>& changes, int numBlocks)
    {
        juce::Reverb reference;
        ReverbEngine engine;
        reference.setSampleRate (rate);
        engine.setSampleRate (rate);
        juce::Random random (42);
        float worst = 0.0f;
        const std::vector<int> sizes (blockSizes);

        for (int b = 0; b < numBlocks; ++b)
        {
            // Changes land before the block of that number is processed, in both engines, so their
            // glides start at the same sample.
            for (const auto& [at, parameters] : changes)
                if (at == b)
                {
                    reference.setParameters (parameters);
                    engine.setParameters (parameters);
                }
            // With sizes { 511, 7, 1024 }, block 4 has 4 % 3 = 1 and so gets 7 samples.
            const int n = sizes[(size_t) b % sizes.size()];
            std::vector<float> l1 ((size_t) n), r1 ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Silence in some blocks lets tails ring out through the wrap points.
                const bool quiet = (b / 8) % 2 == 1;
                // Blocks 8 to 15, 24 to 31 and so on are silent.
                l1[(size_t) i] = quiet ? 0.0f : random.nextFloat() - 0.5f;
                r1[(size_t) i] = quiet ? 0.0f : random.nextFloat() - 0.5f;
            }
            // Processing happens in place, so the second engine needs its own copy of the input,
            // taken before the first one runs.
            auto l2 = l1, r2 = r1;
            reference.processStereo (l1.data(), r1.data(), n);
            engine.processStereo (l2.data(), r2.data(), n);
            for (size_t i = 0; i < (size_t) n; ++i)
                worst = juce::jmax (worst, std::abs (l1[i] - l2[i]), std::abs (r1[i] - r2[i]));
        }
        return worst;
    }

    // The default levels let only the wet signal through.
    juce::Reverb::Parameters record (float size, float damping, float width, float freeze, float wet = 1.0f, float dry = 0.0f)
    {
        juce::Reverb::Parameters p;
        p.roomSize = size;
        p.damping = damping;
        p.width = width;
        p.freezeMode = freeze;
        p.wetLevel = wet;
        p.dryLevel = dry;
        return p;
    }
}

TEST (ReverbEngineTest, givesJuceReverbsSamplesThroughGlidesFreezeAndAnyBlockSize)
{
    struct Case { double rate; std::initializer_list<int> blocks; };
    const Case cases[] = { { 44100.0, { 512 } }, { 48000.0, { 64 } }, { 96000.0, { 511, 7, 1024 } }, { 22050.0, { 1, 300 } } };

    // Defaults, then glides of every setting, a freeze and its release, the dry part back.
    const std::vector<std::pair<int, juce::Reverb::Parameters>> changes {
        { 0, juce::Reverb::Parameters() },
        { 3, record (0.7f, 0.3f, 1.0f, 0.0f) },
        { 20, record (0.2f, 0.9f, 0.4f, 0.0f) },
        { 21, record (1.0f, 0.0f, 0.0f, 0.0f) },
        { 40, record (1.0f, 0.0f, 0.0f, 1.0f) },
        { 60, record (0.5f, 0.5f, 0.5f, 0.0f, 0.33f, 0.4f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // The last change comes at block 60, which leaves 30 blocks to run on after it.
        EXPECT_EQ (largestDifference (c.rate, c.blocks, changes, 90), 0.0f);
    }
}

TEST (ReverbEngineTest, aResetSilencesTheTail)
{
    ReverbEngine engine;
    engine.setSampleRate (48000.0);
    engine.setParameters (record (0.9f, 0.1f, 1.0f, 0.0f));
    std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
    l[0] = r[0] = 1.0f;
    engine.processStereo (l.data(), r.data(), 4096);
    engine.reset();
    // The buffers hold the first run's output and would otherwise be fed back in as input.
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    engine.processStereo (l.data(), r.data(), 4096);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ (l[i] + r[i], 0.0f) << i;
}

} // namespace reverb_engine_test
