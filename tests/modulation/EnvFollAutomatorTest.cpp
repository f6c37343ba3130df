/*
 * Drives an envelope follower with constant or noise blocks and checks the level, the ramp timing
 * and the stored state that come out. Times are set in samples at 48 kHz, so each expected value
 * can be worked out from how far a ramp has run. The follower keeps its ramp and hold ring between
 * process calls, so the order and length of the blocks fed within a test matter. The shared sample
 * rate sets the hold length, and the last test moves the level window from a second thread while
 * blocks are processed.
 */
#include "modulation/EnvFollAutomator.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "support/ScopedTransport.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"
#include <gtest/gtest.h>
#include <cmath>
#include <thread>
#include <vector>

namespace env_foll_automator_test
{

namespace
{
    /** The normalised level of a constant 0.5 in the default -60 .. 0 dB window. */
    const float halfLevel = (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f;

    // Fixture with one follower and the transport it runs under. The transport member must stay
    // above shared, which is a reference into it and is bound in declaration order. With the
    // default window, a constant 0.5 is about -6.02 dB, so halfLevel is 53.98 / 60, about 0.9.
    class EnvFollAutomatorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            transport.set (0.0);
            follower.getSyncParam().applyValue (1.0f, false);
            follower.getHoldParam().setRealValue (0.1f); // 4 samples
        }

        /** Runs n samples of a constant in blocks of at most blockSize; returns the output
            after every block. */
        std::vector<float> feed (float value, int n, int blockSize = 64, int channels = 2)
        {
            std::vector<float> outputs;
            while (n > 0)
            {
                // The last block is shorter when n is not a multiple of blockSize: 544 samples in
                // blocks of 64 make eight full blocks and one of 32, so nine outputs.
                const auto len = juce::jmin (n, blockSize);
                auto block = test::constantBuffer (channels, len, value);
                follower.process (block, midi);
                outputs.push_back (follower.getOutput());
                n -= len;
            }
            return outputs;
        }

        // The parameters take milliseconds, and 48 samples last one millisecond at 48 kHz, so 480
        // samples become 10 ms.
        void setTimes (float attackSamples, float releaseSamples)
        {
            follower.getAttackParam().setRealValue (attackSamples / 48.0f);
            follower.getReleaseParam().setRealValue (releaseSamples / 48.0f);
        }

        test::ScopedTransport transport;
        juce::SharedResourcePointer<MySharedData>& shared = transport.shared;
        EnvFollAutomator follower;
        juce::MidiBuffer midi;
    };
}

TEST_F (EnvFollAutomatorTest, AConstantIsReachedWithinTheAttackAndLeftWithinTheRelease)
{
    setTimes (480.0f, 960.0f);
    const auto rise = feed (0.5f, 480 + 64);
    // rise[3] is read after 256 samples, 53 % of the 480-sample attack, so a straight ramp is
    // still below 60 % of the level.
    EXPECT_LT (rise[3], halfLevel * 0.6f) << "still rising a little past half the attack";
    EXPECT_NEAR (rise.back(), halfLevel, 1.0e-4f);
    EXPECT_NEAR (follower.getHeldLevel(), halfLevel, 1.0e-4f);
    EXPECT_NEAR (follower.getPeak(), 0.5f, 1.0e-6f);

    // Silence: the hold ring empties within a block, then the release runs its length.
    const auto fall = feed (0.0f, 64 + 960 + 64);
    EXPECT_NEAR (fall[0], halfLevel, 1.0e-4f) << "held while the hold ring still has the level";
    // fall[8] is read after 576 samples. With the first block spent on the hold, 512 of the 960
    // release samples have run, and a straight fall would still leave about 0.42.
    EXPECT_GT (fall[8], 0.2f);
    EXPECT_NEAR (fall.back(), 0.0f, 1.0e-6f);
    EXPECT_LT (follower.getPeak(), 1.0e-6f);
}

