/*
 * Checks a processor that adds noise, holds samples, shortens the word length and scales the
 * stereo side signal, with a linked filter whose frequency is swept by an LFO. makeCrusher builds
 * a prepared instance from four settings, run feeds it a generator called with channel and sample
 * index, and the collected channels are compared with values worked out by hand. Most cases
 * neutralise the stages they are not about, so that one effect shows alone. The later ones cover
 * scope queues, state loading, parameter links and allocations.
 */
#include "effects/saturation/BitCrusherProcessor.h"
#include "core/InternalPluginFactory.h"
#include "modulation/WaveGenAutomator.h"
#include "SaturationTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace bit_crusher_processor_test
{

using namespace saturation;
using BC = BitCrusherProcessor;

namespace
{
    /** The parameter maps a value through its skewed position and truncates it to a whole
        number, so an exact whole number can land one below; aim at its middle. */
    void setWhole (MidiParam* p, float value)
    {
        // For a target of 2 this sets 2.5, which truncates to 2 even if the skewed mapping comes
        // back slightly low.
        p->setRealValue (value + 0.5f);
        // A fatal assertion leaves only this helper, not the calling test, and it needs a function
        // that returns void.
        ASSERT_EQ (p->getRealValue(), value) << p->getParamName();
    }

    /** Prepared, with the given word length, hold, noise level and spread; noise following
        the signal unless told otherwise. */
    std::unique_ptr<BC> makeCrusher (float bits, float holdLength, float noiseDb, float spread)
    {
        auto bc = std::make_unique<BC>();
        prepare (*bc);
        setWhole (bc->getParamAt (BC::bitsIndex), bits);
        setWhole (bc->getParamAt (BC::rateIndex), holdLength);
        bc->getParamAt (BC::noiseIndex)->setRealValue (noiseDb);
        bc->getParamAt (BC::spreadIndex)->setRealValue (spread);
        return bc;
    }

    // Neutral settings: the finest step, a new value at each sample, noise at its floor and the
    // side signal at 100 percent. The floor has to mean no noise at all, because even a factor of
    // 1e-5 would far exceed the 2^-24 tolerance used with it.
    std::unique_ptr<BC> makeClean() { return makeCrusher (24.0f, 1.0f, -100.0f, 100.0f); }

    // Both channels get the same line, which stops one increment short of its end value. The
    // limits are captured by value, so the returned function outlives this call.
    Source ramp (float from, float to, int n)
    {
        return [=] (int, int i) { return from + (to - from) * (float) i / (float) n; };
    }

    // Type 1 marks an LFO here. Empty slots return null and are passed over, so the slots need not
    // be filled without gaps.
    int countLfos (BC& bc)
    {
        int count = 0;
        for (int slot = 0; slot < bc.getNumModulators(); ++slot)
            if (auto m = bc.getModulator (slot); m != nullptr && m->type.load() == 1)
                ++count;
        return count;
    }
}

class BitCrusherProcessorTest : public test::DataRootsTest {};

TEST_F (BitCrusherProcessorTest, cleanSettingsPassTheInputWithinTheFinestStep)
{
    auto bc = makeClean();
    // The channel number shifts the phase by one radian, so swapped or merged channels would fail
    // too.
    const auto source = [] (int ch, int i) { return 0.8f * (float) std::sin (0.013 * i + ch); };
    const auto out = run (*bc, 8 * blockSize, source);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8 * blockSize; ++i)
            ASSERT_NEAR (out[(size_t) ch][(size_t) i], source (ch, i), std::ldexp (1.0f, -24)) << ch << " " << i;
}

