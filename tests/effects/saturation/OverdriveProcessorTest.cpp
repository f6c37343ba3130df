/*
 * Drives a distortion chain of pre-gain, fattening, four harmonic generators, an equaliser, a
 * compressor and post gain, and measures what each part adds. makeNeutral gives a processor whose
 * stages leave the signal nearly alone, so a test can turn up one control and attribute the change
 * to it. Most level checks skip the settle samples, take one tone's amplitude with toneAt and
 * divide out the equaliser's designed gain. The remaining tests cover the scope feed, saved
 * states, links to the inner processors and allocation during processing.
 */
#include "effects/saturation/OverdriveProcessor.h"
#include "core/InternalPluginFactory.h"
#include "SaturationTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace overdrive_processor_test
{

using namespace saturation;
using OD = OverdriveProcessor;
using CP = CompressorProcessor;

namespace
{
    /** Switched on, with a flat equaliser and a compressor that never acts below 0 dBFS. */
    std::unique_ptr<OD> makeNeutral()
    {
        // A new overdrive starts switched off and then passes its input straight through, so it
        // has to be enabled before any stage can be measured.
        auto od = std::make_unique<OD>();
        prepare (*od);
        od->getEnabledParam()->setRealValue (1.0f);
        auto& c = od->getCompressor();
        c.getParamAt (CP::thresholdIndex)->setRealValue (0.0f);
        c.getParamAt (CP::kneeIndex)->setRealValue (0.0f);
        c.getParamAt (CP::ratioIndex)->setRealValue (0.1f);
        // A new overdrive sets the inner compressor's soft clip to 1, so it has to be taken back
        // to 0 here or it could bend the levels under test.
        c.getParamAt (CP::softClipIndex)->setRealValue (0.0f);
        return od;
    }

    // Past the inner processors' start-up crossfades and the compressor's output ramp.
    constexpr int settle = 24 * blockSize;

    /** The inner equaliser's designed gain at hz: its bands at 0 dB are not quite flat. */
    double eqGain (OD& od, double hz) { return std::abs (od.getEqualiser().getDesignedResponse (hz)); }
}

class OverdriveProcessorTest : public test::DataRootsTest {};

TEST_F (OverdriveProcessorTest, switchedOffPassesTheInputUntouched)
{
    OD od;
    prepare (od);
    ASSERT_EQ (od.getEnabledParam()->getRealValue(), 0.0f) << "a new overdrive starts off";
    // The harmonic and the gain are set far from neutral so that a stage running by mistake would
    // show. The comparison is exact and starts at the first sample, so not even a start-up fade is
    // allowed.
    od.getParamAt (OD::distBIndex)->setRealValue (100.0f);
    od.getParamAt (OD::gainIndex)->setRealValue (12.0f);
    const auto source = [] (int ch, int i) { return 0.9f * (float) std::sin (0.01 * i + ch); };
    const auto out = run (od, 4 * blockSize, source);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4 * blockSize; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], source (ch, i)) << ch << " " << i;
}

TEST_F (OverdriveProcessorTest, lowestPreGainSilencesEverything)
{
    auto od = makeNeutral();
    // The bottom of the range has to mean true silence. Taken as a plain factor, -100 dB would
    // leave 0.8 * 0.00001 = 0.000008, and fattening at full would raise that to 0.000008^0.34,
    // about 0.018, which is plainly audible.
    od->getParamAt (OD::preGainIndex)->setRealValue (-100.0f);
    od->getParamAt (OD::fattenIndex)->setRealValue (100.0f);
    od->getParamAt (OD::distDIndex)->setRealValue (100.0f);
    const auto out = run (*od, settle, sine (300.0, 0.8f));
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_EQ (v, 0.0f);
}

TEST_F (OverdriveProcessorTest, neutralSettingsPassTheSignalAtUnity)
{
    auto od = makeNeutral();
    const auto out = run (*od, settle + 19200, sine (200.0, 0.5f));
    // This guards the next two checks: they scale by the equaliser's gain and would still pass if
    // that gain were far from flat. The 19200 samples hold 80 whole periods of 200 Hz.
    ASSERT_NEAR (eqGain (*od, 200.0), 1.0, 0.05);
    EXPECT_NEAR (toneAt (out[0], settle, 19200, 200.0), 0.5 * eqGain (*od, 200.0), 0.001);
    EXPECT_NEAR (toneAt (out[1], settle, 19200, 200.0), 0.5 * eqGain (*od, 200.0), 0.001);
}

