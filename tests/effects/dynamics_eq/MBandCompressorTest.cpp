/*
 * Checks a three-band compressor by sending sines through it and measuring what comes out. makeMb
 * prepares a processor at 48 kHz for 512-sample blocks, the block size runSignal uses by default,
 * and the fixture holds the shared sample rate at the same value. Parameters are set through one
 * flat list of 24 and read back there or through the band objects. Levels are taken from the end
 * of a run, after the filters and gains have had time to settle.
 */
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "core/InternalPluginFactory.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include "SignalTestKit.h"
#include <gtest/gtest.h>

namespace mband_compressor_test
{

namespace
{
    using CP = CompressorProcessor;
    using MB = MBandCompressorProcessor;

    std::unique_ptr<MB> makeMb()
    {
        auto mb = std::make_unique<MB>();
        mb->prepareToPlay (test::signalRate, test::signalBlock);
        return mb;
    }

    /** Amplitude of the component at hz (a whole number of periods in the window). */
    double toneAmplitude (const std::vector<float>& x, double hz, int from, int to)
    {
        // Correlates the signal with a cosine and a sine, so the tone's phase does not matter. A
        // tone of amplitude A sums to A * N / 2 over N samples, hence the factor 2 / N at the end.
        // Over 4800 samples at 48 kHz, 100 Hz makes 10 periods and 2000 Hz makes 200, so neither
        // leaks into the other's reading.
        double re = 0.0, im = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * hz * i / test::signalRate;
            re += x[(size_t) i] * std::cos (w);
            im += x[(size_t) i] * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / (to - from);
    }
}

class MBandCompressorTest : public test::DataRootsTest
{
protected:
    test::ScopedSharedRate rate { test::signalRate };
};

TEST_F (MBandCompressorTest, parametersAreTheBandCompressorsOwn)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (3));
    auto* mb = dynamic_cast<MB*> (made.get());
    ASSERT_NE (mb, nullptr);
    EXPECT_EQ (mb->getName(), "Multiband Compressor");
    ASSERT_EQ (mb->getNumParams(), 24);

    // The mixes come first (0 to 2), then seven parameters per band: low from 3, mid from 10, high
    // from 17. The bare indices in the other tests rest on this order: 7 is "Lo Lookahead", and 22
    // is 17 + 5, "Hi Gain".
    const char* labels[] = { "Lo Mix", "Mid Mix", "Hi Mix",
        "Lo Threshold", "Lo Ratio", "Lo Attack", "Lo Release", "Lo Lookahead", "Lo Gain", "Lo Knee",
        "Mid Threshold", "Mid Ratio", "Mid Attack", "Mid Release", "Mid Lookahead", "Mid Gain", "Mid Knee",
        "Hi Threshold", "Hi Ratio", "Hi Attack", "Hi Release", "Hi Lookahead", "Hi Gain", "Hi Knee" };
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (mb->getParam (i)->getName (100), labels[i]);
        EXPECT_EQ (mb->getParam (i)->getParamName(), toIdentifierCharacters (labels[i]));
    }

    // Both ways: the linked copy and the band's own parameter share one value.
    mb->getParam (3)->setRealValue (-33.0f);
    EXPECT_FLOAT_EQ (mb->loBand.getParamAt (CP::thresholdIndex)->getRealValue(), -33.0f);
    EXPECT_FLOAT_EQ (mb->midBand.getParamAt (CP::thresholdIndex)->getRealValue(), -15.0f);
    mb->hiBand.getParamAt (CP::postGainIndex)->setRealValue (4.0f);
    EXPECT_FLOAT_EQ (mb->getParam (22)->getRealValue(), 4.0f);
    EXPECT_FLOAT_EQ (mb->getParam (22)->getCurrentRangeStart(), -80.0f);
    // Each band has a mix of its own.
    mb->getParam (1)->setRealValue (40.0f);
    EXPECT_FLOAT_EQ (mb->midBand.getParamAt (CP::mixIndex)->getRealValue(), 40.0f);
    EXPECT_FLOAT_EQ (mb->loBand.getParamAt (CP::mixIndex)->getRealValue(), 100.0f);
}