TEST_F (BitCrusherProcessorTest, wordLengthCutsTowardsZeroInStepsOfTwoToMinusBits)
{
    {
        // Two bits give steps of 0.25: 0.7 / 0.25 = 2.8 is cut to 2, hence 0.5. The negative side
        // tells truncation from rounding down, which would give -0.75.
        auto bc = makeCrusher (2.0f, 1.0f, -100.0f, 100.0f);
        const auto out = run (*bc, 16, constants (0.7f, -0.7f));
        EXPECT_EQ (out[0].back(), 0.5f);
        EXPECT_EQ (out[1].back(), -0.5f);
    }

    // A slow ramp over -1..1: every output is a multiple of the step, and the levels climb
    // by exactly one step.
    for (int bits : { 2, 8, 16 })
    {
        auto bc = makeCrusher ((float) bits, 1.0f, -100.0f, 100.0f);
        // The input climbs by 2 / 2^18 = 2^-17 per sample, half the 16-bit step, so even the
        // finest case visits each level and leaves no gap.
        const int n = 1 << 18;
        const auto out = run (*bc, n, ramp (-1.0f, 1.0f, n));
        const double step = std::ldexp (1.0, -bits);
        // The set sorts the outputs and drops repeats, so neighbouring entries are neighbouring
        // levels.
        std::set<float> levels (out[0].begin(), out[0].end());
        double smallest = 2.0;
        for (auto it = std::next (levels.begin()); it != levels.end(); ++it)
            smallest = std::min (smallest, (double) *it - (double) *std::prev (it));
        EXPECT_DOUBLE_EQ (smallest, step) << bits;
        // Steps and levels are exact in binary, so the remainder can be compared with zero without
        // a tolerance.
        for (float v : levels)
            ASSERT_EQ (std::fmod ((double) v, step), 0.0) << bits << " " << v;
        // Every 97th sample is enough here. An output that is no larger than the input, and less
        // than one step away from it, can only have been cut towards zero.
        for (int i = 0; i < n; i += 97)
        {
            const float x = ramp (-1.0f, 1.0f, n) (0, i);
            ASSERT_LE (std::abs (out[0][(size_t) i]), std::abs (x)) << "towards zero";
            ASSERT_LT (std::abs (out[0][(size_t) i] - x), step) << bits;
        }
    }
}

TEST_F (BitCrusherProcessorTest, rateReductionHoldsTheFirstSampleOfEachRun)
{
    auto bc = makeCrusher (24.0f, 4.0f, -100.0f, 100.0f);
    const float in[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    // The final 5 is the block size, so all samples arrive in one block. The run of four starts at
    // index 0, and index 4 opens the next one.
    const auto out = run (*bc, 5, [&] (int, int i) { return in[i]; }, 5);
    const float expected[] = { 0.1f, 0.1f, 0.1f, 0.1f, 0.5f };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (out[0][(size_t) i], expected[i], 1e-7f) << i;
}

TEST_F (BitCrusherProcessorTest, heldRunsKeepTheirLengthAcrossBlockEdges)
{
    struct Case { int holdLength, block; };
    // With hold 7 and blocks of 97, an edge falls after 13 runs and 6 samples, so the seventh
    // sample must repeat a value kept from the block before. With hold 2 and blocks of 1, each
    // pair is split across blocks.
    for (const auto c : { Case { 3, 500 }, Case { 7, 97 }, Case { 200, 512 }, Case { 2, 1 } })
    {
        auto bc = makeCrusher (24.0f, (float) c.holdLength, -100.0f, 100.0f);
        const int n = 40 * c.holdLength + 7;
        const auto out = run (*bc, n, ramp (0.0f, 0.9f, n), c.block);
        for (int i = 0; i < n; ++i)
        {
            // Rounds i down to the start of its run: with hold 7, sample 100 belongs to the run
            // that starts at 98.
            const auto first = (size_t) (i - i % c.holdLength);
            ASSERT_EQ (out[0][(size_t) i], out[0][first]) << c.holdLength << "/" << c.block << " at " << i;
            if (i % c.holdLength == 0 && i > 0)
            {
                // The equality above would also hold if one value were held for ever. The rising
                // input makes each new run strictly larger, which rules out runs that are too
                // long.
                ASSERT_GT (out[0][(size_t) i], out[0][(size_t) i - 1]) << "a new run at " << i;
            }
        }
    }
}

TEST_F (BitCrusherProcessorTest, noiseFollowingTheSignalStaysSilentOnSilence)
{
    auto bc = makeCrusher (8.0f, 1.0f, 0.0f, 150.0f);
    // Mode 1, noise scaled by the signal, is the default this case depends on. With noise at 0 dB,
    // any part not tied to the input would show up at once.
    ASSERT_EQ (bc->getParamAt (BC::noiseModeIndex)->getRealValue(), 1.0f);
    const auto out = run (*bc, 8 * blockSize, constants (0.0f, 0.0f));
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_EQ (v, 0.0f);
}

TEST_F (BitCrusherProcessorTest, freeNoiseIsStandardNormalAndDiffersPerChannel)
{
    auto bc = makeCrusher (24.0f, 1.0f, 0.0f, 100.0f);
    bc->getParamAt (BC::noiseModeIndex)->setRealValue (0.0f);
    // The filter would lower the deviation, so it is off while the raw noise is measured.
    bc->getParamAt (BC::filterEnabledIndex)->setRealValue (0.0f);
    // Enough samples for tight limits: chance moves the mean by about 1 / sqrt(96000) = 0.003 and
    // the deviation by less, well inside 0.01 and 0.02.
    const int n = 96000;
    const auto out = run (*bc, n, constants (0.0f, 0.0f), 511);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (deviation (out[(size_t) ch], 0, (size_t) n), 1.0, 0.02) << ch;
        EXPECT_NEAR (mean (out[(size_t) ch], 0, (size_t) n), 0.0, 0.01) << ch;
    }
    // With a mean near 0 and a deviation near 1, the average product is in effect the correlation
    // coefficient.
    double correlation = 0.0;
    for (int i = 0; i < n; ++i)
        correlation += (double) out[0][(size_t) i] * out[1][(size_t) i];
    EXPECT_LT (std::abs (correlation / n), 0.02) << "independent channels";

    // The filter (a low-pass at 8 kHz at first) takes part of it away.
    bc->getParamAt (BC::filterEnabledIndex)->setRealValue (1.0f);
    const auto filtered = run (*bc, n, constants (0.0f, 0.0f));
    // Only the second half is measured, which leaves out the start of the filtered run.
    EXPECT_LT (deviation (filtered[0], (size_t) n / 2, (size_t) n), 0.9);
}