TEST_F (OverdriveProcessorTest, fattenRaisesLevelsByTheirPowerKeepingTheSign)
{
    struct Case { float fatten, in, expected; };
    // |x|^(1 - 0.66 F), F the normalised (skewed) position.
    const Case cases[] = { { 100.0f, 0.25f, 0.6245f }, { 100.0f, -0.25f, -0.6245f }, { 0.0f, 0.25f, 0.25f },
                           { 25.0f, 0.25f, std::pow (0.25f, 1.0f - 0.66f * 0.5f) } };
    // At 100 the exponent is 1 - 0.66 = 0.34 and 0.25^0.34 is about 0.624. At 25 the skewed
    // position is 0.5, so the exponent is 0.67 and the result about 0.395. The second channel gets
    // the negated input, so both signs are tried in each case.
    for (const auto& c : cases)
    {
        auto od = makeNeutral();
        od->getParamAt (OD::fattenIndex)->setRealValue (c.fatten);
        const auto out = run (*od, settle + blockSize, constants (c.in, -c.in));
        EXPECT_NEAR (out[0].back(), c.expected, 0.002f) << c.fatten << " " << c.in;
        EXPECT_NEAR (out[1].back(), -c.expected, 0.002f) << c.fatten << " " << c.in;
    }
}

TEST_F (OverdriveProcessorTest, eachDistAddsItsOwnHarmonic)
{
    // A 0.25 sine: Dist B adds 2x^2 = 0.0625 - 0.0625 cos 2wt; the k-th adds its top
    // harmonic at 0.25^(k + 2) and nothing above it.
    for (int k = 0; k < OD::numHarmonics; ++k)
    {
        auto od = makeNeutral();
        // Stepping from distBIndex relies on the four Dist entries standing next to each other in
        // the enum, in order of harmonic.
        od->getParamAt ((OD::ParamIndex) (OD::distBIndex + k))->setRealValue (100.0f);
        const auto out = run (*od, settle + 19200, sine (200.0, 0.25f));
        const int order = k + 2;
        // The harmonic passes through the equaliser after it is made, so the gain at the
        // harmonic's own frequency is divided out, not the gain at 200 Hz.
        const double top = toneAt (out[0], settle, 19200, 200.0 * order) / eqGain (*od, 200.0 * order);
        EXPECT_NEAR (dB (top / std::pow (0.25, order)), 0.0, 0.5) << "order " << order;
        // The smallest top harmonic, order 5, is 0.25^5 = 0.00098, so this limit still lies well
        // below the thing being measured.
        EXPECT_LT (toneAt (out[0], settle, 19200, 200.0 * (order + 1)), 1.0e-4) << "order " << order;
        if (order == 2)
        {
            EXPECT_NEAR (toneAt (out[0], settle, 19200, 0.0), 0.0625, 0.002);
            EXPECT_NEAR (toneAt (out[0], settle, 19200, 200.0), 0.25 * eqGain (*od, 200.0), 0.001) << "the dry signal stays";
        }
    }
}

TEST_F (OverdriveProcessorTest, halfAmountAddsHalfTheHarmonic)
{
    auto od = makeNeutral();
    od->getParamAt (OD::distBIndex)->setRealValue (50.0f);
    const auto out = run (*od, settle + 19200, sine (200.0, 0.25f));
    // The amount scales linearly: half of the 0.0625 that a full Dist B gives is 0.03125, both for
    // the 400 Hz tone and for the constant offset.
    EXPECT_NEAR (toneAt (out[0], settle, 19200, 400.0) / eqGain (*od, 400.0), 0.03125, 0.002);
    EXPECT_NEAR (toneAt (out[0], settle, 19200, 0.0), 0.03125, 0.002);
}

