/*
 * Checks an effect with an inner graphic equaliser and compressor by feeding it generated signals
 * and measuring what comes out. makeBrasquel prepares a processor and sets its limiter and filter
 * switches, then run pushes a source function through it block by block and returns one vector per
 * channel. The signal tests either wait out the settle samples or compare two processors fed
 * alike, so start-up does not disturb the result. The state tests wait after a load until nothing
 * is pending in the processor or its two children before they read values back.
 */
#include "effects/saturation/BrasquelProcessor.h"
#include "core/InternalPluginFactory.h"
#include "SaturationTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <memory>

namespace brasquel_processor_test
{

using namespace saturation;
using BQ = BrasquelProcessor;
using CP = CompressorProcessor;

namespace
{
    // Both switches are written every time because a new processor starts with the filter on and
    // the limiter off. The enable parameter keeps its start value here.
    std::unique_ptr<BQ> makeBrasquel (bool limiter, bool filter)
    {
        auto b = std::make_unique<BQ>();
        prepare (*b);
        b->getParam (BQ::useLimiterIndex)->setRealValue (limiter ? 1.0f : 0.0f);
        b->getParam (BQ::filterMixIndex)->setRealValue (filter ? 1.0f : 0.0f);
        return b;
    }

    // With 512-sample blocks this is 12288 samples, about a quarter of a second at 48 kHz.
    constexpr int settle = 24 * blockSize;
}

class BrasquelProcessorTest : public test::DataRootsTest {};

TEST_F (BrasquelProcessorTest, withBothStagesOffTheOutputIsTheEqualisers)
{
    // The reference equaliser keeps its default settings, as the inner one does, so the two must
    // agree bit for bit. Any residue of a switched-off stage would break the exact comparison.
    auto b = makeBrasquel (false, false);
    GraphicEQProcessor reference;
    prepare (reference);
    const auto source = [] (int ch, int i) { return 0.6f * (float) std::sin (0.021 * i + ch) + 0.2f * (float) std::sin (0.7 * i); };
    const auto out = run (*b, settle, source);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // The reference gets the same samples in the same block lengths, with its state carried from
    // block to block, so sample start + i here lines up with out.
    for (int start = 0; start < settle; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, source (ch, start + i));
        reference.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (out[(size_t) ch][(size_t) (start + i)], block.getSample (ch, i)) << ch << " " << start + i;
    }

}

TEST_F (BrasquelProcessorTest, saturationCurve)
{
    struct Case { float in, out; };
    // The curve is odd and not monotonic: it gives 1.0 at input 1 but only 0.8377 at input 10, so
    // a large input comes out lower than a moderate one.
    for (const auto c : { Case { 1.0f, 1.0f }, Case { 0.5f, 0.7985f }, Case { -0.5f, -0.7985f }, Case { 10.0f, 0.8377f },
                          Case { 0.0f, 0.0f }, Case { -10.0f, -0.8377f } })
        EXPECT_NEAR (BQ::saturate (c.in), c.out, 5e-4f) << c.in;

    // Through the block path, a constant settles at the curve's value.
    auto b = makeBrasquel (true, false);
    // The channels get different constants, 0.5 and 10, which also shows that each is shaped on
    // its own. The tolerance is wider than for the bare curve because the whole chain is in the
    // path.
    const auto out = run (*b, settle, constants (0.5f, 10.0f));
    EXPECT_NEAR (out[0].back(), 0.7985f, 2e-3f);
    EXPECT_NEAR (out[1].back(), 0.8377f, 2e-3f);
}