TEST_F (BitCrusherProcessorTest, spreadScalesTheSideSignal)
{
    struct Case { float spread, left, right; };
    // L 0.1, R 0.3: mid 0.2, side 0.1 times spread / 100.
    for (const auto c : { Case { 0.0f, 0.2f, 0.2f }, Case { 100.0f, 0.1f, 0.3f }, Case { 200.0f, 0.0f, 0.4f },
                          Case { 150.0f, 0.05f, 0.35f } })
    {
        auto bc = makeCrusher (24.0f, 1.0f, -100.0f, c.spread);
        const auto out = run (*bc, 64, constants (0.1f, 0.3f));
        EXPECT_NEAR (out[0].back(), c.left, 1e-6f) << c.spread;
        EXPECT_NEAR (out[1].back(), c.right, 1e-6f) << c.spread;
    }

    // No spread: the two sides are the same even with free noise.
    auto bc = makeCrusher (8.0f, 1.0f, -6.0f, 0.0f);
    bc->getParamAt (BC::noiseModeIndex)->setRealValue (0.0f);
    const auto out = run (*bc, 4 * blockSize, sine (300.0, 0.5f));
    // Each channel has its own noise, so exact equality means the noise goes in before the side
    // signal is scaled away.
    EXPECT_EQ (out[0], out[1]);
    // Two silent channels would be equal as well, so the output must also carry a signal.
    EXPECT_GT (deviation (out[0], 0, out[0].size()), 0.1);
}

TEST_F (BitCrusherProcessorTest, monoBlocksAreCrushedAtTheirOwnLevel)
{
    // After a stereo block, a mono block's second side is its first, whatever came before.
    auto bc = makeCrusher (4.0f, 1.0f, -100.0f, 150.0f);
    // Leaves 0.9 as the last right-hand input. If the mono block picked it up, there would be a
    // side signal and the spread of 150 would move the output.
    run (*bc, blockSize, constants (0.0f, 0.9f));
    const auto out = run (*bc, blockSize, constants (0.7f, 0.0f), blockSize, 1);
    // Four bits give steps of 1/16: 0.7 * 16 = 11.2 is cut to 11, and 11 / 16 = 0.6875. With no
    // side signal, the spread changes nothing.
    for (float v : out[0])
        ASSERT_EQ (v, 0.6875f);
}

TEST_F (BitCrusherProcessorTest, sharedRateZeroLeavesTheBlockAlone)
{
    // Coarse bits, a long hold, full noise and no spread: if the block were processed at all, the
    // samples would change visibly.
    auto bc = makeCrusher (2.0f, 8.0f, 0.0f, 0.0f);
    bc->getSharedData().sampleRate = 0.0;
    const auto source = [] (int ch, int i) { return 0.3f * (float) std::sin (0.05 * i + 2 * ch); };
    const auto out = run (*bc, blockSize, source);
    // Put back before the assertions, since a failing one returns at once and would leave the
    // shared rate at zero.
    bc->getSharedData().sampleRate = rate;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], source (ch, i));
}