TEST_F (OverdriveProcessorTest, postGainAndTheLinkedEqualiserBand)
{
    auto od = makeNeutral();
    od->getParamAt (OD::gainIndex)->setRealValue (6.0f);
    const auto boosted = run (*od, settle + 19200, sine (200.0, 0.25f));
    EXPECT_NEAR (dB (toneAt (boosted[0], settle, 19200, 200.0) / (0.25 * eqGain (*od, 200.0))), 6.0, 0.05);

    // "Mid" (96 Hz to 724 Hz) at -80 dB takes the 200 Hz tone down by the band's share.
    od->getParamAt (OD::midIndex)->setRealValue (-80.0f);
    // Setting the overdrive's own parameter must show up in the equaliser's second band, since the
    // two share one value.
    EXPECT_FLOAT_EQ (od->getEqualiser().getBandGainParam (1)->getRealValue(), -80.0f);
    // The same processor runs on, so the source starts at the index where the first run stopped
    // and the sine continues without a jump. The settle samples are skipped again to let the new
    // band gain take hold.
    const auto cut = run (*od, settle + 19200, sine (200.0, 0.25f), blockSize, 2, settle + 19200);
    // eqGain is read again here because the design has changed with the band. The post gain is
    // still 6 dB, a factor of about 2.
    const double expected = 0.25 * eqGain (*od, 200.0) * std::pow (10.0, 6.0 / 20.0);
    // This makes sure the band really cuts: with the factor of 2 from the post gain, the
    // equaliser's gain must be under about 0.1. Otherwise the next check could pass without a
    // noticeable cut.
    ASSERT_LT (expected, 0.25 * 0.2);
    EXPECT_NEAR (dB (toneAt (cut[0], settle, 19200, 200.0) / expected), 0.0, 0.2);
}

TEST_F (OverdriveProcessorTest, monoBlocksLeaveNoStaleSecondChannel)
{
    // After a loud stereo block, mono blocks must sound as stereo blocks with a silent
    // second channel would, even with a compressor that links both channels.
    auto configure = [] (OD& od)
    {
        od.getParamAt (OD::fattenIndex)->setRealValue (100.0f);
        auto& c = od.getCompressor();
        c.getParamAt (CP::thresholdIndex)->setRealValue (-30.0f);
        c.getParamAt (CP::ratioIndex)->setRealValue (1.0f);
        // Full linking lets the second channel's level steer the gain of the first, so a 0.9 left
        // over from the stereo block would push the quiet channel down.
        c.getParamAt (CP::stereoLinkIndex)->setRealValue (100.0f);
    };
    auto mono = makeNeutral(), stereo = makeNeutral();
    configure (*mono);
    configure (*stereo);
    run (*mono, blockSize, constants (0.01f, 0.9f));
    run (*stereo, blockSize, constants (0.01f, 0.9f));

    const auto quiet = sine (300.0, 0.01f);
    // Both processors continue from sample 512, one with single-channel blocks and one with a
    // silent second channel, so the sources stay in phase.
    const auto a = run (*mono, settle, quiet, blockSize, 1, blockSize);
    const auto b = run (*stereo, settle, [&] (int ch, int i) { return ch == 0 ? quiet (0, i) : 0.0f; }, blockSize, 2, blockSize);
    for (size_t i = 0; i < a[0].size(); ++i)
        ASSERT_FLOAT_EQ (a[0][i], b[0][i]) << i;
    // This rules out a match between two silent or untouched outputs. The input peaks at 0.01,
    // which full fattening would lift to about 0.01^0.34 = 0.21 before compression.
    EXPECT_GT (*std::max_element (a[0].begin(), a[0].end()), 0.05f) << "the quiet sine was fattened";
}

TEST_F (OverdriveProcessorTest, scopeTakesEveryTenthSampleOfTheMonoSum)
{
    auto od = makeNeutral();
    run (*od, settle, constants (0.2f, 0.4f));
    float drained[1000];
    // A read returns at most 1000 values and the run can queue more than that, so reading repeats
    // until nothing is left.
    while (od->getScopeQueue().read (drained, 1000) > 0) {}
    // The offset moves on by the block length modulo 10: 24 * 512 = 12288 leaves 8.
    ASSERT_EQ (od->getScopeOffset(), 8) << "24 blocks of 512";

    // The expected counts follow (length - offset) / 10 in whole tens, and the next offset is
    // (offset + length) % 10. For offset 9 and 20 samples that gives 11 / 10 = 1 value and 29 % 10
    // = 9.
    const struct { int offset, length, pushed, nextOffset; } cases[] = {
        { 0, 25, 2, 5 }, { 5, 25, 2, 0 }, { 0, 9, 0, 9 }, { 9, 20, 1, 9 } };
    // One-sample blocks push nothing and step the offset on to where each case starts.
    for (const auto& c : cases)
    {
        while (od->getScopeOffset() != c.offset)
            run (*od, 1, constants (0.2f, 0.4f));
        // The queue is emptied after the stepping so that the read below returns only what this
        // case's single block pushed.
        while (od->getScopeQueue().read (drained, 1000) > 0) {}
        // The ramp repeats every 13 samples, which shares no factor with the step of 10, so a
        // value taken from a neighbouring position would differ.
        const auto source = [] (int ch, int i) { return (ch == 0 ? 0.01f : 0.02f) * (float) (i % 13); };
        const auto out = run (*od, c.length, source, c.length);
        float got[16] = {};
        ASSERT_EQ (od->getScopeQueue().read (got, 16), c.pushed) << c.offset << "/" << c.length;
        for (int k = 0; k < c.pushed; ++k)
        {
            // The scope is fed from the finished output, so its values are compared with out at
            // the offset and then every ten samples, each as the mean of both channels.
            const auto j = (size_t) (c.offset + 10 * k);
            EXPECT_NEAR (got[k], 0.5f * out[0][j] + 0.5f * out[1][j], 1e-7f) << k;
        }
        EXPECT_EQ (od->getScopeOffset(), c.nextOffset);
    }
}

