/*
 * Tests an equaliser band made of identical second-order stages in cascade, with an all-pass path
 * beside the main one. A design sets target coefficients, possibly from another thread, and
 * process glides towards them in short segments until they are reached. Bands that have settled
 * can also run through a series pass or a side-by-side pass, and both must match the slower paths
 * bit for bit. The tests therefore prepare a band, choose type and order, design, settle, and only
 * then compare equal sets of bands on the same seeded noise. Other tests hold the designs against
 * written-out formulas, JUCE's own factory and measured sines.
 */
#include "effects/dynamics_eq/FilterBand.h"
#include "core/MidiParam.h"
#include "support/TestSignals.h"
#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>
#include <array>
#include <thread>
#include <vector>

namespace filter_band_test
{

namespace
{
    constexpr double fs = 48000.0;

    /** Runs a sine of amplitude a through the band in 512-sample blocks for a second and
        returns its gain in dB, measured over the last 24000 samples. */
    double measureGainDb (FilterBand& band, double f, double a = 0.1, bool allPass = false)
    {
        // Measuring starts after half a second, long after the 10 ms glide, so that the filter's
        // start-up transient has died away.
        const int total = 48000, block = 512;
        juce::AudioBuffer<float> all (2, total);
        // The comma makes both writes one loop body, so channel 1 copies the sample that was just
        // stored in channel 0.
        for (int i = 0; i < total; ++i)
            all.setSample (0, i, (float) (a * std::sin (juce::MathConstants<double>::twoPi * f * i / fs))),
            all.setSample (1, i, all.getSample (0, i));
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            // The view refers to the samples of all, so the band filters in place and its state
            // carries over from block to block. The last block is shorter: 48000 - 93 * 512 = 384
            // samples.
            juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), 2, start, n);
            allPass ? band.processAllPass (view) : band.process (view);
        }
        // 24000 samples hold a whole number of cycles for every test frequency used here.
        return 20.0 * std::log10 (test::amplitudeAt (all.getReadPointer (0, 24000), 24000, f, fs) / a);
    }

    double designedDb (const FilterBand& band, double f) { return 20.0 * std::log10 (band.getMagnitudeForFrequency (f, fs)); }

    juce::AudioBuffer<float> noise (int channels, int n, int seed = 1)
    {
        // The same seed gives the same samples, which lets a test rebuild its input later instead
        // of keeping a copy.
        juce::Random r (seed);
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);
        return b;
    }

    void settle (FilterBand& band, int samples = 2048)
    {
        // 2048 samples outlast the 480-step glide at 48 kHz, and silence leaves the state of a
        // fresh filter at zero. Both paths are run so that the main and the all-pass coefficients
        // have reached their targets.
        juce::AudioBuffer<float> b (2, samples);
        b.clear();
        band.process (b);
        band.processAllPass (b);
    }

    FilterBand::Coefficients norm (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        // Dividing by a0 makes it 1, so it need not be stored. The five values left are in the
        // order b0, b1, b2, a1, a2.
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }
}

