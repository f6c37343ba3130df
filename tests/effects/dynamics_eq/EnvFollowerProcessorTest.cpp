/*
 * Drives the envelope follower with blocks of a 1 kHz sine at chosen levels and checks when its
 * envelope starts, holds and releases. The fixture sets fixed times and a -40 dB threshold,
 * prepares one follower and keeps it for the whole test, so successive run calls continue one
 * signal and one envelope. Further tests cover a mono block, the parameters shared with the
 * envelope, and the queues that receive a level and an envelope value for each processed piece.
 */
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <cmath>

namespace env_follower_processor_test
{

namespace
{
    constexpr double rate = 48000.0;
    // A block also holds exactly ten cycles of the 1 kHz test sine, so its RMS is the amplitude
    // divided by the square root of 2, with no error from a cut cycle.
    constexpr int block = 480; // 10 ms

    class EnvFollowerTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            follower.getParam (2)->setRealValue (20.0f);  // Attack ms
            follower.getParam (3)->setRealValue (20.0f);  // Decay ms
            follower.getParam (4)->setRealValue (-12.0f); // Sustain dB
            follower.getParam (5)->setRealValue (200.0f); // Release ms
            follower.getThresholdParam()->setRealValue (-40.0f);
            follower.prepare (rate, block);
        }

        /** One block of a sine (amplitude per channel); returns the envelope level. */
        float run (float ampL, float ampR, int channels = 2)
        {
            juce::AudioBuffer<float> b (channels, block);
            for (int i = 0; i < block; ++i)
            {
                const auto s = std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (phase + i) / (float) rate);
                b.setSample (0, i, ampL * s);
                if (channels > 1)
                    b.setSample (1, i, ampR * s);
            }
            phase += block;
            // Constructed from b, this buffer holds its own samples, so the exact comparison after
            // process catches any write to the audio.
            const juce::AudioBuffer<float> copy (b);
            juce::MidiBuffer midi;
            follower.process (b, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < block; ++i)
                    EXPECT_EQ (b.getSample (ch, i), copy.getSample (ch, i)); // audio untouched
            return follower.getEnvelopeLevel();
        }

        EnvFollowerProcessor follower;
        int phase = 0;
    };
}

TEST_F (EnvFollowerTest, silenceNeverTriggersWhateverTheThreshold)
{
    // Silence reads as -100 dB, the same as this threshold, so a level that merely equals the
    // threshold must not count as a crossing.
    follower.getThresholdParam()->setRealValue (-100.0f);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ (run (0.0f, 0.0f), 0.0f);
    EXPECT_EQ (follower.getEnvelope().getStage(), ADSR_Generator::idle);
    EXPECT_FLOAT_EQ (follower.getLastLevelDb(), -100.0f);
}

TEST_F (EnvFollowerTest, aSteadyLevelTriggersOnceAndHoldsSustain)
{
    const float amp = 0.1f; // RMS about -23 dB, above -40
    std::vector<float> levels;
    // 30 blocks are 300 ms, well past 20 ms of attack and 20 ms of decay. The first ends halfway
    // through the attack, hence a value strictly between 0 and 1.
    for (int k = 0; k < 30; ++k)
        levels.push_back (run (amp, amp));
    EXPECT_GT (levels[0], 0.0f);
    EXPECT_LT (levels[0], 1.0f);
    int peak = 0;
    for (int k = 1; k < (int) levels.size(); ++k)
        if (levels[(size_t) k] > levels[(size_t) peak])
            peak = k;
    // The level may not fall before its highest point. A second trigger on the way up would drop
    // the envelope towards 0 and break the sequence.
    for (int k = 1; k <= peak; ++k)
        EXPECT_GE (levels[(size_t) k], levels[(size_t) k - 1]) << k; // one attack, no restart
    EXPECT_EQ (follower.getEnvelope().getStage(), ADSR_Generator::sustain);
    EXPECT_NEAR (levels.back(), std::pow (10.0f, -12.0f / 20.0f), 1e-3f);
    EXPECT_NEAR (follower.getPreviousLevel(), levels[levels.size() - 2], 1e-6f);
}

TEST_F (EnvFollowerTest, aCrossingDuringReleaseRestartsTheAttackFromZero)
{
    for (int k = 0; k < 10; ++k)
        run (0.1f, 0.1f);
    run (0.0f, 0.0f);
    EXPECT_TRUE (follower.getEnvelope().isReleasing());
    // Two silent blocks are at most 20 ms into a 200 ms release, so the envelope is still clearly
    // above 0. Without that remainder, a restart from 0 could not be told from one that carries on
    // from the level reached.
    const auto releasing = run (0.0f, 0.0f);
    EXPECT_GT (releasing, 0.05f);
    const auto restarted = run (0.1f, 0.1f);
    EXPECT_EQ (follower.getEnvelope().getStage(), ADSR_Generator::attack);
    // From 0, one block into a 20 ms attack (a restart from the level reached would be higher).
    EXPECT_NEAR (restarted, follower.getEnvelope().getStageCurve (ADSR_Generator::attack, 10.0f), 1e-4f);
}

TEST_F (EnvFollowerTest, aMonoBlockKeepsTheLastRightRms)
{
    run (0.0f, 0.2f); // right only
    const auto right = follower.getLastRmsRight();
    EXPECT_NEAR (right, 0.2f / std::sqrt (2.0f), 1e-3f);
    // The mono block updates the left RMS only, and the level is taken from the mean of both: 0.4
    // gives 0.283 on the left, 0.141 remains on the right, and their mean of 0.212 reads as about
    // -13.5 dB.
    run (0.4f, 0.0f, 1);
    EXPECT_FLOAT_EQ (follower.getLastRmsRight(), right);
    const auto left = follower.getLastRmsLeft();
    EXPECT_NEAR (follower.getLastLevelDb(), 20.0f * std::log10 (0.5f * (left + right)), 1e-3f);
}