TEST_F (BitCrusherProcessorTest, scopesTakeEveryTenthSampleOfEachSide)
{
    auto bc = makeCrusher (24.0f, 1.0f, -100.0f, 100.0f);
    const auto out = run (*bc, 25, [] (int ch, int i) { return (ch == 0 ? 0.01f : -0.02f) * (float) i; }, 25);
    float left[8] = {}, right[8] = {};
    // 25 samples hold two complete groups of ten, and the first of each group, index 0 and 10, is
    // queued. Index 20 opens an incomplete group and is not there yet.
    ASSERT_EQ (bc->getScopeQueue (0).read (left, 8), 2);
    ASSERT_EQ (bc->getScopeQueue (1).read (right, 8), 2);
    for (int k = 0; k < 2; ++k)
    {
        // Compared with the output, not the source, as the scopes show the processed signal.
        EXPECT_EQ (left[k], out[0][(size_t) (10 * k)]);
        EXPECT_EQ (right[k], out[1][(size_t) (10 * k)]);
    }
    // The five samples left over are carried as the offset, so the spacing of ten can continue
    // across blocks.
    EXPECT_EQ (bc->getScopeOffset(), 5);
}

TEST_F (BitCrusherProcessorTest, stateLoadsKeepOneLfoAtHalfSweep)
{
    BC bc;
    // Fetched before the loads and used after them, so the parameter object itself must survive a
    // load.
    auto* freq = bc.getParamAt (BC::filterFreqIndex);
    bc.getFilter().getResParam()->setRealValue (3.0f);
    setWhole (bc.getParamAt (BC::bitsIndex), 6.0f);
    juce::MemoryBlock blob;
    bc.getStateInformation (blob);

    // Repeated loads would expose an LFO being added each time instead of the existing one being
    // reused or replaced.
    for (int load = 0; load < 3; ++load)
    {
        bc.setStateInformation (blob.getData(), (int) blob.getSize());
        // Loading finishes later through the message loop, and the filter has a pending step of
        // its own. Both must be done before anything is read.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! bc.isApplyPending() && ! bc.getFilter().isApplyPending(); }));
    }
    ASSERT_EQ (countLfos (bc), 1);
    ASSERT_NE (bc.getLfo(), nullptr);
    // Looked up after the loads, so the checks follow the LFO to whichever slot it now has.
    const int slot = bc.getModulatorSlot (bc.getLfo());
    ASSERT_GE (slot, 0);
    EXPECT_TRUE (bc.getModulator (slot)->locked.load());
    EXPECT_FLOAT_EQ (freq->getValueObject()->getModScalar (slot), 0.5f);
    // The list entry must point at the current LFO's value. A link left over from before the load
    // would no longer steer the sweep.
    EXPECT_EQ (bc.getParamAt (BC::filterLfoFreqIndex)->getValueObject(), bc.getLfo()->getFreqParam().getValueObject());
    EXPECT_NEAR (bc.getFilter().getResParam()->getRealValue(), 3.0f, 1e-4f) << "the filter's child";
    EXPECT_FLOAT_EQ (bc.getParamAt (BC::bitsIndex)->getRealValue(), 6.0f);
    EXPECT_EQ (bc.getParamAt (BC::rateIndex)->getCurrentRangeEnd(), 200.0f);
}