TEST (FilterBandTest, coefficientsFollowTheFormulasAndJucesFactory)
{
    using C = juce::dsp::IIR::Coefficients<double>;
    const double f = 1000.0, Q = 0.9, g = 2.5;
    const double pi = juce::MathConstants<double>::pi;
    // The corner frequency enters through tan (pi * f / fs). The high-pass uses the tangent
    // itself; low-pass, band-pass, notch and all-pass use its reciprocal.
    const double nInv = 1.0 / std::tan (pi * f / fs), nT = std::tan (pi * f / fs);
    auto c = [Q] (double n) { return 1.0 / (1.0 + n / Q + n * n); };
    // A is the square root of the linear gain. At the centre of a peak the response reduces to
    // (alpha * A) / (alpha / A) = A * A, which is g again.
    const double A = std::sqrt (g), w = 2 * pi * f / fs, cs = std::cos (w), beta = std::sin (w) * std::sqrt (A) / Q,
                 alpha = std::sin (w) / (2 * Q);
    const double cl = c (nInv), ch = c (nT);

    // Type 0 stands for the all-pass in this table. The loop sends it to makeAllPass, since the
    // other types go through makeCoefficients. Types 7 and 8 share one formula.
    struct Case { int type; FilterBand::Coefficients formula; C::Ptr juce; };
    const Case cases[] = {
        { 1, norm (cl, 2 * cl, cl, 1, 2 * cl * (1 - nInv * nInv), cl * (1 - nInv / Q + nInv * nInv)), C::makeLowPass (fs, f, Q) },
        { 2, norm (ch, -2 * ch, ch, 1, 2 * ch * (nT * nT - 1), ch * (1 - nT / Q + nT * nT)), C::makeHighPass (fs, f, Q) },
        { 3, norm (cl * nInv / Q, 0, -cl * nInv / Q, 1, 2 * cl * (1 - nInv * nInv), cl * (1 - nInv / Q + nInv * nInv)), C::makeBandPass (fs, f, Q) },
        { 4, norm (cl * (1 + nInv * nInv), 2 * cl * (1 - nInv * nInv), cl * (1 + nInv * nInv), 1, 2 * cl * (1 - nInv * nInv),
                   cl * (1 - nInv / Q + nInv * nInv)), C::makeNotch (fs, f, Q) },
        { 5, norm (A * (A + 1 - (A - 1) * cs + beta), 2 * A * ((A - 1) - (A + 1) * cs), A * (A + 1 - (A - 1) * cs - beta),
                   A + 1 + (A - 1) * cs + beta, -2 * ((A - 1) + (A + 1) * cs), A + 1 + (A - 1) * cs - beta), C::makeLowShelf (fs, f, Q, g) },
        { 6, norm (A * (A + 1 + (A - 1) * cs + beta), -2 * A * ((A - 1) + (A + 1) * cs), A * (A + 1 + (A - 1) * cs - beta),
                   A + 1 - (A - 1) * cs + beta, 2 * ((A - 1) - (A + 1) * cs), A + 1 - (A - 1) * cs - beta), C::makeHighShelf (fs, f, Q, g) },
        { 7, norm (1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A), C::makePeakFilter (fs, f, Q, g) },
        { 8, norm (1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A), C::makePeakFilter (fs, f, Q, g) },
        { 0, norm (cl * (1 - nInv / Q + nInv * nInv), 2 * cl * (1 - nInv * nInv), 1, 1, 2 * cl * (1 - nInv * nInv),
                   cl * (1 - nInv / Q + nInv * nInv)), C::makeAllPass (fs, f, Q) },
    };
    for (auto& k : cases)
    {
        const auto got = k.type == 0 ? FilterBand::makeAllPass<double> (fs, f, Q)
                                     : FilterBand::makeCoefficients<double> (k.type, fs, f, Q, g);
        // JUCE's values are a second reference, so a slip in the formulas written out above would
        // show as a mismatch between the two checks.
        const auto* j = k.juce->getRawCoefficients(); // b0 b1 b2 a1 a2, normalised
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR (got[i], k.formula[i], 1e-12) << "type " << k.type << " coefficient " << i;
            EXPECT_NEAR (got[i], j[i], 1e-12) << "type " << k.type << " coefficient " << i;
        }
    }
    // A type beyond the last one yields five zeros.
    EXPECT_EQ (FilterBand::makeCoefficients<double> (9, fs, f, Q, g), FilterBand::Coefficients {});
}