TEST_F (OverdriveProcessorTest, childrenRoundTripAndOlderStatesLoadFromTheTree)
{
    OD saved;
    saved.getCompressor().getParamAt (CP::releaseIndex)->setRealValue (321.0f);
    saved.getCompressor().setMode (2);
    saved.getEqualiser().getFreqLoParam()->setRealValue (300.0f);
    saved.getParamAt (OD::fattenIndex)->setRealValue (40.0f);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    auto settled = [] (OD& od)
    {
        // Three separate applies may be outstanding after a load, one for the overdrive and one
        // for each inner processor, and a value read before they finish could still be the old
        // one.
        return test::pumpUntil ([&] { return ! od.isApplyPending() && ! od.getCompressor().isApplyPending()
                                             && ! od.getEqualiser().isApplyPending(); });
    };

    OD loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (settled (loaded));
    EXPECT_NEAR (loaded.getCompressor().getParamAt (CP::releaseIndex)->getRealValue(), 321.0f, 0.01f);
    EXPECT_EQ (loaded.getCompressor().compressorMode.load(), 2);
    EXPECT_NEAR (loaded.getEqualiser().getFreqLoParam()->getRealValue(), 300.0f, 0.01f);
    EXPECT_NEAR (loaded.getParamAt (OD::fattenIndex)->getRealValue(), 40.0f, 0.01f);

    // An older state holds the inner processors' states in the tree itself.
    CP olderCompressor;
    olderCompressor.getParamAt (CP::releaseIndex)->setRealValue (77.0f);
    MultiBandEQProcessor olderEq;
    olderEq.getFreqLoParam()->setRealValue (150.0f);
    juce::ValueTree older ("Overdrive5"), scratch ("x");
    for (InternalPlugin* inner : { (InternalPlugin*) &olderCompressor, (InternalPlugin*) &olderEq })
    {
        inner->saveToTree (scratch);
        for (auto child : scratch)
            older.appendChild (child.createCopy(), nullptr);
    }
    // This confirms that the tree has the older shape. With a child of that name, the load would
    // not be exercising the older layout.
    ASSERT_FALSE (older.getChildWithName ("compressor").isValid());

    // A damaged "Pre Gain" comes back in shape too.
    auto* pre = loaded.getParamAt (OD::preGainIndex);
    // Units and range are spoilt on both the parameter and its value object, so the load has to
    // restore the definition as well as the value.
    pre->setUnits ("");
    pre->getValueObject()->setRange (0.0f, 1.0f);
    pre->setRange (0.0f, 1.0f);

    loaded.loadExtraState (older);
    ASSERT_TRUE (settled (loaded));
    EXPECT_NEAR (loaded.getCompressor().getParamAt (CP::releaseIndex)->getRealValue(), 77.0f, 0.01f);
    EXPECT_NEAR (loaded.getEqualiser().getFreqLoParam()->getRealValue(), 150.0f, 0.01f);
    EXPECT_EQ (pre->getUnits(), "dB");
    EXPECT_EQ (pre->getCurrentRangeStart(), -100.0f);
    EXPECT_EQ (pre->getCurrentRangeEnd(), 24.0f);
    // The default is kept as a linear share of the range, so it is skewed before being mapped
    // back: 0.806 becomes position 0.5, which is 0 dB.
    EXPECT_NEAR (pre->getNormalisableRange().convertFrom0to1 (pre->applySkew (pre->getDefaultValue())), 0.0f, 1e-3f)
        << "the reset value is 0 dB";
}