TEST_F (EnvFollAutomatorTest, SlopesBendTheRampsIntoPowerCurves)
{
    struct Case { bool attack; float slope; float exponent; };
    const Case cases[] = { { true, 0.0f, 1.0f }, { true, 100.0f, 2.0f }, { true, -100.0f, 0.5f }, { true, 50.0f, 1.5f },
                           { false, 0.0f, 1.0f }, { false, 100.0f, 2.0f }, { false, -100.0f, 0.5f } };
    for (const auto& c : cases)
    {
        // The exponent bends the ramp's progress: slope 100 squares it and slope -100 takes its
        // square root, while 0 leaves it straight.
        EXPECT_FLOAT_EQ (EnvFollAutomator::slopeExponent (c.slope), c.exponent);
        EnvFollAutomator f;
        f.getSyncParam().applyValue (1.0f, false);
        f.getHoldParam().setRealValue (0.1f);
        f.getAttackParam().setRealValue (640.0f / 48.0f);
        f.getReleaseParam().setRealValue (640.0f / 48.0f);
        (c.attack ? f.getAttackSlopeParam() : f.getReleaseSlopeParam()).setRealValue (c.slope);

        // Feeds one block of n samples and returns the level after it. The follower carries on
        // between calls, so the checks below read successive points of a single ramp.
        auto run = [&] (float v, int n)
        {
            auto block = test::constantBuffer (2, n, v);
            f.process (block, midi);
            return f.getFollowerValue();
        };
        if (c.attack)
        {
            // 160 of 640 samples is a quarter of the attack. With slope 100 that gives 0.25
            // squared, 0.0625 of the held level or about 0.056; with slope -100 it gives half the
            // level.
            EXPECT_NEAR (run (0.5f, 160), std::pow (0.25f, c.exponent) * halfLevel, 2.0e-3f) << c.slope;
            EXPECT_NEAR (run (0.5f, 160), std::pow (0.5f, c.exponent) * halfLevel, 2.0e-3f) << c.slope;
            EXPECT_NEAR (run (0.5f, 320), halfLevel, 1.0e-4f) << "the held level is reached whatever the slope";
        }
        else
        {
            // 700 samples outlast the 640-sample attack, so the release starts from the full held
            // level and the fractions below are fractions of halfLevel.
            run (0.5f, 700);
            run (0.0f, 64); // empties the hold ring
            // A quarter of the release leaves 0.75 of the way to go, and the exponent applies to
            // that remainder: slope 100 gives 0.5625 of the level, about 0.506.
            EXPECT_NEAR (run (0.0f, 160), std::pow (0.75f, c.exponent) * halfLevel, 2.0e-3f) << c.slope;
            EXPECT_NEAR (run (0.0f, 160), std::pow (0.5f, c.exponent) * halfLevel, 2.0e-3f) << c.slope;
            EXPECT_NEAR (run (0.0f, 320), 0.0f, 1.0e-6f);
        }
    }
}

