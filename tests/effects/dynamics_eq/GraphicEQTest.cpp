/*
 * Measures the 31-band equaliser from outside by running sines through it and comparing input and
 * output levels, then holds the results against the response the equaliser says it designed. Each
 * test builds its own prepared instance, sets band gains or "Q", and lets the filters settle
 * before it measures, since gain changes glide. A change of "Q" takes effect through a rebuild,
 * which a test either calls directly or waits for by pumping the message loop. Two tests demand
 * bit-exact output while the bands are at 0 dB.
 */
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include "core/InternalPluginFactory.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include "SignalTestKit.h"
#include <gtest/gtest.h>

namespace graphic_eqtest
{

namespace
{
    using GEQ = GraphicEQProcessor;

    // Prepared before any parameter is set, so later gain changes reach an equaliser that is
    // already set up for its rate. The caller owns the result.
    std::unique_ptr<GEQ> makeEq (double rate = test::signalRate)
    {
        auto eq = std::make_unique<GEQ>();
        eq->prepareToPlay (rate, test::signalBlock);
        return eq;
    }

    /** Level in dB of a settled sine through the equaliser at its own rate; both channels
        carry the sine and must come out alike. */
    double gainDb (GEQ& eq, double rate, double hz, int settle = 24000, int measure = 9600)
    {
        // An amplitude of 0.1 leaves headroom: a 12 dB boost raises the peak only to about 0.4.
        const auto s = test::sine (hz, 0.1f, rate);
        const auto out = test::runSignal (eq, s, settle + measure);
        // The input is rebuilt sample by sample so that both levels cover the same window. At 44.1
        // kHz, 9600 samples hold about 4.35 cycles of 20 Hz, and the input's level over that same
        // part cycle is the fair reference.
        std::vector<float> in ((size_t) (settle + measure));
        for (int i = 0; i < settle + measure; ++i)
            in[(size_t) i] = s (i, 0);
        const double left = test::rms (out[0], settle, settle + measure), right = test::rms (out[1], settle, settle + measure);
        // The tolerance grows with the level above 1 but never falls below 1e-6, so near silence
        // the check does not become impossibly strict.
        EXPECT_NEAR (left, right, 1e-6 * juce::jmax (1.0, left)) << hz << " Hz: the channels differ";
        return test::toDb (left / test::rms (in, settle, settle + measure));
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
    // The mix is at index 0 and the 31 bands fill indices 2 to 32.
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
        // The default is a position within the range, not decibels: 0 dB lies about 84 percent of
        // the way up, so far more of the range is cut than boost.
        EXPECT_NEAR (p->getDefaultValue(), 0.8402778f, 1e-6f);
    }
    auto* q = eq->getQParam();
    EXPECT_FLOAT_EQ (q->getRealValue(), 0.70710677f);
    EXPECT_FLOAT_EQ (q->getCurrentRangeStart(), 0.1f);
    EXPECT_FLOAT_EQ (q->getCurrentRangeEnd(), 20.0f);
    // The range is skewed: its midpoint gives 0.707, where a linear range from 0.1 to 20 would
    // give 10.05.
    EXPECT_NEAR (q->getNormalisableRange().convertFrom0to1 (0.5f), 0.70710677f, 1e-3f);
}

TEST_F (GraphicEQTest, flatAtZeroAndEachBandLiftsOrCutsItsOwnFrequency)
{
    // No real probe is negative, so the marker cannot collide with a frequency.
    constexpr double centre = -1.0; // stands for the first set band's own frequency
    struct Probe { double hz, db, tolerance; };
    struct Case { const char* what; std::vector<std::pair<int, float>> gains; std::vector<Probe> probes; };
    // A case that uses the centre marker needs at least one gain, because the marker is resolved
    // from the first entry. The flat case has none and so lists plain frequencies.
    const Case cases[] = {
        { "all at 0 dB", {}, { { 20.0, 0.0, 0.1 }, { 50.0, 0.0, 0.1 }, { 200.0, 0.0, 0.1 }, { 1000.0, 0.0, 0.1 },
                                     { 4000.0, 0.0, 0.1 }, { 10000.0, 0.0, 0.1 }, { 16000.0, 0.0, 0.1 } } },
        { "mid band boosted", { { 15, 12.0f } }, { { centre, 12.0, 0.2 }, { 100.0, 0.0, 0.1 }, { 8000.0, 0.0, 0.1 } } },
        { "upper band cut", { { 22, -12.0f } }, { { centre, -12.0, 0.2 }, { 500.0, 0.0, 0.1 }, { 16000.0, 0.0, 0.1 } } },
        // Pulled to the bottom a band notches its own frequency and leaves its neighbours' centres nearly alone.
        { "mid band off", { { 15, -100.0f } }, { { centre, -100.0, 60.0 }, { GEQ::getBandFrequency (13), -0.5, 0.5 },
                                         { GEQ::getBandFrequency (17), -0.5, 0.5 } } },
        { "lowest band boosted", { { 0, 6.0f } }, { { centre, 6.0, 0.2 }, { 200.0, 0.0, 0.1 } } },
        { "highest band boosted", { { 30, 6.0f } }, { { centre, 6.0, 0.3 }, { 4000.0, 0.0, 0.1 } } },
        // Bands far apart each keep their own gain: all of them are applied, one after the other.
        { "two bands moved", { { 5, 6.0f }, { 25, -6.0f } },
          { { GEQ::getBandFrequency (5), 6.0, 0.2 }, { GEQ::getBandFrequency (25), -6.0, 0.2 }, { 1000.0, 0.0, 0.1 } } },
    };
    for (double rate : { 44100.0, 48000.0 })
        for (auto& c : cases)
        {
            // A fresh equaliser for each case keeps the gains of one from leaking into the next.
            // The probes within a case share it.
            auto eq = makeEq (rate);
            for (auto& g : c.gains)
                eq->getBandParam (g.first)->setRealValue (g.second);
            for (auto& p : c.probes)
            {
                const double hz = p.hz == centre ? GEQ::getBandFrequency (c.gains.front().first) : p.hz;
                // 48000 samples, about a second, let the gain glide and the ringing from the
                // previous probe die away before the level is taken.
                const double measured = gainDb (*eq, rate, hz, 48000);
                EXPECT_NEAR (measured, p.db, p.tolerance) << c.what << " at " << hz << " Hz, " << rate;
                const double designed = test::toDb (std::abs (eq->getDesignedResponse (hz)));
                // In a deep notch a tiny residue shifts the result by many decibels, so there only
                // the wide tolerance above applies: -100 with 60 accepts anything from -160 to -40
                // dB.
                if (designed > -60.0)
                    EXPECT_NEAR (measured, designed, 0.05) << c.what << " at " << hz << " Hz, " << rate << ": design";
            }
        }
}

TEST_F (GraphicEQTest, bandsAtZeroPassTheSignalUntouched)
{
    // Even with "Q" moved: a band at 0 dB is no filter at all.
    auto eq = makeEq();
    eq->getQParam()->setRealValue (3.0f);
    // Called directly, so the new "Q" is in force without waiting for the message loop.
    eq->rebuildBandFilters();
    // The phase grows with the square of the index, so the tone sweeps through many frequencies,
    // and it differs between the channels, so swapped channels would fail.
    const test::SignalFn noise = [] (int i, int ch) { return 0.5f * (float) std::sin (0.37 * i * (ch + 1) + 0.001 * i * i); };
    const auto out = test::runSignal (*eq, noise, 4096);
    // Exact equality is meant: even a filter with unity response could change the last bits
    // through rounding.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], noise (i, ch)) << ch << " " << i;
}

TEST_F (GraphicEQTest, publishedResponseIsTheMagnitudeOfTheDesign)
{
    auto eq = makeEq();
    eq->getBandParam (20)->setRealValue (-20.0f);
    eq->getBandParam (8)->setRealValue (9.0f);
    // The response is read after some audio has been processed. Silence is enough, as it depends
    // on the settings and not on the signal.
    test::runSignal (*eq, [] (int, int) { return 0.0f; }, 512);
    std::vector<float> r (GEQ::numResponsePoints);
    ASSERT_TRUE (eq->getResponse (r.data()));
    // Compared as linear magnitudes, not decibels; the points are spread over the curve to cover
    // both moved bands and the flat parts.
    for (int p : { 10, 60, 100, 170, 250 })
        EXPECT_NEAR (r[(size_t) p], std::abs (eq->getDesignedResponse (GEQ::getResponseFrequency (p))), 1e-4f) << p;
}

TEST_F (GraphicEQTest, aQChangeRedesignsOnTheMessageThread)
{
    // A higher "Q" narrows a boosted band: its centre keeps its gain, its neighbour gets less.
    auto eq = makeEq();
    eq->getBandParam (15)->setRealValue (12.0f);
    const double neighbour = GEQ::getBandFrequency (16);
    // Read before "Q" moves, so a rebuild that follows at once is still counted as new.
    const int rebuilds = eq->getNumRebuilds();
    const double before = test::sineGainDb (*eq, neighbour, 9600, 4800);
    eq->getQParam()->setRealValue (4.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return eq->getNumRebuilds() > rebuilds; }));
    const double after = test::sineGainDb (*eq, neighbour, 24000, 9600);
    // The drop of at least 1 dB proves that the audio changed, not just the counter. The next
    // checks tie it to the new design and to the unchanged centre gain.
    EXPECT_LT (after, before - 1.0);
    EXPECT_NEAR (after, test::toDb (std::abs (eq->getDesignedResponse (neighbour))), 0.05);
    EXPECT_NEAR (test::sineGainDb (*eq, GEQ::getBandFrequency (15), 24000, 9600), 12.0, 0.2);
}

