#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "core/InternalPluginFactory.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include "SignalTestKit.h"
#include <gtest/gtest.h>

namespace
{
    using GEQ = GraphicEQProcessor;

    std::unique_ptr<GEQ> makeEq()
    {
        auto eq = std::make_unique<GEQ>();
        eq->prepareToPlay (test::signalRate, test::signalBlock);
        return eq;
    }
}

class GraphicEQTest : public test::DataRootsTest
{
protected:
    test::ScopedSharedRate rate { test::signalRate };
};

TEST_F (GraphicEQTest, bandNamesLabelsAndParameters)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (42));
    auto* eq = dynamic_cast<GEQ*> (made.get());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getName(), "Graphic Equalizer");
    ASSERT_EQ (eq->getNumParams(), 33);
    EXPECT_EQ (eq->getParam (0)->getValueObject(), eq->getMixParam()->getValueObject());

    struct Row { int band; const char* name; const char* label; };
    for (auto r : { Row { 0, "0Band 21", "Freq 21" }, Row { 14, "14Band 725", "Freq 725" },
                    Row { 29, "29Band 15695", "Freq 15695" }, Row { 30, "30Band 20000", "Freq 20000" } })
    {
        auto* p = eq->getBandParam (r.band);
        EXPECT_EQ (p, eq->getParam (2 + r.band));
        EXPECT_EQ (p->getParamName(), toIdentifierCharacters (r.name));
        EXPECT_EQ (p->getLabel(), "dB");
        EXPECT_EQ (p->getName (100), r.label);
        EXPECT_FLOAT_EQ (p->getRealValue(), 0.0f);
        EXPECT_NEAR (p->getDefaultValue(), 0.8402778f, 1e-6f);
    }
    auto* q = eq->getQParam();
    EXPECT_FLOAT_EQ (q->getRealValue(), 0.70710677f);
    EXPECT_FLOAT_EQ (q->getCurrentRangeStart(), 0.1f);
    EXPECT_FLOAT_EQ (q->getCurrentRangeEnd(), 20.0f);
    EXPECT_NEAR (q->getNormalisableRange().convertFrom0to1 (0.5f), 0.70710677f, 1e-3f);
}

TEST_F (GraphicEQTest, measuredResponseEqualsTheDesignedComplexSum)
{
    struct Case { std::vector<std::pair<int, float>> gains; std::vector<double> hz; };
    const Case cases[] = {
        { {}, { 100.0, 725.0, 1000.0, 4000.0, 15695.0 } },
        { { { 14, -100.0f }, { 15, 12.0f }, { 22, -30.0f } }, { 725.0, 800.0, 3000.0, 5000.0 } },
    };
    for (auto& c : cases)
    {
        auto eq = makeEq();
        for (auto& g : c.gains)
            eq->getBandParam (g.first)->setRealValue (g.second);
        for (double f : c.hz)
        {
            const double designed = test::toDb (std::abs (eq->getDesignedResponse (f)));
            EXPECT_NEAR (test::sineGainDb (*eq, f, 24000, 9600), designed, 0.05) << f << " Hz";
        }
    }
}

TEST_F (GraphicEQTest, publishedResponseIsTheMagnitudeOfTheComplexSum)
{
    auto eq = makeEq();
    eq->getBandParam (20)->setRealValue (-20.0f);
    test::runSignal (*eq, [] (int, int) { return 0.0f; }, 512);
    std::vector<float> r (GEQ::numResponsePoints);
    ASSERT_TRUE (eq->getResponse (r.data()));
    for (int p : { 10, 100, 170, 250 })
        EXPECT_NEAR (r[(size_t) p], std::abs (eq->getDesignedResponse (GEQ::getResponseFrequency (p))), 1e-3f) << p;
}

TEST_F (GraphicEQTest, aQChangeRedesignsOnTheMessageThread)
{
    auto eq = makeEq();
    const int rebuilds = eq->getNumRebuilds();
    const double before = test::sineGainDb (*eq, 1000.0, 9600, 4800);
    eq->getQParam()->setRealValue (4.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return eq->getNumRebuilds() > rebuilds; }));
    const double after = test::sineGainDb (*eq, 1000.0, 24000, 9600);
    EXPECT_GT (std::abs (after - before), 0.5);
    EXPECT_NEAR (after, test::toDb (std::abs (eq->getDesignedResponse (1000.0))), 0.05);
}

TEST_F (GraphicEQTest, aSilencedBandFadesOutAndMonoIsSummedOnItsChannel)
{
    // Every band but one at -100 dB: that band alone comes out, in mono too.
    auto eq = makeEq();
    for (int b = 0; b < GEQ::numBands; ++b)
        if (b != 18)
            eq->getBandParam (b)->setRealValue (-100.0f);
    const double f = 0.5 * (GEQ::getCrossoverFrequency (17) + GEQ::getCrossoverFrequency (18));
    auto s = test::sine (f, 0.1f);
    auto out = test::runSignal (*eq, s, 24000, 1);
    std::vector<float> in (24000);
    for (int i = 0; i < 24000; ++i)
        in[(size_t) i] = s (i, 0);
    EXPECT_NEAR (test::toDb (test::rms (out[0], 14400, 24000) / test::rms (in, 14400, 24000)),
                 test::toDb (std::abs (eq->getDesignedResponse (f))), 0.05);

    // Fading to silence takes 10 ms, then the band is skipped: nothing comes out at all.
    eq->getBandParam (18)->setRealValue (-100.0f);
    out = test::runSignal (*eq, s, 2048);
    float fading = 0.0f;
    for (int i = 0; i < 512; ++i)
        fading = juce::jmax (fading, std::abs (out[0][(size_t) i]));
    EXPECT_GT (fading, 0.001f);
    for (int i = 512; i < 2048; ++i)
        ASSERT_EQ (out[0][(size_t) i], 0.0f) << i;
}