TEST_F (EnvFollAutomatorTest, AReversalMovesTheOutputByOneRampStepAtMost)
{
    for (auto [attackSlope, releaseSlope] : { std::pair { 0.0f, 0.0f }, { 100.0f, -100.0f }, { -100.0f, 100.0f } })
    {
        EnvFollAutomator f;
        f.getSyncParam().applyValue (1.0f, false);
        f.getHoldParam().setRealValue (0.1f);
        f.getAttackParam().setRealValue (1000.0f / 48.0f);
        f.getReleaseParam().setRealValue (1000.0f / 48.0f);
        f.getAttackSlopeParam().setRealValue (attackSlope);
        f.getReleaseSlopeParam().setRealValue (releaseSlope);

        // Up, down part way, up again: per-sample blocks show every step.
        std::vector<float> out;
        for (int i = 0; i < 3000; ++i)
        {
            // Both ramps last 1000 samples, so the input turns while a ramp is still under way:
            // after 500 samples of attack, then after 700 samples at zero.
            const auto v = (i < 500 || i >= 1200) ? 0.5f : 0.0f;
            auto block = test::constantBuffer (2, 1, v);
            f.process (block, midi);
            out.push_back (f.getFollowerValue());
        }

        // Finds the first sample at or after from that moves in the wanted direction, or -1 if
        // there is none. The search is needed because the hold delays the turn. It stops one short
        // of the end so that the step after the turn can be read too.
        const auto firstTurn = [&] (int from, bool falling)
        {
            for (int i = from; i < (int) out.size() - 1; ++i)
                if (falling ? out[(size_t) i] < out[(size_t) i - 1] : out[(size_t) i] > out[(size_t) i - 1])
                    return i;
            return -1;
        };
        for (auto [from, falling] : { std::pair { 500, true }, { 1200, false } })
        {
            const auto k = firstTurn (from, falling);
            ASSERT_GT (k, 0) << attackSlope << " / " << releaseSlope;
            const auto jump = std::abs (out[(size_t) k] - out[(size_t) k - 1]);
            const auto next = std::abs (out[(size_t) k + 1] - out[(size_t) k]);
            // The step at the turn is measured against the one after it, with half as much again
            // allowed because a curved ramp changes its step size. The fixed limit below catches a
            // turn where both steps are large: a straight ramp moves only about 0.0009 a sample.
            EXPECT_LE (jump, 1.5f * next + 1.0e-6f) << attackSlope << " / " << releaseSlope << " at " << k;
            EXPECT_LT (jump, 0.01f);
        }
    }
}

TEST_F (EnvFollAutomatorTest, TheHoldRingFollowsHoldAndTheSharedRate)
{
    struct Case { double rate; float holdMs; int length; };
    // The length is rate times milliseconds over 1000, so 44100 Hz and 100 ms give 4410. The last
    // case works out at 0.8 samples and must still give a ring of one.
    const Case cases[] = { { 44100.0, 100.0f, 4410 }, { 48000.0, 100.0f, 4800 }, { 192000.0, 100.0f, 19200 },
                           { 48000.0, 10.0f, 480 }, { 8000.0, 0.1f, 1 } };
    for (const auto& c : cases)
    {
        shared->sampleRate = c.rate;
        follower.getHoldParam().setRealValue (c.holdMs);
        // computeHoldLength answers from the current settings at once, while getHoldLength is
        // checked after a block has been processed.
        EXPECT_EQ (follower.computeHoldLength(), c.length) << c.rate << " Hz, " << c.holdMs << " ms";
        feed (0.25f, 64);
        EXPECT_EQ (follower.getHoldLength(), c.length) << "taken up at the next block";
    }
}