TEST_F (BitCrusherProcessorTest, factoryParametersAndFilterLinks)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (BC::bitCrusherTypeId));
    auto* bc = dynamic_cast<BC*> (made.get());
    ASSERT_NE (bc, nullptr);
    EXPECT_EQ (bc->getName(), "BitCrusher");
    const char* ids[] = { "intPlugEnabled", "Mix", "Noise", "Bits", "RateReduction", "NoiseMode", "Spread",
                          "FilterintPlugEnabled", "FilterMix", "FilterFreq", "FilterRes", "FilterGain",
                          "FilterLFOFreq", "FilterLFOAmp", "FilterLFOWarp", "FilterLFOPhase" };
    ASSERT_EQ (bc->getNumParams(), BC::numParams);
    for (int i = 0; i < BC::numParams; ++i)
        EXPECT_EQ (bc->getParam (i)->getParamName(), ids[i]) << i;
    // The group starts at index 8, so the filter's enable switch at 7 has no group although its
    // name begins with Filter.
    EXPECT_EQ (bc->findGroupName (7), "");
    EXPECT_EQ (bc->findGroupName (8), "Filter");
    EXPECT_EQ (bc->findGroupName (15), "Filter");

    auto& filter = bc->getFilter();
    EXPECT_FALSE (filter.autoLoadDefault);
    // Shared value objects mean that an edit through the processor's list and one through the
    // filter reach the same value.
    EXPECT_EQ (bc->getParamAt (BC::filterFreqIndex)->getValueObject(), filter.getFreqParam()->getValueObject());
    EXPECT_EQ (bc->getParamAt (BC::filterEnabledIndex)->getValueObject(), filter.getEnabledParam()->getValueObject());
    auto* lfo = bc->getLfo();
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (countLfos (*bc), 1);
    // The order here must match the four consecutive indices from filterLfoFreqIndex, because the
    // loop pairs them by position.
    MidiParam* lfoParams[] = { &lfo->getFreqParam(), &lfo->getAmpParam(), &lfo->getSkewParam(), &lfo->getPhaseParam() };
    for (int i = 0; i < 4; ++i)
    {
        auto* p = bc->getParamAt ((BC::ParamIndex) (BC::filterLfoFreqIndex + i));
        EXPECT_EQ (p->getValueObject(), lfoParams[i]->getValueObject()) << i;
        EXPECT_EQ (p->getName (100), lfoParams[i]->getName (100)) << i;
    }
    const int slot = bc->getModulatorSlot (lfo);
    // A scalar of 0.5 gives the LFO half sweep on the filter frequency from construction, the same
    // state that loading has to preserve.
    EXPECT_FLOAT_EQ (bc->getParamAt (BC::filterFreqIndex)->getValueObject()->getModScalar (slot), 0.5f);
    EXPECT_TRUE (bc->getModulator (slot)->locked.load());

    struct Initial { BC::ParamIndex index; float value; const char* label; };
    const Initial initials[] = { { BC::noiseIndex, -60.0f, "Noise" }, { BC::bitsIndex, 2.0f, "Bits" },
                                 { BC::rateIndex, 1.0f, "Rate Redux" }, { BC::noiseModeIndex, 1.0f, "Noise Mode" },
                                 { BC::spreadIndex, 150.0f, "Spread" } };
    for (const auto& i : initials)
    {
        EXPECT_FLOAT_EQ (bc->getParamAt (i.index)->getRealValue(), i.value) << i.label;
        EXPECT_EQ (bc->getParamAt (i.index)->getName (100), i.label);
    }
    EXPECT_EQ (bc->getParamAt (BC::noiseModeIndex)->buttonMode, 1);
    auto* bits = bc->getParamAt (BC::bitsIndex);
    // 7.6 must become 7: the fraction is dropped, not rounded.
    bits->setRealValue (7.6f);
    EXPECT_FLOAT_EQ (bits->getRealValue(), 7.0f) << "whole numbers";
    // Position 0.5 is the middle of the control's travel, so these two lines pin the skew of each
    // range: 8 bits and -32 dB at the centre.
    EXPECT_NEAR (bits->getNormalisableRange().convertFrom0to1 (0.5f), 8.0f, 0.01f);
    EXPECT_NEAR (bc->getParamAt (BC::noiseIndex)->getNormalisableRange().convertFrom0to1 (0.5f), -32.0f, 0.01f);
}

TEST_F (BitCrusherProcessorTest, steadyBlocksAllocateNothing)
{
    auto bc = makeCrusher (6.0f, 5.0f, -12.0f, 150.0f);
    // Free noise keeps the generator busy although the buffers start out silent.
    bc->getParamAt (BC::noiseModeIndex)->setRealValue (0.0f);
    juce::AudioBuffer<float> b (2, blockSize), shortBlock (2, 100);
    juce::MidiBuffer midi;
    b.clear();
    shortBlock.clear();
    // One block runs ahead of the probe, so work done only on the first call is not counted.
    bc->processBlock (b, midi);
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 8; ++k)
        {
            bc->processBlock (b, midi);
            // Alternating with a shorter block shows that a change of length does not trigger a
            // reallocation either.
            bc->processBlock (shortBlock, midi);
        }
        EXPECT_EQ (probe.allocations(), 0u);
    }
}

} // namespace bit_crusher_processor_test
