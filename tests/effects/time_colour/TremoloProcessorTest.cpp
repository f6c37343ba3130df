/*
 * Feeds a constant 1.0 through a TremoloProcessor in most tests, so that the output is the gain
 * curve itself and can be checked for range, rate, ramps and block handling. makeTremolo returns a
 * prepared processor once its LFO has a wave table, and the measurements skip the first settle
 * samples, in which the LFO's own gains still rise. The last test covers the factory, the
 * parameter links to the LFO and the saved state.
 */
#include "effects/time_colour/TremoloProcessor.h"
#include "core/InternalPluginFactory.h"
#include "ModFxTestKit.h"
#include <gtest/gtest.h>
#include <memory>

namespace tremolo_processor_test
{

using namespace modfx;

namespace
{
    std::unique_ptr<TremoloProcessor> makeTremolo (double bpm = 120.0)
    {
        auto t = std::make_unique<TremoloProcessor>();
        prepare (*t, bpm);
        // The wave table must be there before the first block, or the measured curve would depend
        // on when it arrives.
        EXPECT_TRUE (waitForTable (*t->getLfo().getGenerator()));
        return t;
    }

    /** Sets "Freq" in hertz: beat quantisation off. */
    void setHertz (TremoloProcessor& t, float hz)
    {
        // The unit is switched before the value is set, so that hz is taken as hertz and not as
        // bars; refreshUnits then lets the LFO follow the new unit.
        t.getFreqParam()->setBeatQuantisation (0);
        t.getFreqParam()->setRealValue (hz);
        t.getLfo().refreshUnits();
    }

    constexpr int settle = 12000; // the LFO's level and channel gains ramp in first
}

class TremoloProcessorTest : public test::DataRootsTest {};

TEST_F (TremoloProcessorTest, gainIsHalfOfDepthTimesShapePlusOneMinusDepth)
{
    struct Case { float depth, low, high; };
    // The gain is 0.5 * (depth * shape + 1 - depth) with the shape running from -1 to 1. At 8 %
    // the low is 0.5 * (-0.08 + 0.92) = 0.42 and the high 0.5 * (0.08 + 0.92) = 0.5. The high is
    // 0.5 at any depth, and above 50 % the low goes negative, which inverts the signal.
    const Case cases[] = { { 0.0f, 0.5f, 0.5f }, { 8.0f, 0.42f, 0.5f }, { 50.0f, 0.0f, 0.5f }, { 100.0f, -0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        auto t = makeTremolo();
        t->getDepthParam()->setRealValue (c.depth);
        // 24000 samples after settling are half a second, two cycles at the default 1/8 bar and
        // 120 bpm, so both extremes occur.
        const auto out = run (*t, settle + 24000, constant (1.0f));
        EXPECT_NEAR (minOf (out[0], settle), c.low, 0.003f);
        EXPECT_NEAR (maxOf (out[0], settle), c.high, 0.003f);
        EXPECT_EQ (out[0], out[1]) << "the generator's second channel is not inverted";
    }
}

TEST_F (TremoloProcessorTest, fullDepthSineInvertsTheTroughAtTheLfoRate)
{
    auto t = makeTremolo();
    t->getDepthParam()->setRealValue (100.0f);
    setHertz (*t, 5.0f);
    const auto out = run (*t, settle + 48000, constant (1.0f));

    double sumOfSquares = 0.0;
    for (size_t i = settle; i < out[0].size(); ++i)
        sumOfSquares += (double) out[0][i] * out[0][i];
    // The mean square of a sine of amplitude A is A * A / 2, here 0.25 / 2 = 0.125. One second
    // holds five whole cycles at 5 Hz, so no part cycle shifts the mean.
    EXPECT_NEAR (sumOfSquares / 48000.0, 0.125, 0.002) << "a sine of amplitude 0.5";
    EXPECT_EQ (risingCrossings (out[0], 0.0f, settle), 5);

    // The sine itself: each sample against the one a quarter period earlier.
    const int quarter = 48000 / 20;
    double worst = 0.0;
    for (size_t i = settle + quarter; i < out[0].size(); ++i)
    {
        const double a = out[0][i], b = out[0][i - quarter];
        worst = std::max (worst, std::abs (a * a + b * b - 0.25));
    }
    EXPECT_LT (worst, 0.005);
}

TEST_F (TremoloProcessorTest, freqInBarsFollowsTheTempo)
{
    // A fresh tremolo asks for 0.1 bar; the "common" grid holds it at 1/8 bar.
    struct Case { double bpm; float bars; int cyclesInTwoSeconds; };
    // At 90 bpm a bar lasts 2.667 s and a quarter of it 0.667 s, which gives three cycles in two
    // seconds. The same 1/8 bar gives 8 cycles at 120 bpm and 4 at 60.
    const Case cases[] = { { 120.0, 0.125f, 8 }, { 60.0, 0.125f, 4 }, { 120.0, 0.25f, 4 }, { 90.0, 0.25f, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        auto t = makeTremolo (c.bpm);
        EXPECT_EQ (t->getFreqParam()->getUnits(), "meas");
        // The 0.125 cases leave the parameter untouched, so they also check the value a fresh
        // tremolo settles on.
        if (c.bars != 0.125f)
            t->getFreqParam()->setRealValue (c.bars);
        EXPECT_FLOAT_EQ (t->getFreqParam()->getRealValue(), c.bars);
        t->getDepthParam()->setRealValue (100.0f);
        const auto out = run (*t, settle + 96000, constant (1.0f));
        // The phase at the end of settling is not fixed, so one crossing more or less is allowed
        // at the edges.
        EXPECT_NEAR (risingCrossings (out[0], 0.0f, settle), c.cyclesInTwoSeconds, 1);
    }
}

TEST_F (TremoloProcessorTest, aDepthChangeRampsOverOneBlock)
{
    auto t = makeTremolo();
    // A slow LFO keeps its own movement small, about 0.00013 per sample at full depth, so a larger
    // step could only come from the depth change.
    setHertz (*t, 2.0f);
    t->getDepthParam()->setRealValue (0.0f);
    const auto before = run (*t, settle, constant (1.0f));
    // At depth 0 the gain is a flat 0.5, whatever the shape.
    ASSERT_NEAR (before[0].back(), 0.5f, 1e-4f);

    t->getDepthParam()->setRealValue (100.0f);
    const auto ramp = run (*t, blockSize, constant (1.0f));
    EXPECT_NEAR (ramp[0].front(), 0.5f, 0.005f) << "no step at the block start";
    float largestStep = 0.0f;
    for (size_t i = 1; i < ramp[0].size(); ++i)
        largestStep = std::max (largestStep, std::abs (ramp[0][i] - ramp[0][i - 1]));
    // Without a ramp the gain could jump from 0.5 to -0.5 between two samples, depending on the
    // phase.
    EXPECT_LT (largestStep, 0.005f);

    // From the next block on, the full depth: 0.5 x shape.
    const auto after = run (*t, 24000, constant (1.0f));
    EXPECT_NEAR (maxOf (after[0]), 0.5f, 0.003f);
    EXPECT_NEAR (minOf (after[0]), -0.5f, 0.003f);
}

TEST_F (TremoloProcessorTest, monoBlocksAndLongBlocksAreModulated)
{
    auto t = makeTremolo();
    t->getDepthParam()->setRealValue (100.0f);
    // The last argument of run is the channel count, the one before it the block size.
    const auto mono = run (*t, settle + 12000, constant (1.0f), 0, blockSize, 1);
    EXPECT_NEAR (minOf (mono[0], settle), -0.5f, 0.01f);

    // Four prepared blocks at once run in parts: the same gain curve as four blocks.
    auto a = makeTremolo(), b = makeTremolo();
    // Both get the same depth before their first block, so they differ only in how the samples are
    // split into blocks.
    a->getDepthParam()->setRealValue (100.0f);
    b->getDepthParam()->setRealValue (100.0f);
    const auto inBlocks = run (*a, 4 * blockSize * 20, constant (1.0f));
    const auto inOne = run (*b, 4 * blockSize * 20, constant (1.0f), 0, 4 * blockSize);
    for (size_t i = 0; i < inBlocks[0].size(); i += 97)
        EXPECT_NEAR (inBlocks[0][i], inOne[0][i], 1e-5f) << i;
}

TEST_F (TremoloProcessorTest, factoryParametersAndState)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (TremoloProcessor::tremoloTypeId));
    auto* t = dynamic_cast<TremoloProcessor*> (made.get());
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->getName(), "Tremolo");
    EXPECT_EQ (t->typeId, 37);