TEST_F (BrasquelProcessorTest, filterIsAnEightKilohertzButterworthLowPass)
{
    struct Case { double hz, expectedDb; };
    // The figures are those of a second-order bilinear design at 48 kHz. For 16 kHz, tan(60 deg) /
    // tan(30 deg) = 3, and 10 log10(1 + 3^4) = 19.1 dB down; at the cutoff the ratio is 1, which
    // gives 3.0 dB.
    for (const auto c : { Case { 16000.0, -19.1 }, Case { 8000.0, -3.0 }, Case { 100.0, 0.0 } })
    {
        // Dividing by a run without the filter cancels the equaliser's own gain at that frequency.
        // The 19200 measured samples hold whole periods of each tone, for instance 40 at 100 Hz.
        auto filtered = makeBrasquel (false, true), plain = makeBrasquel (false, false);
        const auto a = run (*filtered, settle + 19200, sine (c.hz, 0.25f));
        const auto b = run (*plain, settle + 19200, sine (c.hz, 0.25f));
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dB (toneAt (a[(size_t) ch], settle, 19200, c.hz) / toneAt (b[(size_t) ch], settle, 19200, c.hz)),
                         c.expectedDb, 0.1) << c.hz << " Hz, channel " << ch;
    }
}

TEST_F (BrasquelProcessorTest, monoBlocksWriteOnlyTheirChannel)
{
    auto b = makeBrasquel (true, true);
    const auto stereo = run (*b, settle, sine (500.0, 0.5f));
    auto mono = makeBrasquel (true, true);
    // The last argument makes the blocks one channel wide. Channel 0 must match the stereo run, so
    // nothing may depend on a second channel being there.
    const auto single = run (*mono, settle, sine (500.0, 0.5f), blockSize, 1);
    ASSERT_EQ (single[0].size(), stereo[0].size());
    for (size_t i = 0; i < single[0].size(); ++i)
        ASSERT_NEAR (single[0][i], stereo[0][i], 1e-6f) << i;
}

TEST_F (BrasquelProcessorTest, childrenRoundTripAndOlderStatesLoadFromTheTree)
{
    // A load can finish later in the processor or in either child, so reading values is only
    // meaningful once none of the three reports a pending apply.
    auto settled = [] (BQ& b)
    {
        return test::pumpUntil ([&] { return ! b.isApplyPending() && ! b.getCompressor().isApplyPending()
                                             && ! b.getEqualiser().isApplyPending(); });
    };

    BQ saved;
    saved.getCompressor().getParamAt (CP::thresholdIndex)->setRealValue (-33.0f);
    saved.getEqualiser().getBandParam (4)->setRealValue (-9.0f);
    saved.getParam (BQ::useLimiterIndex)->setRealValue (1.0f);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    BQ loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (settled (loaded));
    EXPECT_NEAR (loaded.getCompressor().getParamAt (CP::thresholdIndex)->getRealValue(), -33.0f, 0.01f);
    EXPECT_NEAR (loaded.getEqualiser().getBandParam (4)->getRealValue(), -9.0f, 0.01f);
    EXPECT_EQ (loaded.getParam (BQ::useLimiterIndex)->getRealValue(), 1.0f);
    EXPECT_EQ (loaded.getCompressor().getParamAt (CP::autoMakeupIndex)->getRealValue(), 1.0f);

    CP olderCompressor;
    olderCompressor.getParamAt (CP::thresholdIndex)->setRealValue (-21.0f);
    GraphicEQProcessor olderEq;
    olderEq.getBandParam (4)->setRealValue (5.0f);
    // This builds the older layout, in which the children's state nodes sit directly in the
    // processor's tree. They are copied because a ValueTree node can have only one parent and
    // these still belong to scratch.
    juce::ValueTree older ("Brasquel"), scratch ("x");
    for (InternalPlugin* inner : { (InternalPlugin*) &olderCompressor, (InternalPlugin*) &olderEq })
    {
        inner->saveToTree (scratch);
        for (auto child : scratch)
            older.appendChild (child.createCopy(), nullptr);
    }
    // The target still holds -33 and -9 from the first load, so the new values can only come from
    // this tree.
    loaded.loadExtraState (older);
    ASSERT_TRUE (settled (loaded));
    EXPECT_NEAR (loaded.getCompressor().getParamAt (CP::thresholdIndex)->getRealValue(), -21.0f, 0.01f);
    EXPECT_NEAR (loaded.getEqualiser().getBandParam (4)->getRealValue(), 5.0f, 0.01f);
}

