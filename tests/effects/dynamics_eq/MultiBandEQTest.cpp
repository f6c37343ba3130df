/*
 * Checks a four-band equaliser with fixed crossovers against its own designed response. makeEq
 * gives a prepared processor, the tests set band gains on it, and sineGainDb or runSignal then
 * measures what the signal meets. The gains are compared with getDesignedResponse, with the curve
 * published for display, or with numbers worked out by hand. A changed gain takes effect over the
 * next processed block, so a signal has to run before a result is read.
 */
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "SignalTestKit.h"
#include <gtest/gtest.h>

namespace multi_band_eqtest
{

namespace
{
    std::unique_ptr<MultiBandEQProcessor> makeEq()
    {
        auto eq = std::make_unique<MultiBandEQProcessor>();
        eq->prepareToPlay (test::signalRate, test::signalBlock);
        return eq;
    }
}

class MultiBandEQTest : public test::DataRootsTest
{
protected:
    test::ScopedSharedRate rate { test::signalRate };
};

TEST_F (MultiBandEQTest, crossoversSitAtTheFixedMelPositions)
{
    EXPECT_NEAR (MultiBandEQProcessor::getCrossoverFrequency (0), 96.30, 0.01);
    EXPECT_NEAR (MultiBandEQProcessor::getCrossoverFrequency (1), 723.58, 0.01);
    EXPECT_NEAR (MultiBandEQProcessor::getCrossoverFrequency (2), 16340.0, 5.0);
}

TEST_F (MultiBandEQTest, measuredResponseEqualsTheDesignedSum)
{
    struct Case { float low, hi; std::vector<double> hz; };
    // Band 0 is the lowest and band 3 the highest. A gain of -80 dB is a factor of 0.0001, so the
    // cut band practically disappears from the sum. The frequencies include the crossovers
    // themselves, where neighbouring bands overlap and an error in their phase would show.
    const Case cases[] = {
        { 0.0f, 0.0f, { 40.0, 96.30, 300.0, 723.58, 3000.0, 12000.0, 16340.0, 20000.0 } },
        { 0.0f, -80.0f, { 1000.0, 12000.0, 16340.0, 18000.0 } },   // only the top band goes
        { -80.0f, 0.0f, { 40.0, 96.30, 200.0, 1000.0 } },
    };
    for (auto& c : cases)
    {
        auto eq = makeEq();
        eq->getBandGainParam (0)->setRealValue (c.low);
        eq->getBandGainParam (3)->setRealValue (c.hi);
        for (double f : c.hz)
        {
            // Only the magnitude of the complex response is compared, as sineGainDb measures level
            // and not phase.
            const double designed = test::toDb (std::abs (eq->getDesignedResponse (f)));
            EXPECT_NEAR (test::sineGainDb (*eq, f, 24000, 9600), designed, 0.05) << f << " Hz, low " << c.low << " hi " << c.hi;
        }
    }

    // The top band's cut: 18 kHz drops by what the remaining bands leave, 1 kHz stays.
    auto eq = makeEq();
    const double before = test::sineGainDb (*eq, 18000.0, 9600, 4800);
    eq->getBandGainParam (3)->setRealValue (-80.0f);
    EXPECT_LT (test::sineGainDb (*eq, 18000.0, 9600, 4800), before - 3.0);
    EXPECT_NEAR (test::sineGainDb (*eq, 1000.0, 9600, 4800), test::toDb (std::abs (eq->getDesignedResponse (1000.0))), 0.05);
    EXPECT_NEAR (test::sineGainDb (*eq, 1000.0, 9600, 4800), 0.0, 0.2);
}

TEST_F (MultiBandEQTest, publishedResponseFollowsTheGains)
{
    auto eq = makeEq();
    std::vector<float> r (MultiBandEQProcessor::numResponsePoints);
    // The curve is already available after prepareToPlay, before a block has run.
    ASSERT_TRUE (eq->getResponse (r.data()));
    for (int p : { 0, 60, 128, 200, 255 })
        EXPECT_NEAR (r[(size_t) p], std::abs (eq->getDesignedResponse (MultiBandEQProcessor::getResponseFrequency (p))), 1e-4f) << p;

    eq->getBandGainParam (1)->setRealValue (-12.0f);
    // One block of silence is enough to bring the new gain into the published curve, which depends
    // on the gains and not on the signal.
    test::runSignal (*eq, [] (int, int) { return 0.0f; }, 512);
    ASSERT_TRUE (eq->getResponse (r.data()));
    const int p = 100; // inside the second band
    const double f = MultiBandEQProcessor::getResponseFrequency (p);
    ASSERT_GT (f, 150.0);
    ASSERT_LT (f, 500.0);
    EXPECT_NEAR (r[(size_t) p], std::abs (eq->getDesignedResponse (f)), 1e-4f);
    // -12 dB is a factor of about 0.25; the looser limit of 0.5 leaves room for what the
    // neighbouring bands add.
    EXPECT_LT (r[(size_t) p], 0.5f);
}

TEST_F (MultiBandEQTest, aGainChangeGlidesAcrossOneBlock)
{
    // DC passes only the lowest band: the output is that band's gain.
    auto eq = makeEq();
    test::runSignal (*eq, [] (int, int) { return 1.0f; }, 48000);
    eq->getBandGainParam (0)->setRealValue (-80.0f);
    auto out = test::runSignal (*eq, [] (int, int) { return 1.0f; }, 1024);
    // The gain falls in a straight line from 1 to 0.0001 over the 512 samples of the block. Sample
    // 256 is half way, about 0.5, and sample 384 is three quarters of the way, about 0.25. Sample
    // 600 lies in the second block, where the gain rests at its target.
    EXPECT_NEAR (out[0][0], 1.0f, 1e-3f);
    EXPECT_NEAR (out[0][256], 0.5f, 2e-3f);
    EXPECT_NEAR (out[1][384], 0.25f, 2e-3f);
    EXPECT_NEAR (out[0][600], 1.0e-4f, 1e-4f);
}

TEST_F (MultiBandEQTest, monoBlocksAndFrequencyParametersThatDoNotMoveTheCrossovers)
{
    auto eq = makeEq();
    eq->getBandGainParam (2)->setRealValue (-20.0f);
    const double stereoDb = test::sineGainDb (*eq, 3000.0, 9600, 4800);

    auto mono = makeEq();
    mono->getBandGainParam (2)->setRealValue (-20.0f);
    // 3000 Hz lies in the third band, between 723.58 and 16340 Hz. If the upper crossover followed
    // this parameter down to 2000 Hz, the tone would leave that band and escape its -20 dB, so the
    // mono level would no longer match the stereo one.
    mono->getFreqLoParam()->setRealValue (1000.0f);
    mono->getFreqHiParam()->setRealValue (2000.0f);
    auto s = test::sine (3000.0, 0.1f);
    auto out = test::runSignal (*mono, s, 14400, 1);
    std::vector<float> in (14400);
    for (int i = 0; i < 14400; ++i)
        in[(size_t) i] = s (i, 0);
    EXPECT_NEAR (test::toDb (test::rms (out[0], 9600, 14400) / test::rms (in, 9600, 14400)), stereoDb, 0.01);
}

TEST_F (MultiBandEQTest, parametersAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (5));
    auto* eq = dynamic_cast<MultiBandEQProcessor*> (made.get());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getName(), "MultiBand EQ");
    ASSERT_EQ (eq->getNumParams(), 7);
    // Comparing the value objects shows that entry 0 is the mix parameter itself and not a copy
    // with an equal value.
    EXPECT_EQ (eq->getParam (0)->getValueObject(), eq->getMixParam()->getValueObject());
    const char* ids[] = { "Low", "Mid", "MidHi", "Hi", "FreqLo", "FreqHi" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (eq->getParam (i + 1)->getParamName(), ids[i]);
    for (int k = 0; k < 4; ++k)
    {
        auto* p = eq->getBandGainParam (k);
        EXPECT_FLOAT_EQ (p->getCurrentRangeStart(), -80.0f);
        EXPECT_FLOAT_EQ (p->getCurrentRangeEnd(), 6.0f);
        EXPECT_EQ (p->getUnits(), "dB");
        // The middle of the control's travel is 0 dB, so the range is skewed: a linear one from
        // -80 to 6 would have -37 dB there.
        EXPECT_NEAR (p->getNormalisableRange().convertFrom0to1 (0.5f), 0.0f, 1e-3f);
    }
    EXPECT_NEAR (eq->getFreqLoParam()->getRealValue(), 200.0f, 0.5f);
    EXPECT_NEAR (eq->getFreqHiParam()->getRealValue(), 8000.0f, 1.0f);
    EXPECT_EQ (eq->getFreqHiParam()->getUnits(), "Hz");
}

TEST_F (MultiBandEQTest, theFirstBlockMeetsFinishedCrossovers)
{
    auto eq = makeEq();
    // The tone's own onset overshoots to about 0.58; crossovers still gliding in from zero
    // coefficients would take it to about 0.66.
    auto s = test::sine (1000.0, 0.5f);
    // 512 samples are one block and about 10.7 periods of the tone, so the peak includes the
    // onset. The limit of 0.62 lies between the two levels given above.
    auto out = test::runSignal (*eq, s, 512);
    float peak = 0.0f;
    for (float v : out[0])
        peak = juce::jmax (peak, std::abs (v));
    EXPECT_LT (peak, 0.62f);
}

} // namespace multi_band_eqtest