    const char* names[] = { "Mix", "Depth", "Freq", "Skew" };
    ASSERT_EQ (t->getNumParams(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (t->getParam (i)->getName (100), names[i]) << i;
    EXPECT_EQ (t->getParam (0)->getValueObject(), t->getMixParam()->getValueObject());
    // Depth and skew are the LFO's own amplitude and warp parameters under other names: writing
    // one writes the other.
    EXPECT_EQ (t->getDepthParam()->getValueObject(), t->getLfo().getAmpParam()->getValueObject());
    EXPECT_EQ (t->getSkewParam()->getValueObject(), t->getLfo().getWarpParam()->getValueObject());
    EXPECT_FLOAT_EQ (t->getDepthParam()->getRealValue(), 8.0f);
    EXPECT_EQ (t->getDepthParam()->getUnits(), "%");
    EXPECT_FLOAT_EQ (t->getEnabledParam()->getRealValue(), 1.0f);

    // The LFO's settings travel in the extra state.
    t->getLfo().getGenerator()->setWaveType (2);
    t->getDepthParam()->setRealValue (30.0f);
    juce::MemoryBlock blob;
    t->getStateInformation (blob);

    TremoloProcessor loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    // The state is not fully applied when setStateInformation returns; messages are pumped until
    // nothing is pending, and only then are the values read.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending(); }));
    EXPECT_EQ (loaded.getLfo().getGenerator()->getWaveType(), 2);
    EXPECT_FLOAT_EQ (loaded.getDepthParam()->getRealValue(), 30.0f);
    EXPECT_EQ (loaded.getFreqParam()->getUnits(), "meas");
}

} // namespace tremolo_processor_test