TEST_F (BrasquelProcessorTest, factoryParametersColoursAndBandLinks)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (BQ::brasquelTypeId));
    auto* b = dynamic_cast<BQ*> (made.get());
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getName(), "Brasquel");
    EXPECT_EQ (b->getEnabledParam()->getRealValue(), 0.0f) << "starts off";
    ASSERT_EQ (b->getNumParams(), BQ::firstBandIndex + GraphicEQProcessor::numBands);

    const char* ids[] = { "intPlugEnabled", "Mix", "UseLimiter", "Q", "FilterMix" };
    for (int i = 0; i < BQ::firstBandIndex; ++i)
        EXPECT_EQ (b->getParam (i)->getParamName(), ids[i]) << i;
    auto& eq = b->getEqualiser();
    // Comparing the value objects by address proves a true link: a change through either parameter
    // is a change to the other, with no copying between them.
    EXPECT_EQ (b->getParam (BQ::qIndex)->getValueObject(), eq.getQParam()->getValueObject());
    for (int band = 0; band < GraphicEQProcessor::numBands; ++band)
    {
        auto* p = b->getParam (BQ::firstBandIndex + band);
        EXPECT_EQ (p->getValueObject(), eq.getBandParam (band)->getValueObject()) << band;
        EXPECT_EQ (p->getParamName(), eq.getBandParam (band)->getParamName()) << band;
    }

    struct Toggle { int index; const char* label; float initial; juce::Colour colour; };
    const Toggle toggles[] = { { BQ::useLimiterIndex, "Limit", 0.0f, juce::Colour (0xFF008080).withBrightness (0.5f) },
                               { BQ::filterMixIndex, "Filter", 1.0f, juce::Colour (0xFF800080).withBrightness (0.3f) } };
    for (const auto& t : toggles)
    {
        auto* p = b->getParam (t.index);
        EXPECT_EQ (p->getName (100), t.label);
        EXPECT_EQ (p->buttonMode, 1);
        EXPECT_EQ (p->getRealValue(), t.initial);
        EXPECT_EQ (p->getValueObject()->colour, t.colour.getARGB()) << t.label;
    }
    EXPECT_FLOAT_EQ (b->getParam (BQ::filterMixIndex)->getDefaultValue(), 1.0f);

    auto& c = b->getCompressor();
    EXPECT_FALSE (c.autoLoadDefault);
    EXPECT_FALSE (eq.autoLoadDefault);
    EXPECT_EQ (c.getParamAt (CP::autoReleaseIndex)->getRealValue(), 1.0f);
    EXPECT_NEAR (c.getParamAt (CP::attackIndex)->getRealValue(), 0.25f, 1e-5f);
    EXPECT_NEAR (c.getParamAt (CP::softClipIndex)->getRealValue(), 1.0f, 1e-4f);
    EXPECT_EQ (c.getParamAt (CP::autoMakeupIndex)->getRealValue(), 1.0f);
}

TEST_F (BrasquelProcessorTest, steadyBlocksAllocateNothing)
{
    auto b = makeBrasquel (true, true);
    juce::AudioBuffer<float> block (2, blockSize), shortBlock (2, 100);
    juce::MidiBuffer midi;
    block.clear();
    shortBlock.clear();
    // One block runs before the probe exists, so first-use allocations are not counted. After
    // that, switching between 512 and 100 samples must not allocate either.
    b->processBlock (block, midi);
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 8; ++k)
        {
            b->processBlock (block, midi);
            b->processBlock (shortBlock, midi);
        }
        EXPECT_EQ (probe.allocations(), 0u);
    }
}

} // namespace brasquel_processor_test