TEST_F (EnvFollowerTest, parametersShareTheEnvelopesAndANewFollowerStartsOff)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (1));
    auto* f = dynamic_cast<EnvFollowerProcessor*> (made.get());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->getName(), "Envelope Follower");
    EXPECT_EQ (f->getEnabledParam()->getRealValue(), 0.0f);
    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    const char* labels[] = { "Mode", "Threshold", "A", "D", "S", "R", "A Slope", "R Slope" };
    ASSERT_EQ (f->getNumParams(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (f->getParam (i)->getName (100), labels[i]) << i;
        EXPECT_EQ (f->getParam (i)->getParamName(), juce::String (names[i]).removeCharacters (" ")) << i;
    }
    // Parameters 2 and 7 use the envelope's own value objects, so a change made through the
    // follower is a change to the envelope and the other way round.
    EXPECT_EQ (f->getParam (2)->getValueObject(), f->getEnvelope().getAttackParam().getValueObject());
    EXPECT_EQ (f->getParam (7)->getValueObject(), f->getEnvelope().getReleaseSlopeParam().getValueObject());
    auto* t = f->getThresholdParam();
    EXPECT_FLOAT_EQ (t->getRealValue(), -40.0f);
    EXPECT_NEAR (t->getNormalisableRange().convertFrom0to1 (0.5f), -40.0f, 0.01f);
    EXPECT_EQ (f->getModeParam()->buttonMode, 1);
}

TEST_F (EnvFollowerTest, eachProcessedPieceQueuesItsLevelAndEnvelopeWithoutAllocating)
{
    // The sample rate in the shared data is kept here and put back at the end, where the play head
    // is also detached, so the test leaves neither setting behind.
    auto& shared = follower.getSharedData();
    const auto savedRate = shared.sampleRate.load();
    shared.sampleRate = rate;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (120.0);
    shared.playHead.setPosition (info);
    follower.setPlayHead (&shared.playHead);
    follower.prepareToPlay (rate, 512);

    auto* levels = follower.getLevelQueue();
    auto* envelopes = follower.getEnvelopeQueue();
    ASSERT_NE (levels, nullptr);
    ASSERT_NE (envelopes, nullptr);
    EXPECT_EQ (levels->getCapacity(), EnvFollowerProcessor::historyQueueCapacity);
    EXPECT_EQ (envelopes->getCapacity(), 512);

    juce::AudioBuffer<float> loud (2, 512), oversized (2, 1500);
    for (int i = 0; i < 1500; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto s = 0.2f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate);
            oversized.setSample (ch, i, s);
            if (i < 512)
                loud.setSample (ch, i, s);
        }
    juce::MidiBuffer midi;
    std::vector<float> wantLevels, wantEnvelopes;
    wantLevels.reserve (6); // the probe counts the test's own allocations too
    wantEnvelopes.reserve (6);
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 6; ++k)
        {
            follower.processBlock (loud, midi);
            wantLevels.push_back (follower.getLastLevelDb());
            wantEnvelopes.push_back (follower.getEnvelopeLevel());
        }
        // 1500 samples at a prepared size of 512 are worked as 512, 512 and 476. With the six
        // single blocks that makes nine values in each queue.
        follower.processBlock (oversized, midi); // three prepared-size pieces
        EXPECT_EQ (probe.allocations(), 0u);
    }
    ASSERT_EQ (levels->getNumReady(), 9) << "one value per piece";
    ASSERT_EQ (envelopes->getNumReady(), 9);
    float gotLevels[9], gotEnvelopes[9];
    ASSERT_EQ (levels->read (gotLevels, 9), 9);
    ASSERT_EQ (envelopes->read (gotEnvelopes, 9), 9);
    // The getters show only the latest piece, so the first six values are compared one by one and,
    // of the last three, only the ninth level.
    for (size_t k = 0; k < wantLevels.size(); ++k)
    {
        EXPECT_FLOAT_EQ (gotLevels[k], wantLevels[k]) << k;
        EXPECT_FLOAT_EQ (gotEnvelopes[k], wantEnvelopes[k]) << k;
    }
    EXPECT_NEAR (gotLevels[0], 20.0f * std::log10 (0.2f / std::sqrt (2.0f)), 0.05f);
    EXPECT_GT (gotEnvelopes[0], 0.0f) << "the first loud block starts the attack";
    EXPECT_FLOAT_EQ (gotLevels[8], follower.getLastLevelDb());

    // With nobody reading, the queues fill up and further values are dropped, still without
    // allocating.
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 600; ++k)
            follower.processBlock (loud, midi);
        EXPECT_EQ (probe.allocations(), 0u);
    }
    // 600 values went into emptied queues of 512. They stop at 511, one below the capacity, and
    // the surplus leaves the count unchanged.
    EXPECT_EQ (levels->getNumReady(), 511);
    EXPECT_EQ (envelopes->getNumReady(), 511);

    EnvFollowerProcessor bare (false);
    EXPECT_EQ (bare.getLevelQueue(), nullptr);
    EXPECT_EQ (bare.getEnvelopeQueue(), nullptr);
    bare.prepare (rate, block);
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    bare.process (b, midi);
    EXPECT_FLOAT_EQ (bare.getLastLevelDb(), -100.0f);

    follower.setPlayHead (nullptr);
    shared.sampleRate = savedRate;
}

} // namespace env_follower_processor_test