TEST_F (GraphicEQTest, aGainChangeGlidesOverTenMillisecondsInMono)
{
    auto eq = makeEq();
    const double f = GEQ::getBandFrequency (18);
    const float amplitude = 0.5f;
    const auto s = test::sine (f, amplitude);
    // Settles the mono path at 0 dB first; the same instance is used below, so the glide starts
    // from an untouched signal.
    auto out = test::runSignal (*eq, s, 4096, 1);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[0][(size_t) i], s (i, 0)) << i;

    eq->getBandParam (18)->setRealValue (-100.0f);
    out = test::runSignal (*eq, s, 24000, 1, test::signalBlock, 4096);
    // No jump while the band moves: the output never changes faster than the sine itself can.
    const double maxStep = 1.05 * juce::MathConstants<double>::twoPi * f * amplitude / test::signalRate;
    // The steepest slope of a sine is two pi times frequency times amplitude per second; dividing
    // by the rate gives the largest step per sample, and 5 percent is allowed on top.
    for (int i = 1; i < 2048; ++i)
        ASSERT_LE (std::abs (out[0][(size_t) i] - out[0][(size_t) i - 1]), maxStep) << i;
    // Between 2.5 and 5 ms it is halfway down, not at the bottom yet.
    EXPECT_GT (test::rms (out[0], 120, 240), 0.2 * amplitude);
    // Measured from 300 to 500 ms, long after the glide, against the sine's own level of amplitude
    // over root two.
    EXPECT_LT (test::toDb (test::rms (out[0], 14400, 24000) / (amplitude / std::sqrt (2.0))), -60.0);
}

} // namespace graphic_eqtest
