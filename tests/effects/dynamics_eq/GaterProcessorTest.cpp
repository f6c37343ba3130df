/*
 * Feeds the chance gate constant ones under a simulated 120 bpm transport and checks when its
 * envelope opens, how quiet it stays while closed and what a saved state carries over. The fixture
 * sets the shared sample rate before it prepares the gate. Tests set the step chances first, then
 * call run, which publishes the transport, refills the buffer and processes one block. The
 * position moves on after each playing block, so the number of calls decides which sixteenth is
 * reached. Chances of exactly 0 or 1 make the outcomes certain.
 */
#include "effects/dynamics_eq/GaterProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <cmath>

namespace gater_processor_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double samplesPerQuarter = 24000.0; // 120 bpm at 48 kHz
    // Gain of the closed gate: -80 dB is 0.0001 in linear terms. Comparisons allow 0.1 percent
    // above it for rounding.
    const float floorGain = std::pow (10.0f, -80.0f / 20.0f);

    class GaterTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            // Kept before it is overwritten, because other holders of the shared data would
            // otherwise go on seeing this fixture's rate after TearDown.
            savedRate = shared->sampleRate.load();
            shared->sampleRate = rate;
            // 20 ms outlasts one block of 10.67 ms, so an attack is still under way when a test
            // looks at the envelope after the block that started it.
            gate.getParam (0)->setRealValue (20.0f);  // Attack ms
            gate.getParam (1)->setRealValue (100.0f); // Release ms
            gate.prepare (rate, block);
        }
        void TearDown() override
        {
            shared->sampleRate = savedRate;
            shared->playHead.setPosition ({});
        }

        void setTransport (juce::int64 samples, bool playing)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setTimeInSamples (samples);
            // Must agree with the sample position: 6000 samples are 0.25 quarter notes, one
            // sixteenth.
            info.setPpqPosition ((double) samples / samplesPerQuarter);
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }

        /** One block of ones at the transport position; returns the output's peak. */
        float run (bool playing, test::AudioThreadProbe* probe = nullptr)
        {
            setTransport (playing ? position : 0, playing);
            // The gate works in place, so without fresh ones each block would be scaled by the
            // gains of the blocks before it.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, block);
            if (probe != nullptr)
                probe->start();
            gate.process (b, midi);
            if (probe != nullptr)
                probe->stop();
            if (playing)
                position += block;
            return b.getMagnitude (0, block);
        }

        void setAll (float p)
        {
            for (int s = 0; s < 16; ++s)
                gate.getChanceSequence().setProbability (s, p);
        }

        // Sixteenth step within a cycle of 16: sample 6000 is 0.25 quarters, times 4 gives step 1,
        // and sample 96000 gives 16, which wraps to step 0.
        static int stepAt (juce::int64 samples) { return ((int) ((float) ((double) samples / samplesPerQuarter) * 4.0f)) % 16; }

        juce::SharedResourcePointer<MySharedData> shared;
        GaterProcessor gate;
        juce::AudioBuffer<float> b { 2, block };
        juce::MidiBuffer midi;
        double savedRate = 44100.0;
        juce::int64 position = block; // past the first step's start
    };
}

TEST_F (GaterTest, stoppedTransportKeepsTheGateClosedFromTheFirstBlock)
{
    setAll (1.0f);
    for (int b = 0; b < 30; ++b)
        EXPECT_LE (run (false), floorGain * 1.001f) << b;
    EXPECT_EQ (gate.getEnvelope().getStage(), ADSR_Generator::idle);
}