TEST_F (EnvFollAutomatorTest, EmptyWindowsMonoBlocksAndStoredWindowsAreSafe)
{
    // A window of no width gives 1 above it and 0 below, never a division by zero.
    follower.setRange (-20.0f, -20.0f);
    setTimes (64.0f, 64.0f);
    // 0.5 is about -6 dB, above the -20 dB window, and 0.01 is -40 dB, below it. 256 samples
    // outlast the 64-sample ramps, so the output has settled when read.
    feed (0.5f, 256);
    EXPECT_FLOAT_EQ (follower.getOutput(), 1.0f);
    feed (0.01f, 256);
    EXPECT_FLOAT_EQ (follower.getOutput(), 0.0f);

    // A mono block counts its one channel for both sides.
    EnvFollAutomator stereo;
    stereo.getSyncParam().applyValue (1.0f, false);
    follower.setRange (-60.0f, 0.0f);
    // Silence brings the follower back to zero, so that it starts level with the newly built
    // stereo one.
    feed (0.0f, 512);
    for (int i = 0; i < 20; ++i)
    {
        auto mono = test::constantBuffer (1, 64, 0.5f);
        auto two = test::constantBuffer (2, 64, 0.5f);
        follower.process (mono, midi);
        // Attack and hold must match for the outputs to agree. The input only rises here, so the
        // release time is left alone.
        stereo.getAttackParam().setRealValue (follower.getAttackParam().getRealValue());
        stereo.getHoldParam().setRealValue (0.1f);
        stereo.process (two, midi);
    }
    EXPECT_NEAR (follower.getOutput(), stereo.getOutput(), 1.0e-6f);
    EXPECT_NEAR (follower.getOutput(), halfLevel, 1.0e-4f);

    struct Case { juce::var storedMin, storedMax; float min, max; };
    // A missing bound takes its default, -60 or 0. A minimum above the maximum is pulled down to
    // it: -10 .. -30 loads as -30 .. -30, and a lone maximum of -70 pulls the default -60 down as
    // well.
    const Case cases[] = { { -40.0, -10.0, -40.0f, -10.0f }, { -10.0, -30.0, -30.0f, -30.0f },
                           { juce::var(), juce::var(), -60.0f, 0.0f }, { -5.0, juce::var(), -5.0f, 0.0f },
                           { juce::var(), -70.0, -70.0f, -70.0f } };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("mod0");
        if (! c.storedMin.isVoid())
            tree.setProperty ("envRange_min", c.storedMin, nullptr);
        if (! c.storedMax.isVoid())
            tree.setProperty ("envRange_max", c.storedMax, nullptr);
        EnvFollAutomator loaded;
        // A window unlike the defaults is set first, so a missing property has to reset its bound
        // and cannot pass by leaving it alone.
        loaded.setRange (-12.0f, -3.0f);
        loaded.setState (tree);
        EXPECT_FLOAT_EQ (loaded.getRange().minimum, c.min) << c.storedMin.toString() << " .. " << c.storedMax.toString();
        EXPECT_FLOAT_EQ (loaded.getRange().maximum, c.max) << c.storedMin.toString() << " .. " << c.storedMax.toString();
    }
}

TEST_F (EnvFollAutomatorTest, StateRoundTripsToTheSameTree)
{
    follower.setRange (-42.5f, -6.0f);
    follower.getAttackParam().setRealValue (25.0f);
    follower.getReleaseSlopeParam().setRealValue (-40.0f);
    juce::ValueTree first ("mod0");
    follower.getState (first);
    EnvFollAutomator loaded;
    loaded.setState (first);
    juce::ValueTree second ("mod0");
    loaded.getState (second);
    // Comparing the XML covers each property written, including the ones this test leaves at their
    // defaults.
    EXPECT_EQ (first.toXmlString(), second.toXmlString());
}

TEST_F (EnvFollAutomatorTest, AWindowDraggedFromAnotherThreadNeverTakesTheOutputOutOfRange)
{
    setTimes (32.0f, 32.0f);
    std::atomic<bool> stop { false };
    std::thread dragger ([&]
    {
        juce::Random r (31);
        while (! stop.load())
        {
            const auto a = -60.0f * r.nextFloat(), b = -60.0f * r.nextFloat();
            // About half the windows have equal ends, and in the others a may lie above b, so
            // empty and reversed windows both occur while blocks run.
            follower.setRange (a, r.nextBool() ? b : a);
        }
    });

    juce::Random noise (7);
    juce::AudioBuffer<float> block (2, 64);
    float lowest = 1.0f, highest = 0.0f;
    bool finite = true;
    for (int b = 0; b < 10000; ++b)
    {
        const auto gain = noise.nextFloat();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                block.setSample (ch, i, gain * (noise.nextFloat() * 2.0f - 1.0f));
        follower.process (block, midi);
        const auto out = follower.getOutput();
        // Tracked apart from the extremes because a NaN compares false in jmin and jmax and would
        // slip past both.
        finite = finite && std::isfinite (out);
        lowest = juce::jmin (lowest, out);
        highest = juce::jmax (highest, out);
    }
    // The flag must be set before join, since the dragger loops until it sees it.
    stop = true;
    dragger.join();
    EXPECT_TRUE (finite);
    EXPECT_GE (lowest, 0.0f);
    EXPECT_LE (highest, 1.0f);
}

} // namespace env_foll_automator_test