TEST_F (MBandCompressorTest, stateRestoresEveryBand)
{
    auto mb = makeMb();
    const float values[] = { 80.0f, 60.0f, 70.0f, -31.0f, 0.3f, 12.0f, 250.0f, 2.0f, 3.0f, 0.2f,
                             -22.0f, 0.6f, 5.0f, 80.0f, 1.0f, -2.0f, 0.7f, -40.0f, 0.9f, 0.5f, 400.0f, 4.0f, 6.0f, 0.1f };
    for (int i = 0; i < 24; ++i)
        mb->getParam (i)->setRealValue (values[i]);
    juce::MemoryBlock state;
    mb->getStateInformation (state);

    auto other = makeMb();
    other->setStateInformation (state.getData(), (int) state.getSize());
    // The restore can still be pending when setStateInformation returns; reading earlier could
    // compare the old values.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! other->isApplyPending(); }, 10000));
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR (other->getParam (i)->getRealValue(), values[i], 1e-3f) << i;
    EXPECT_NEAR (other->hiBand.getParamAt (CP::kneeIndex)->getRealValue(), 0.1f, 1e-4f);
    EXPECT_NEAR (other->loBand.getParamAt (CP::releaseIndex)->getRealValue(), 250.0f, 1e-2f);
}

TEST_F (MBandCompressorTest, idleBandsSumFlat)
{
    for (double f : { 20.0, 60.0, 200.0, 1000.0, 5000.0, 8000.0, 14000.0, 20000.0 })
    {
        // A new processor per frequency keeps the tail of one tone out of the next measurement.
        // The 9600 measured samples hold whole periods of each tone, 4 of them at 20 Hz.
        auto mb = makeMb();
        EXPECT_NEAR (test::sineGainDb (*mb, f, 48000, 9600, 0.01f), 0.0, 0.1) << f << " Hz";
    }
}

TEST_F (MBandCompressorTest, aLoudLowToneIsReducedWhileAMidToneHolds)
{
    auto mb = makeMb();
    mb->getParam (3)->setRealValue (-30.0f); // "Lo Threshold"
    // 0.25 is about -12 dB, 18 dB over the low threshold; 0.03 is about -30.5 dB, well under the
    // mid band's default of -15 dB.
    auto lo = test::sine (100.0, 0.25f);
    auto mid = test::sine (2000.0, 0.03f);
    auto x = [&] (int i, int) { return lo (i, 0) + mid (i, 0); };
    auto out = test::runSignal (*mb, x, 72000);
    const int from = 72000 - 4800;
    // Staying under a factor of 0.6 means at least 4.4 dB of reduction.
    EXPECT_LT (toneAmplitude (out[0], 100.0, from, 72000), 0.25 * 0.6);
    EXPECT_NEAR (test::toDb (toneAmplitude (out[0], 2000.0, from, 72000) / 0.03), 0.0, 0.2);
    EXPECT_NEAR (test::toDb (toneAmplitude (out[1], 2000.0, from, 72000) / 0.03), 0.0, 0.2);

    // With "Lo Mix" at 0 the low band passes uncompressed.
    mb->getParam (0)->setRealValue (0.0f);
    // The first run covered 150 whole periods of 100 Hz, so starting again at index 0 continues
    // the tone without a jump.
    out = test::runSignal (*mb, x, 24000);
    EXPECT_NEAR (toneAmplitude (out[0], 100.0, 24000 - 4800, 24000), 0.25, 0.25 * 0.03);
}

TEST_F (MBandCompressorTest, bandsWithDifferentLookaheadsStayAligned)
{
    // Only the low band looks ahead: the others wait for it, so the bands still sum flat
    // and the whole effect reports the longest look-ahead.
    auto mb = makeMb();
    mb->getParam (7)->setRealValue (5.0f);  // "Lo Lookahead"
    mb->getParam (0)->setRealValue (50.0f); // "Lo Mix": the dry low band is delayed as well
    // 5 ms at 48 kHz is 240 samples.
    ASSERT_TRUE (test::pumpUntil ([&] { return mb->getLatencySamples() == 240; }));
    for (double f : { 150.0, 200.0, 260.0, 1000.0 })
        EXPECT_NEAR (test::sineGainDb (*mb, f, 48000, 9600, 0.01f), 0.0, 0.1) << f << " Hz";
}

} // namespace mband_compressor_test