TEST_F (GaterTest, certainStepsAttackInTheFirstBlockAfterEverySixteenth)
{
    setAll (1.0f);
    const double blockMs = block * 1000.0 / rate;
    int hits = 0;
    float loudest = 0.0f;
    // Sample 0 and the first block's start at 512 both lie in step 0, so the first block counts as
    // no crossing.
    juce::int64 previous = position - block;
    for (int b = 0; b < 200; ++b) // 102400 samples: a little over four quarter notes
    {
        const auto start = position;
        loudest = juce::jmax (loudest, run (true));
        // A step counts in the first block that starts inside it. Blocks start at 5632 and 6144,
        // so step 1, which begins at 6000, is expected in the second of them.
        const bool crossed = stepAt (start) != stepAt (previous);
        previous = start;
        auto& env = gate.getEnvelope();
        if (crossed)
        {
            ++hits;
            EXPECT_EQ (env.getStage(), ADSR_Generator::attack) << b;
            EXPECT_NEAR (env.getElapsed(), blockMs, 0.01) << b; // started at this block
        }
        else
        {
            // An earlier attack may still be running here, but none may have begun in this block.
            EXPECT_FALSE (env.getStage() == ADSR_Generator::attack && env.getElapsed() < blockMs + 0.01) << b;
        }
    }
    // Block starts run from 512 to 102400 and pass the multiples of 6000 up to 102000, which makes
    // 17.
    EXPECT_EQ (hits, 102400 / 6000);
    EXPECT_GT (loudest, 100.0f * floorGain); // the hits are heard through the strip's 100 ms ramp
}

TEST_F (GaterTest, impossibleStepsOnlyReleaseAndStayAtTheFloor)
{
    setAll (0.0f);
    for (int b = 0; b < 100; ++b)
        EXPECT_LE (run (true), floorGain * 1.001f) << b;
    // No step has triggered, so the index still holds -1.
    EXPECT_EQ (gate.getChanceSequence().lastTriggeredStep.load(), -1);
}

TEST_F (GaterTest, mixIsPutBackToFullAndTheStripIsDrivenWithoutParameterWrites)
{
    setAll (1.0f);
    gate.getMixParam()->setRealValue (50.0f);
    // The mix is put back during processing, so a block has to run before it is read.
    run (true);
    EXPECT_FLOAT_EQ (gate.getMixParam()->getNormalisedValue(), 1.0f);
    const auto volume = gate.getStrip().getVolume().getRealValue();
    for (int b = 0; b < 50; ++b)
    {
        test::AudioThreadProbe probe (false);
        run (true, &probe);
        EXPECT_EQ (probe.allocations(), 0u) << b;
    }
    EXPECT_FLOAT_EQ (gate.getStrip().getVolume().getRealValue(), volume); // never written
    // Full level maps to +6 dB, about 1.995, and half level to -12 dB, about 0.251: the mapping is
    // not proportional.
    EXPECT_NEAR (gate.gainForLevel (1.0f), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);
    EXPECT_NEAR (gate.gainForLevel (0.5f), std::pow (10.0f, -12.0f / 20.0f), 1e-3f);
}

TEST_F (GaterTest, stateShapeAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (32));
    auto* g = dynamic_cast<GaterProcessor*> (made.get());
    ASSERT_NE (g, nullptr);
    EXPECT_EQ (g->getName(), "Chance Gate");
    ASSERT_EQ (g->getNumParams(), 2);
    EXPECT_EQ (g->getParam (0)->getValueObject(), g->getEnvelope().getAttackParam().getValueObject());
    EXPECT_EQ (g->getParam (1)->getValueObject(), g->getEnvelope().getReleaseParam().getValueObject());
    EXPECT_FLOAT_EQ (g->getMixParam()->getRealValue(), 100.0f);

    // Different values on a middle and the last step, with step 4 left untouched, would show a
    // shifted or shortened sequence after loading.
    g->getChanceSequence().setProbability (3, 0.25f);
    g->getChanceSequence().setProbability (15, 1.0f);
    juce::ValueTree tree ("ChanceGate");
    g->saveExtraState (tree);
    GaterProcessor other;
    other.loadExtraState (tree);
    EXPECT_FLOAT_EQ (other.getChanceSequence().getProbability (3), 0.25f);
    EXPECT_FLOAT_EQ (other.getChanceSequence().getProbability (15), 1.0f);
    EXPECT_FLOAT_EQ (other.getChanceSequence().getProbability (4), 0.0f);
}

} // namespace gater_processor_test