TEST_F (OverdriveProcessorTest, factoryParametersAndInnerSettings)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (OD::overdriveTypeId));
    auto* od = dynamic_cast<OD*> (made.get());
    ASSERT_NE (od, nullptr);
    EXPECT_EQ (od->getName(), "Overdrive 5");
    // The names must stand in the order of the parameter indices, since the loop below pairs them
    // by position. Some displayed labels differ from them, as the checks after it show.
    const char* ids[] = { "intPlugEnabled", "Mix", "PreGain", "Fatten", "DistB", "DistC", "DistD", "DistE",
                          "Low", "Mid", "MidHi", "Hi", "Threshold", "Ratio", "Gain" };
    ASSERT_EQ (od->getNumParams(), OD::numParams);
    for (int i = 0; i < OD::numParams; ++i)
        EXPECT_EQ (od->getParam (i)->getParamName(), ids[i]) << i;

    EXPECT_EQ (od->getParamAt (OD::lowIndex)->getName (100), "Lo");
    EXPECT_EQ (od->getParamAt (OD::midHiIndex)->getName (100), "Mid-Hi");
    EXPECT_EQ (od->getParamAt (OD::gainIndex)->getName (100), "Post Gain");
    EXPECT_EQ (od->getParamAt (OD::enabledIndex)->getValueObject(), od->getEnabledParam()->getValueObject());
    // Identical value objects mean that the overdrive's controls are the inner processors' own
    // values, so neither side needs to be copied to the other.
    EXPECT_EQ (od->getParamAt (OD::hiIndex)->getValueObject(), od->getEqualiser().getBandGainParam (3)->getValueObject());
    EXPECT_EQ (od->getParamAt (OD::ratioIndex)->getValueObject(),
               od->getCompressor().getParamAt (CP::ratioIndex)->getValueObject());

    auto& c = od->getCompressor();
    EXPECT_EQ (c.getParamAt (CP::autoReleaseIndex)->getRealValue(), 1.0f);
    EXPECT_NEAR (c.getParamAt (CP::attackIndex)->getRealValue(), 0.25f, 1e-5f);
    EXPECT_NEAR (c.getParamAt (CP::softClipIndex)->getRealValue(), 1.0f, 1e-4f);
    EXPECT_FALSE (c.autoLoadDefault);
    EXPECT_FALSE (od->getEqualiser().autoLoadDefault);
    for (int k = 0; k < OD::numHarmonics; ++k)
        EXPECT_EQ (od->getHarmonic (k).getOrder(), k + 2);

    auto* pre = od->getParamAt (OD::preGainIndex);
    EXPECT_FLOAT_EQ (pre->getRealValue(), 0.0f);
    // The current value reads as a skewed position, in which 0 dB lies at the middle, while the
    // default is the unskewed share: (0 + 100) / (24 + 100) = 0.8065. Both stand for the same 0
    // dB.
    EXPECT_NEAR (pre->getNormalisedValue(), 0.5f, 1e-4f) << "skew centre 0 dB";
    EXPECT_NEAR (pre->getDefaultValue(), 0.8064516f, 1e-6f);
    EXPECT_NEAR (od->getParamAt (OD::fattenIndex)->getNormalisableRange().convertFrom0to1 (0.5f), 25.0f, 0.01f);
}

TEST_F (OverdriveProcessorTest, steadyBlocksWithEveryDistAllocateNothing)
{
    auto od = makeNeutral();
    // Each amount is above zero, so no generator can be left out of the measured blocks as having
    // nothing to add.
    for (int k = 0; k < OD::numHarmonics; ++k)
        od->getParamAt ((OD::ParamIndex) (OD::distBIndex + k))->setRealValue (60.0f);
    od->getParamAt (OD::fattenIndex)->setRealValue (50.0f);
    juce::AudioBuffer<float> b (2, blockSize), shortBlock (2, 100);
    juce::MidiBuffer midi;
    b.clear();
    shortBlock.clear();
    // One full-length block runs before counting starts, which leaves room for buffers to be sized
    // on first use. Shorter blocks after it must then manage with what is already there.
    od->processBlock (b, midi);
    {
        test::AudioThreadProbe probe;
        for (int k = 0; k < 8; ++k)
        {
            od->processBlock (b, midi);
            od->processBlock (shortBlock, midi);
        }
        EXPECT_EQ (probe.allocations(), 0u);
    }
}

} // namespace overdrive_processor_test