TEST (FilterBandTest, designSpreadsTheGainOverTheStagesAndClampsTheFrequency)
{
    FilterBand band;
    band.filterType = FilterBand::peak;
    band.order = 4;
    // Gains of stages in cascade multiply, so each of the four gets the fourth root of 16, which
    // is 2. Together they reach 20 * log10 (16) = 24.08 dB.
    band.design ((float) fs, 1000.0f, 1.0f, 16.0f);
    FilterBand::Coefficients main, ap;
    int n = 0;
    ASSERT_TRUE (band.getDesignedCoefficients (main, ap, n));
    EXPECT_EQ (n, 4);
    // The reference is computed in float as well; a double version would differ in the last digits
    // and fail the exact comparison.
    const auto perStage = FilterBand::makeCoefficients<float> (7, (float) fs, 1000.0f, 1.0f, 2.0f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (main[i], perStage[i]);
    EXPECT_NEAR (designedDb (band, 1000.0), 24.08, 0.01);
    EXPECT_TRUE (band.enabled && band.inUse);
    // prepare has not been called, and the ramps are expected to stand at their targets straight
    // after the design.
    EXPECT_FLOAT_EQ (band.frequencyRamp.get(), 1000.0f);
    EXPECT_FLOAT_EQ (band.gainRamp.get(), 16.0f);
    EXPECT_FLOAT_EQ (band.qRamp.get(), 1.0f);
    EXPECT_FALSE (band.isSmoothing());

    struct Clamp { float asked, designedAs; };
    for (auto c : { Clamp { 10.0f, 20.0f }, Clamp { 30000.0f, 20000.0f } })
    {
        FilterBand b;
        b.filterType = FilterBand::lowPass;
        b.design ((float) fs, c.asked, 0.7071f, 1.0f);
        b.getDesignedCoefficients (main, ap, n);
        const auto expected = FilterBand::makeCoefficients<float> (1, (float) fs, c.designedAs, 0.7071f, 1.0f);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_DOUBLE_EQ (main[i], expected[i]) << c.asked;
    }

    // A frequency or Q of 0, a type out of range or a sample rate of 0 designs nothing.
    struct Nothing { float rate, f, q; int type; };
    for (auto c : { Nothing { (float) fs, 0.0f, 1.0f, 7 }, Nothing { (float) fs, 100.0f, 0.0f, 7 },
                    Nothing { (float) fs, 100.0f, 1.0f, 0 }, Nothing { 0.0f, 100.0f, 1.0f, 7 } })
    {
        FilterBand b;
        b.filterType = c.type;
        b.design (c.rate, c.f, c.q, 2.0f);
        EXPECT_FALSE (b.getDesignedCoefficients (main, ap, n)) << c.f << " " << c.q << " " << c.type;
        // Being enabled depends on the rate here: a zero frequency, a zero Q or type 0 still
        // switches the band on without designing anything, while a zero rate leaves it off.
        EXPECT_EQ (b.enabled.load(), c.rate != 0.0f);
    }
}

TEST (FilterBandTest, measuredResponseMatchesTheDesign)
{
    struct Case { int type, order; float f, q, gain; double at, expectDb; };
    // NaN in the last column means that no hand value is given, and the measurement is compared
    // with the design alone. A Butterworth stage has -3.01 dB at its corner, so four have -12.04
    // dB. A gain of 1.9952623 is 10 ^ (6 / 20), or 6 dB.
    const Case cases[] = {
        { 1, 1, 1000.0f, 0.70710677f, 1.0f, 1000.0, -3.01 },
        { 1, 4, 1000.0f, 0.70710677f, 1.0f, 1000.0, -12.04 },
        { 7, 1, 250.0f, 1.0f, 1.9952623f, 250.0, 6.0 },
        { 7, 1, 1000.0f, 1.0f, 1.9952623f, 1000.0, 6.0 },
        { 7, 1, 4000.0f, 1.0f, 1.9952623f, 4000.0, 6.0 },
        { 5, 2, 200.0f, 0.7f, 4.0f, 100.0, std::nan ("") },
        { 6, 1, 5000.0f, 0.7f, 0.25f, 8000.0, std::nan ("") },
        { 2, 2, 500.0f, 0.7f, 1.0f, 250.0, std::nan ("") },
        { 3, 1, 2000.0f, 2.0f, 1.0f, 1500.0, std::nan ("") },
        { 4, 1, 2000.0f, 2.0f, 1.0f, 1500.0, std::nan ("") },
    };
    for (auto& c : cases)
    {
        FilterBand band;
        band.prepare ((float) fs);
        band.filterType = c.type;
        band.order = c.order;
        band.design ((float) fs, c.f, c.q, c.gain);
        const double measured = measureGainDb (band, c.at);
        EXPECT_NEAR (measured, designedDb (band, c.at), 0.05) << "type " << c.type;
        if (! std::isnan (c.expectDb))
            EXPECT_NEAR (designedDb (band, c.at), c.expectDb, 0.01) << "type " << c.type;
    }

    // The all-pass twin passes every frequency at unity gain.
    FilterBand band;
    band.prepare ((float) fs);
    band.design ((float) fs, 1000.0f, 0.7f, 1.0f);
    for (double f : { 100.0, 1000.0, 6000.0 })
        EXPECT_NEAR (measureGainDb (band, f, 0.1, true), 0.0, 0.05) << f;
}

TEST (FilterBandTest, switchesAndChannelsDecideWhatIsFiltered)
{
    const auto input = noise (2, 512);
    auto run = [&] (bool en, bool use, bool l, bool r, int channels)
    {
        FilterBand band;
        band.filterType = FilterBand::lowPass;
        band.design ((float) fs, 500.0f, 0.7f, 1.0f);
        // design switches both flags on, so the settings of the case have to be applied after it.
        band.enabled = en;
        band.inUse = use;
        band.use_L = l;
        band.use_R = r;
        juce::AudioBuffer<float> b (channels, 512);
        for (int ch = 0; ch < channels; ++ch)
            b.copyFrom (ch, 0, input, ch, 0, 512);
        band.process (b);
        bool changed[2] = { false, false };
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                changed[ch] = changed[ch] || b.getSample (ch, i) != input.getSample (ch, i);
        return std::make_pair (changed[0], changed[1]);
    };
    // A mono buffer follows use_L alone: in the last case use_R is on and the samples still stay
    // as they were.
    struct Case { bool en, use, l, r; int channels; bool ch0, ch1; };
    const Case cases[] = {
        { true, true, true, true, 2, true, true },
        { false, true, true, true, 2, false, false },
        { true, false, true, true, 2, false, false },
        { true, true, false, true, 2, false, true },
        { true, true, true, false, 2, true, false },
        { true, true, true, true, 1, true, false },
        { true, true, false, true, 1, false, false },
    };
    for (auto& c : cases)
    {
        const auto got = run (c.en, c.use, c.l, c.r, c.channels);
        EXPECT_EQ (got.first, c.ch0) << c.en << c.use << c.l << c.r << c.channels;
        EXPECT_EQ (got.second, c.ch1) << c.en << c.use << c.l << c.r << c.channels;
    }
}

TEST (FilterBandTest, bothChannelsTogetherGiveExactlyWhatEachGivesAlone)
{
    // Gliding, four stages, an odd block and a tail below the flush level: the paired pass
    // must round, flush and segment as a channel at a time does.
    auto run = [] (bool l, bool r)
    {
        FilterBand band;
        band.prepare ((float) fs);
        band.filterType = FilterBand::bandPass;
        band.order = 4;
        // The noise stops at sample 700 and zeros follow, so the state decays towards the level
        // where flushing sets in.
        auto b = noise (2, 1021, 5);
        for (int i = 700; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.0f), b.setSample (1, i, 0.0f);
        band.use_L = l;
        band.use_R = r;
        band.design ((float) fs, 300.0f, 2.0f, 1.0f);
        // 333 samples end inside the 480-step glide, so the second design arrives while the
        // coefficients are still moving. The number is also no multiple of ten, which leaves a
        // last segment of 3.
        juce::AudioBuffer<float> first (b.getArrayOfWritePointers(), 2, 0, 333);
        band.process (first);
        band.design ((float) fs, 4000.0f, 0.8f, 1.0f); // glides on from here
        juce::AudioBuffer<float> second (b.getArrayOfWritePointers(), 2, 333, b.getNumSamples() - 333);
        band.process (second);
        return b;
    };
    const auto both = run (true, true), left = run (true, false), right = run (false, true);
    for (int i = 0; i < both.getNumSamples(); ++i)
    {
        ASSERT_EQ (both.getSample (0, i), left.getSample (0, i)) << i;
        ASSERT_EQ (both.getSample (1, i), right.getSample (1, i)) << i;
    }
    // Without this check, runs that left the input alone would compare equal too.
    EXPECT_NE (both.getSample (0, 500), noise (2, 1021, 5).getSample (0, 500)); // it filtered
}

TEST (FilterBandTest, aNewBandFadesInOverTenMillisecondsInSegmentsOfTen)
{
    FilterBand band;
    band.prepare ((float) fs); // 480-step glides
    band.filterType = FilterBand::peak;
    band.design ((float) fs, 1000.0f, 1.0f, 2.0f);
    const auto target = FilterBand::makeCoefficients<float> (7, (float) fs, 1000.0f, 1.0f, 2.0f);

    // With an input of 1 and an empty state, the first output equals the b0 in use, which shows
    // how far the first segment had glided: 10 / 480 of the way. After the whole block the
    // coefficients stand at 64 / 480.
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
        b.setSample (0, i, 1.0f), b.setSample (1, i, 1.0f);
    band.process (b);
    EXPECT_EQ (band.getLastSegmentCount(), 7); // six of 10 and one of 4
    // From all-zero coefficients: the first segment ran with 10/480 of the design.
    EXPECT_NEAR (band.getStageCoefficients (0)[0], target[0] * 64.0 / 480.0, 1e-9);
    EXPECT_NEAR (b.getSample (0, 0), target[0] * 10.0 / 480.0, 1e-6);

    // 64 + 416 = 480 samples complete the glide, and the coefficients must then equal the target
    // exactly, with no rounding left over from the steps.
    juce::AudioBuffer<float> rest (2, 480 - 64);
    rest.clear();
    band.process (rest);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (band.getStageCoefficients (0)[i], target[i]);
    // Still coefficients: one run per block.
    band.process (rest);
    EXPECT_EQ (band.getLastSegmentCount(), 1);

    // prepare at another rate restarts nothing that has finished.
    band.prepare (44100.0f);
    band.process (rest);
    EXPECT_EQ (band.getLastSegmentCount(), 1);
}

TEST (FilterBandTest, longBlocksRunInChunksWithTheSameResult)
{
    FilterBand a, b;
    for (auto* band : { &a, &b })
    {
        band->prepare ((float) fs);
        band->filterType = FilterBand::lowShelf;
        band->order = 3;
        band->design ((float) fs, 300.0f, 0.8f, 3.0f);
    }
    auto one = noise (2, 10000, 7);
    // The copy has to be taken before one is filtered, because process overwrites its buffer.
    auto pieces = one;
    a.process (one); // 10000 samples in one call
    for (int start = 0; start < 10000; start += 500)
    {
        juce::AudioBuffer<float> view (pieces.getArrayOfWritePointers(), 2, start, 500);
        b.process (view);
    }
    // Blocks of 500 and one of 10000 differ only by where the glide's segments fall.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2000; i < 10000; ++i)
            ASSERT_NEAR (one.getSample (ch, i), pieces.getSample (ch, i), 1e-5f) << ch << " " << i;
}

TEST (FilterBandTest, seriesPassSkipsFlatBandsWithTheSameSamples)
{
    // A shaped band, a flat one of two stages (0 dB peaks pass their input unchanged) and a
    // shelf of three stages, in one pass and band by band.
    struct Setting { int type, order; float hz, q, gain; };
    // A gain of 1 makes A = 1, so 1 + alpha * A equals 1 + alpha / A and the numerator and
    // denominator of the second band cancel.
    const Setting settings[] = { { FilterBand::peakAlt, 1, 200.0f, 1.2f, 2.0f }, { FilterBand::peak, 2, 1000.0f, 2.0f, 1.0f },
                                 { FilterBand::lowShelf, 3, 300.0f, 0.8f, 0.5f } };
    std::array<FilterBand, 3> inSeries, oneByOne;
    for (auto* set : { &inSeries, &oneByOne })
        for (size_t b = 0; b < 3; ++b)
        {
            auto& band = (*set)[b];
            band.prepare ((float) fs);
            band.filterType = settings[b].type;
            band.order = settings[b].order;
            band.design ((float) fs, settings[b].hz, settings[b].q, settings[b].gain);
            settle (band);
        }
    FilterBand* list[] = { &inSeries[0], &inSeries[1], &inSeries[2] };
    auto a = noise (2, 2000, 3);
    auto b = a;
    ASSERT_TRUE (FilterBand::processSettledInSeries (list, 3, a, false));
    // The bands run in the order of list, each on the output of the one before, as the series pass
    // does in a single call.
    for (auto& band : oneByOne)
        band.process (b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;

    // Flat bands alone leave every sample as it was.
    auto c = noise (2, 700, 4);
    const auto original = c;
    FilterBand* flat[] = { &inSeries[1] };
    ASSERT_TRUE (FilterBand::processSettledInSeries (flat, 1, c, false));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ (c.getSample (ch, i), original.getSample (ch, i)) << ch << " " << i;
}

TEST (FilterBandTest, seriesPassMatchesBandByBandForAnyNumberOfStages)
{
    // The pass reads the block in its first group of up to four stages and writes it back in
    // its last; lists of 1, 3, 4, 8 and 13 stages cover one group, two groups and groups
    // between. 5000 samples cross the work buffer's chunk of 4096.
    struct Setting { int type, order; float hz, q, gain; };
    const Setting settings[] = { { FilterBand::peak, 1, 90.0f, 0.9f, 1.8f },     { FilterBand::lowShelf, 3, 300.0f, 0.8f, 0.5f },
                                 { FilterBand::highShelf, 1, 5000.0f, 1.0f, 2.5f }, { FilterBand::peakAlt, 3, 1200.0f, 2.0f, 0.4f },
                                 { FilterBand::lowPass, 5, 12000.0f, 0.7f, 1.0f } };
    // The entries are one-based positions in settings, not counts. The settings have 1, 3, 1, 3
    // and 5 stages, so the lists add up to 1, 3, 4, 8 and 13.
    const std::vector<int> bandCounts[] = { { 1 }, { 2 }, { 2, 3 }, { 1, 2, 3, 4 }, { 1, 2, 3, 4, 5 } };
    for (const auto& counts : bandCounts)
        for (bool allPass : { false, true })
        {
            const auto numBands = counts.size();
            // Both vectors get their full size at once, because list keeps pointers into inSeries
            // and later growth would leave them dangling.
            std::vector<FilterBand> inSeries (numBands), oneByOne (numBands);
            std::vector<FilterBand*> list;
            for (auto* set : { &inSeries, &oneByOne })
                for (size_t b = 0; b < numBands; ++b)
                {
                    const auto& setting = settings[(size_t) counts[b] - 1];
                    auto& band = (*set)[b];
                    band.prepare ((float) fs);
                    band.filterType = setting.type;
                    band.order = setting.order;
                    band.design ((float) fs, setting.hz, setting.q, setting.gain);
                    settle (band);
                    if (set == &inSeries)
                        list.push_back (&band);
                }
            auto a = noise (2, 5000, 9);
            auto b = a;
            for (int round = 0; round < 2; ++round) // the states carry over
            {
                // The second round filters the output of the first, starting from the state left
                // after 5000 samples. State that was stored wrongly at the end of a pass would
                // show up there.
                ASSERT_TRUE (FilterBand::processSettledInSeries (list.data(), (int) numBands, a, allPass));
                for (auto& band : oneByOne)
                    allPass ? band.processAllPass (b) : band.process (b);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 5000; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                            << numBands << " bands, all-pass " << allPass << ", " << ch << " " << i;
            }
            // Even the all-pass changes samples, through its phase, so an unchanged value would
            // mean that neither path had filtered.
            EXPECT_NE (a.getSample (0, 100), noise (2, 5000, 9).getSample (0, 100));
        }
}

TEST (FilterBandTest, twoSeriesSideBySideGiveWhatEachGivesAlone)
{
   #if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
    // The builtin is tied to the compilers and processors named in the condition above; elsewhere
    // the test goes on without asking.
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "the side-by-side pass needs AVX";
   #endif
    // Crossover-like series: a low-pass and a high-pass of order 2 (four stages) beside
    // another such pair, a single order-2 band beside another, and series that differ in
    // length, which the pass must refuse and leave for the one-by-one path.
    struct Setting { int type, order; float hz; };
    using Series = std::vector<Setting>;
    struct Case { Series a, b; bool runs; };
    // The last case sets two stages against three. With such unequal lengths the call must return
    // false and write nothing.
    const Case cases[] = {
        { { { FilterBand::lowPass, 2, 700.0f }, { FilterBand::highPass, 2, 100.0f } },
          { { FilterBand::lowPass, 2, 16000.0f }, { FilterBand::highPass, 2, 700.0f } }, true },
        { { { FilterBand::lowPass, 2, 100.0f } }, { { FilterBand::highPass, 2, 16000.0f } }, true },
        { { { FilterBand::peak, 1, 300.0f } }, { { FilterBand::peak, 1, 5000.0f } }, true },
        { { { FilterBand::lowPass, 2, 100.0f } }, { { FilterBand::lowPass, 3, 900.0f } }, false },
    };
    for (const auto& c : cases)
    {
        auto make = [] (const Series& series, std::vector<FilterBand>& bands, std::vector<FilterBand*>& list)
        {
            for (size_t k = 0; k < series.size(); ++k)
            {
                auto& band = bands[k];
                band.prepare ((float) fs);
                band.filterType = series[k].type;
                band.order = series[k].order;
                band.design ((float) fs, series[k].hz, 0.70710677f, 1.5f);
                settle (band);
                list.push_back (&band);
            }
        };
        // Each run changes the state of its bands, so the reference needs bands of its own: a and
        // b go through the side-by-side pass, aAlone and bAlone through the series pass.
        std::vector<FilterBand> a (c.a.size()), b (c.b.size()), aAlone (c.a.size()), bAlone (c.b.size());
        std::vector<FilterBand*> la, lb, laAlone, lbAlone;
        make (c.a, a, la);
        make (c.b, b, lb);
        make (c.a, aAlone, laAlone);
        make (c.b, bAlone, lbAlone);
        const auto input = noise (2, 5000, 12);
        juce::AudioBuffer<float> outA (2, 5000), outB (2, 5000);
        // Cleared so that a refusal can be checked: after a return of false both outputs must
        // still be silent.
        outA.clear();
        outB.clear();
        for (int round = 0; round < 2; ++round) // the states carry over
        {
            ASSERT_EQ (FilterBand::processSettledInParallel (la.data(), (int) la.size(), lb.data(), (int) lb.size(), input,
                                                             outA, outB),
                       c.runs);
            if (! c.runs)
            {
                EXPECT_EQ (outA.getMagnitude (0, 5000), 0.0f);
                EXPECT_EQ (outB.getMagnitude (0, 5000), 0.0f);
                break;
            }
            // The series pass works in place, while the side-by-side pass reads input and writes
            // elsewhere, so the reference needs two copies.
            auto alone = input, other = input;
            ASSERT_TRUE (FilterBand::processSettledInSeries (laAlone.data(), (int) laAlone.size(), alone, false));
            ASSERT_TRUE (FilterBand::processSettledInSeries (lbAlone.data(), (int) lbAlone.size(), other, false));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 5000; ++i)
                {
                    ASSERT_EQ (outA.getSample (ch, i), alone.getSample (ch, i)) << ch << " " << i;
                    ASSERT_EQ (outB.getSample (ch, i), other.getSample (ch, i)) << ch << " " << i;
                }
            // The two series differ in every case that runs, so equal outputs would mean that one
            // result had been written twice.
            EXPECT_NE (outA.getSample (0, 100), outB.getSample (0, 100));
        }
    }
}

TEST (FilterBandTest, designsFromAnotherThreadNeverStallAndTheLastOneWins)
{
    FilterBand band;
    band.prepare ((float) fs);
    band.filterType = FilterBand::peak;
    band.design ((float) fs, 1000.0f, 1.0f, 2.0f);

    std::atomic<bool> stop { false };
    std::thread designer ([&]
    {
        // The frequency cycles from 200 to 1199 Hz, which keeps giving the audio loop new targets.
        // The design after the loop differs in both frequency and gain, so a leftover from the
        // cycle could not pass for it.
        for (int i = 0; i < 20000; ++i)
            band.design ((float) fs, 200.0f + (float) (i % 1000), 1.0f, 2.0f);
        band.design ((float) fs, 3000.0f, 1.0f, 0.5f);
        stop = true;
    });
    std::thread reader ([&]
    {
        // Which design is in force at this moment is unknown, so the reader can check no more than
        // that the value is finite.
        while (! stop)
            EXPECT_TRUE (std::isfinite (band.getMagnitudeForFrequency (1000.0, fs)));
    });
    auto buf = noise (2, 512);
    while (! stop)
    {
        band.process (buf);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buf.getSample (0, i)));
        // The buffer is filled afresh because the band doubles the level at its centre; filtering
        // the same samples again and again would let them grow without bound.
        buf = noise (2, 512);
    }
    designer.join();
    reader.join();
    // With both threads joined no further design can arrive, so the glide has to end on the last
    // one.
    settle (band);
    const auto expected = FilterBand::makeCoefficients<float> (7, (float) fs, 3000.0f, 1.0f, 0.5f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ (band.getStageCoefficients (0)[i], expected[i]);
    // A gain of 0.5 is 20 * log10 (0.5) = -6.02 dB at the centre frequency.
    EXPECT_NEAR (designedDb (band, 3000.0), -6.02, 0.01);
}

