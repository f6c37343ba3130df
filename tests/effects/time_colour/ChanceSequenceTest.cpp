/*
 * Rolls steps of a ChanceSequence and compares the outcomes with exact predictions, which is
 * possible because a seed fixes the whole series of draws. A roll takes one draw, even for a
 * negative step, so sequences being compared must be rolled equally often. Probabilities enter
 * through setProbability or a state tree, and lastTriggeredStep holds the latest step that fired.
 */
#include "effects/time_colour/ChanceSequence.h"
#include <gtest/gtest.h>
#include <vector>

namespace chance_sequence_test
{

namespace
{
    std::vector<bool> rollMany (ChanceSequence& s, int step, int count)
    {
        std::vector<bool> out;
        for (int i = 0; i < count; ++i)
            out.push_back (s.roll (step));
        return out;
    }
}

TEST (ChanceSequenceTest, freshSequenceNeverFiresAndKeepsNoStep)
{
    ChanceSequence s;
    EXPECT_EQ (s.getNumSteps(), 16);
    // A step fires when its probability is greater than the draw, so 0 cannot fire even on a draw
    // of 0.
    for (int step = 0; step < 64; ++step)
        EXPECT_FALSE (s.roll (step)) << step;
    EXPECT_EQ (s.lastTriggeredStep.load(), -1);
}

TEST (ChanceSequenceTest, stepsWrapAndNegativeStepsNeverFireButDraw)
{
    juce::ValueTree tree ("state");
    tree.setProperty ("prob3", 1.0, nullptr);
    ChanceSequence s (42);
    s.setState (tree);

    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (s.roll (step), step == 3) << step;
    // 19 and 35 are both 3 modulo 16. The wrapped step is stored, not the number passed in.
    EXPECT_TRUE (s.roll (19));
    EXPECT_EQ (s.lastTriggeredStep.load(), 3);
    EXPECT_TRUE (s.roll (35));

    // A failed roll keeps the last success.
    EXPECT_FALSE (s.roll (4));
    EXPECT_FALSE (s.roll (-1));
    EXPECT_FALSE (s.roll (-13)); // remainder -13, not step 3
    EXPECT_EQ (s.lastTriggeredStep.load(), 3);

    // roll(-1) consumes a draw exactly as a roll of a real step does.
    ChanceSequence a (7), b (7);
    a.setProbability (0, 0.5f);
    b.setProbability (0, 0.5f);
    // One draw each. If a negative step skipped its draw, a would lag one behind b and the series
    // would differ.
    a.roll (-1);
    b.roll (0);
    EXPECT_EQ (rollMany (a, 0, 200), rollMany (b, 0, 200));
}

TEST (ChanceSequenceTest, drawsFollowTheForty8BitGeneratorAndOneSeedDrawsAlike)
{
    // The reference: seed = seed * 25214903917 + 11 mod 2^48, result bits 47..16 over 2^32.
    juce::uint64 seed = 12345;
    auto nextDraw = [&seed]
    {
        // Overflow of the 64-bit product is harmless, since the mask keeps only the low 48 bits.
        seed = (seed * 25214903917ULL + 11ULL) & 0xffffffffffffULL;
        return (float) (juce::uint32) (seed >> 16) / 4294967296.0f;
    };

    ChanceSequence s (12345);
    for (int i = 0; i < 500; ++i)
    {
        // Runs from 0.0005 to 0.4995, so the comparison is tried at 500 different thresholds.
        const float p = 0.001f * (float) (i % 1000) + 0.0005f;
        s.setProbability (5, p);
        // Exactly one reference draw per roll keeps the two generators in step.
        EXPECT_EQ (s.roll (5), p > nextDraw()) << i;
    }

    ChanceSequence x (99), y (99);
    for (int i = 0; i < 16; ++i)
    {
        x.setProbability (i, (float) i / 16.0f);
        y.setProbability (i, (float) i / 16.0f);
    }
    std::vector<bool> rx, ry;
    for (int i = 0; i < 1000; ++i)
    {
        rx.push_back (x.roll (i));
        ry.push_back (y.roll (i));
    }
    EXPECT_EQ (rx, ry);

    // A quarter fires on about a quarter of the rolls.
    ChanceSequence q (2024);
    q.setProbability (0, 0.25f);
    int hits = 0;
    for (int i = 0; i < 20000; ++i)
        hits += q.roll (0) ? 1 : 0;
    // The standard deviation for 20000 rolls is about 0.003, so the tolerance is nearly five of
    // them.
    EXPECT_NEAR (hits / 20000.0, 0.25, 0.015);
}

TEST (ChanceSequenceTest, stateWritesSixteenKeysAndReadsThemBack)
{
    ChanceSequence s (1);
    // Sixteen different values from 0.0137 to 0.9137, so clamping changes none and a mixed-up key
    // would show.
    for (int i = 0; i < 16; ++i)
        s.setProbability (i, (float) i / 15.0f * 0.9f + 0.0137f);

    juce::ValueTree tree ("state");
    tree.setProperty ("other", 5, nullptr);
    s.getState (tree);
    // The sixteen keys plus the property that was already there.
    EXPECT_EQ (tree.getNumProperties(), 17);
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE (tree.hasProperty ("prob" + juce::String (i))) << i;
        EXPECT_TRUE (tree.getProperty ("prob" + juce::String (i)).isDouble());
    }

    ChanceSequence r (2);
    // Must be overwritten by the tree's 0.1937, not kept.
    r.setProbability (3, 1.0f);
    r.setState (tree);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (r.getProbability (i), s.getProbability (i)) << i;

    // Missing keys and invalid trees give 0; writing into an invalid tree does nothing.
    juce::ValueTree partial ("state");
    partial.setProperty ("prob7", 0.5, nullptr);
    r.setState (partial);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ (r.getProbability (i), i == 7 ? 0.5f : 0.0f) << i;
    r.setState (juce::ValueTree());
    EXPECT_FLOAT_EQ (r.getProbability (7), 0.0f);
    juce::ValueTree invalid;
    r.getState (invalid);
    EXPECT_FALSE (invalid.isValid());

    // The editor's writes are clamped and ignore steps that do not exist.
    r.setProbability (2, 3.0f);
    r.setProbability (4, -1.0f);
    // roll would wrap 16 to step 0, but here it is out of range and reads back as 0.
    r.setProbability (16, 1.0f);
    EXPECT_FLOAT_EQ (r.getProbability (2), 1.0f);
    EXPECT_FLOAT_EQ (r.getProbability (4), 0.0f);
    EXPECT_FLOAT_EQ (r.getProbability (16), 0.0f);
}

} // namespace chance_sequence_test