TEST (FilterBandTest, complexResponseAndQRange)
{
    FilterBand band;
    band.filterType = FilterBand::lowPass;
    band.order = 2;
    band.design ((float) fs, 1000.0f, 0.70710677f, 1.0f);
    const auto h = band.getComplexResponse (1000.0, fs);
    EXPECT_NEAR (std::abs (h), band.getMagnitudeForFrequency (1000.0, fs), 1e-12);
    // The sign is dropped because an angle this close to half a turn can come out as plus or minus
    // pi, depending on rounding.
    EXPECT_NEAR (std::abs (std::arg (h)), juce::MathConstants<double>::pi, 1e-3); // two Butterworth stages: -180 degrees at f
    EXPECT_NEAR (std::abs (band.getAllPassComplexResponse (300.0, fs)), 1.0, 1e-9);

    MidiParam q ("Q 1", juce::NormalisableRange<float> (0.0f, 1.0f));
    q.setFullRange (0.1f, 10.0f);
    band.qParam = &q;
    // For types 1 and 2 the top of the Q range is 12 divided by the order: 12 / 4 = 3 and 12 / 8 =
    // 1.5. Type 7 keeps 12 even at order 4. The lower end stays at 0.1, and the top may go beyond
    // the 10 set above.
    struct Case { int type, order; float top; };
    for (auto c : { Case { 2, 4, 3.0f }, Case { 1, 1, 12.0f }, Case { 7, 4, 12.0f }, Case { 1, 8, 1.5f } })
    {
        band.filterType = c.type;
        band.order = c.order;
        band.updateQRange();
        EXPECT_FLOAT_EQ (q.getDefaultRange().start, 0.1f);
        EXPECT_FLOAT_EQ (q.getDefaultRange().end, c.top) << c.type << " " << c.order;
        EXPECT_FLOAT_EQ (q.getCurrentRange().end, c.top) << c.type << " " << c.order;
    }
}

} // namespace filter_band_test
