/*
 * Checks a ten-band equaliser with post gain and an output limiter, from its parameter list to its
 * saved state. The helpers drive process directly with sines or a constant level in blocks of 480
 * samples and read the level at the end. Band settings live partly in parameters and partly in
 * fields of the band objects, such as enabled, filterType and use_R, which the tests write
 * directly. Parameter changes reach a band gradually as blocks run, so tests that compare settled
 * levels or curves let the signal run first. Response curves change only when
 * refreshResponseCurves is called.
 */
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "core/InternalPluginFactory.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"
#include <gtest/gtest.h>

namespace tolvane_eqtest
{

namespace
{
    constexpr double fs = 48000.0;
    constexpr int block = 480;

    /** Runs blocks of a stereo sine through the EQ's own step; returns the last 24000
        samples' gain in dB, per channel. */
    std::pair<double, double> measureDb (TolvaneEQAP& eq, double f, float amp = 0.01f, int seconds = 2)
    {
        // The total is a whole number of blocks, 100 per second, so the copy of a full block below
        // stays inside the buffer. At least one second is needed, because the last 24000 samples
        // are measured and the part before them is left for settling.
        const int total = seconds * 48000;
        juce::AudioBuffer<float> out (2, total);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            juce::AudioBuffer<float> b (2, block);
            // The phase comes from the position in the whole run, so the sine continues across
            // block borders. The default amplitude of 0.01 stays far below the limiter: a 12 dB
            // boost brings it to about 0.04.
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, amp * (float) std::sin (juce::MathConstants<double>::twoPi * f * (start + i) / fs));
            eq.process (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, b, ch, 0, block);
        }
        auto db = [&] (int ch) { return 20.0 * std::log10 (test::amplitudeAt (out.getReadPointer (ch, total - 24000), 24000, f, fs) / amp); };
        return { db (0), db (1) };
    }

    void runConstant (TolvaneEQAP& eq, float v, int blocks, juce::AudioBuffer<float>* last = nullptr)
    {
        juce::MidiBuffer midi;
        for (int k = 0; k < blocks; ++k)
        {
            juce::AudioBuffer<float> b (2, block);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), v, block);
            eq.process (b, midi);
            // Each block overwrites the one before, so the caller gets the final block; with zero
            // blocks the buffer is left as it was.
            if (last != nullptr)
                *last = b;
        }
    }

    // Holds a reference to data reached through an EQ, so it has to be declared after that EQ. It
    // is then destroyed first and can still restore the old rate.
    struct ScopedSharedRate
    {
        explicit ScopedSharedRate (MySharedData& d, double r) : data (d), old (d.sampleRate.load()) { d.sampleRate = r; }
        ~ScopedSharedRate() { data.sampleRate = old; }
        MySharedData& data;
        double old;
    };

    /** Only band 1 in use, as a peak of the given gain. */
    void onlyFirstBand (TolvaneEQAP& eq, float hz, float dB, float q)
    {
        // Switches off bands 2 to 10 through their flags. Band 1 keeps its type and its enabled
        // state, so this expects an EQ whose first band is still on, as it is by default.
        for (int b = 1; b < TolvaneEQAP::numBands; ++b)
            eq.getBand (b).enabled = false;
        eq.getFrequencyParam (0)->setRealValue (hz);
        eq.getGainParam (0)->setRealValue (dB);
        eq.getQParam (0)->setRealValue (q);
    }
}

class TolvaneEQTest : public test::DataRootsTest {};

TEST_F (TolvaneEQTest, parametersBandsAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (6));
    auto* eq = dynamic_cast<TolvaneEQAP*> (made.get());
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getName(), "Tolvane EQ");
    // 32 is Mix and PostGain plus three parameters for each of ten bands. Band b, counted from 0,
    // has its frequency at 2 + 3b, its gain at 3 + 3b and its Q at 4 + 3b; band 9 gives 29, 30 and
    // 31. Names count bands from 1.
    EXPECT_EQ (eq->getNumParams(), 32);
    EXPECT_EQ (eq->getParam (0)->getValueObject(), eq->getMixParam()->getValueObject());
    EXPECT_EQ (eq->getParam (1)->getParamName(), "PostGain");
    EXPECT_EQ (eq->getParam (2)->getName (100), "Freq 1");
    EXPECT_EQ (eq->getParam (30)->getName (100), "Gain 10");
    EXPECT_EQ (eq->getParam (31)->getName (100), "Q 10");
    const float expectedHz[] = { 94.0f, 429.0f, 1450.0f, 4940.0f };
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_NEAR (eq->getFrequencyParam (b)->getRealValue(), expectedHz[b], expectedHz[b] * 0.01f) << b;
        // A new EQ starts with its first four bands on; the seventh already has a frequency but is
        // off.
        EXPECT_TRUE (eq->getBand (b).enabled && eq->getBand (b).inUse);
    }
    EXPECT_NEAR (eq->getFrequencyParam (6)->getRealValue(), 800.0f, 1.0f);
    EXPECT_FALSE (eq->getBand (6).enabled || eq->getBand (6).inUse);
    EXPECT_FLOAT_EQ (eq->getQParam (0)->getRealValue(), 2.0f);
    EXPECT_EQ (eq->getBand (0).colour, juce::Colour::fromHSV (0.0f, 1.0f, 1.0f, 1.0f));
}

TEST_F (TolvaneEQTest, firstBlockFadesInAndPostGainScalesTheOutput)
{
    TolvaneEQAP eq;
    eq.prepare (fs, block);
    eq.getPostGainParam()->setRealValue (12.0f);
    juce::AudioBuffer<float> last;
    runConstant (eq, 0.01f, 1, &last);
    // The output starts from exactly zero, even though the input is constant from its first
    // sample.
    EXPECT_FLOAT_EQ (last.getSample (0, 0), 0.0f);
    runConstant (eq, 0.01f, 50, &last);
    // 12 dB is a factor of 10^(12/20), about 3.981. The 50 blocks are half a second, enough for
    // the fade and the gain to finish, and 0.04 at the output is too low to meet the limiter.
    EXPECT_NEAR (last.getSample (0, 479) / 0.01f, 3.981f, 0.01f);
    EXPECT_NEAR (last.getSample (1, 0) / 0.01f, 3.981f, 0.01f);
}

TEST_F (TolvaneEQTest, aPeakMeasuresAsDesignedAndTheWholeCurveMatches)
{
    TolvaneEQAP eq;
    eq.prepare (fs, block);
    onlyFirstBand (eq, 1000.0f, 12.0f, 1.0f);
    const auto at1k = measureDb (eq, 1000.0);
    EXPECT_NEAR (at1k.first, 12.0, 0.05);
    EXPECT_NEAR (at1k.second, 12.0, 0.05);
    // Half and double the centre frequency lie on the slopes of the peak, so the band's width is
    // checked as well as its height.
    for (double f : { 500.0, 2000.0 })
        EXPECT_NEAR (measureDb (eq, f, 0.01f, 1).first, 20.0 * std::log10 (eq.getBand (0).getMagnitudeForFrequency (f, fs)), 0.05) << f;

    // Several bands together: the whole curve is what the signal meets.
    TolvaneEQAP multi;
    multi.prepare (fs, block);
    multi.getFrequencyParam (0)->setRealValue (150.0f);
    multi.getGainParam (0)->setRealValue (6.0f);
    multi.getFrequencyParam (1)->setRealValue (700.0f);
    multi.getGainParam (1)->setRealValue (-9.0f);
    multi.getQParam (1)->setRealValue (0.8f);
    multi.getFrequencyParam (3)->setRealValue (6000.0f);
    multi.getGainParam (3)->setRealValue (4.0f);
    measureDb (multi, 1000.0, 0.01f, 2); // let the bands reach their parameters
    multi.refreshResponseCurves (64);
    const auto& freqs = multi.getResponseFrequencies();
    const auto& total = multi.getTotalResponse();
    ASSERT_EQ (total.size(), 64);
    const auto path = multi.getResponsePath (-1);
    for (int k : { 10, 20, 30, 40, 50 })
    {
        const double f = freqs[k];
        EXPECT_NEAR (measureDb (multi, f, 0.01f, 1).first, 20.0 * std::log10 (total[k]), 0.1) << f;
    }
    EXPECT_FALSE (path.isEmpty());
    // The path is drawn in decibels with larger gains at larger y. The bottom edge of its bounds
    // is therefore the highest point of the curve, not the lowest.
    EXPECT_NEAR (path.getBounds().getBottom(), 20.0 * std::log10 (*std::max_element (total.begin(), total.end())), 0.01);
}

TEST_F (TolvaneEQTest, aBandFollowsItsParameterInPartialSteps)
{
    TolvaneEQAP eq;
    eq.getFrequencyParam (0)->setRealValue (100.0f);
    eq.prepare (fs, block);
    // A value set before prepare is taken over at once, without a glide.
    EXPECT_NEAR (eq.getBand (0).frequencyRamp.get(), 100.0f, 0.01f);
    eq.getFrequencyParam (0)->setRealValue (1000.0f);
    runConstant (eq, 0.0f, 1);
    // Each block covers a fifth of the distance that remains, not a fixed step. From 100 to 1000
    // Hz the first block gives 100 + 0.2 * 900 = 280, and the second gives 280 + 0.2 * 720 = 424.
    EXPECT_NEAR (eq.getBand (0).frequencyRamp.get(), 280.0f, 0.5f); // 480 / 2400 of the way
    runConstant (eq, 0.0f, 1);
    EXPECT_NEAR (eq.getBand (0).frequencyRamp.get(), 424.0f, 0.5f);
    // After 100 more blocks the remainder, 576 * 0.8^100, is far below the tolerance.
    runConstant (eq, 0.0f, 100);
    EXPECT_NEAR (eq.getBand (0).frequencyRamp.get(), 1000.0f, 0.5f);
}

TEST_F (TolvaneEQTest, oneSidedBandsAndTypeRanges)
{
    TolvaneEQAP eq;
    ScopedSharedRate rate (eq.getSharedData(), fs);
    eq.prepare (fs, block);
    onlyFirstBand (eq, 1000.0f, 12.0f, 1.0f);
    // The right channel skips this band while the left keeps its 12 dB.
    eq.getBand (0).use_R = false;
    const auto db = measureDb (eq, 1000.0);
    EXPECT_NEAR (db.first, 12.0, 0.05);
    EXPECT_NEAR (db.second, 0.0, 0.01);
    eq.refreshResponseCurves (64);
    for (double v : eq.getTotalResponse())
        EXPECT_DOUBLE_EQ (v, 1.0); // left out of the whole curve
    EXPECT_GT (eq.getResponsePath (0).getBounds().getHeight(), 11.0f); // its own curve is drawn

    auto& band = eq.getBand (2);
    band.filterType = FilterBand::highPass;
    band.order = 4;
    eq.applyBandFilterType (2);
    // The upper end of the Q range depends on the filter type: 3 for this high pass and 12 for the
    // low shelf below. The default range moves with the current one, and the gain parameter is
    // disabled for the high pass.
    EXPECT_FLOAT_EQ (eq.getQParam (2)->getCurrentRangeEnd(), 3.0f);
    EXPECT_FLOAT_EQ (eq.getQParam (2)->getDefaultRange().end, 3.0f);
    EXPECT_FALSE (eq.getGainParam (2)->isEnabled());
    band.filterType = 0;
    eq.applyBandFilterType (2);
    // Type 0 is not kept; applying it stores 1 in the band.
    EXPECT_EQ (band.filterType.load(), 1);
    band.filterType = FilterBand::lowShelf;
    eq.applyBandFilterType (2);
    EXPECT_FLOAT_EQ (eq.getQParam (2)->getCurrentRangeEnd(), 12.0f);
    EXPECT_TRUE (eq.getGainParam (2)->isEnabled());

    // A band that is off keeps its response and draws only its last point.
    eq.getBand (1).enabled = false;
    eq.refreshResponseCurves (64);
    const auto off = eq.getResponsePath (1);
    // 64 points have x positions 0 to 63, which gives a width of 63.
    EXPECT_FLOAT_EQ (off.getBounds().getWidth(), 63.0f);
    EXPECT_FLOAT_EQ (off.getBounds().getHeight(), 1.0f);
}

// A view refreshes the curves on every repaint and repaints on the change message: only a
// refresh that changed a curve may send one, or the view would never stop repainting.
TEST_F (TolvaneEQTest, refreshingUnchangedCurvesSendsNoChangeMessage)
{
    // Declared before the EQ so that the listener outlives the broadcaster it is registered with.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
        int messages = 0;
    } counter;
    TolvaneEQAP eq;
    ScopedSharedRate rate (eq.getSharedData(), fs);
    eq.prepare (fs, block);
    eq.addChangeListener (&counter);

    auto refreshAndCount = [&] (int points) {
        // JUCE delivers change messages asynchronously. The count starts again from zero and is
        // read after the pending messages have been delivered, so it reflects this refresh.
        counter.messages = 0;
        eq.refreshResponseCurves (points);
        EXPECT_TRUE (test::deliverPending());
        return counter.messages;
    };

    EXPECT_EQ (refreshAndCount (64), 1) << "the first curves";
    EXPECT_EQ (refreshAndCount (64), 0) << "nothing changed";
    EXPECT_EQ (refreshAndCount (64), 0);
    EXPECT_EQ (refreshAndCount (80), 1) << "another width";

    eq.getBand (1).enabled = false;
    EXPECT_EQ (refreshAndCount (80), 1) << "a band leaves the curve";
    EXPECT_EQ (refreshAndCount (80), 0);
    EXPECT_EQ (eq.getResponsePath (-1).getBounds().getWidth(), 79.0f) << "the whole curve is drawn again after a change";

    eq.getGainParam (0)->setRealValue (9.0f);
    // Two blocks leave the gain still on its way to 9 dB, which is enough to alter the curve.
    runConstant (eq, 0.1f, 2);
    EXPECT_EQ (refreshAndCount (80), 1) << "a band moved";
    runConstant (eq, 0.1f, 200);
    // This refresh takes in the last of the movement and its count is ignored; the next one must
    // then find nothing new.
    refreshAndCount (80);
    EXPECT_EQ (refreshAndCount (80), 0) << "settled again";
    eq.removeChangeListener (&counter);
}

TEST_F (TolvaneEQTest, extraStateRoundTripsAndAnEmptyStateLeavesBandsOff)
{
    TolvaneEQAP eq;
    eq.getBand (5).inUse = true;
    eq.getBand (5).enabled = true;
    eq.getBand (5).filterType = FilterBand::lowShelf;
    eq.getBand (5).order = 3;
    eq.getBand (5).use_L = false;
    eq.limiter.setThreshold (-9.0f);
    juce::ValueTree t ("extra");
    eq.saveExtraState (t);
    // Keys end in the band's index counted from 0. The value 5 here is the number of the low shelf
    // type, not the band.
    EXPECT_EQ ((int) t.getProperty ("filterType5"), 5);
    EXPECT_EQ ((int) t.getProperty ("order5"), 3);
    EXPECT_FALSE ((bool) t.getProperty ("use_L5"));
    EXPECT_TRUE ((bool) t.getProperty ("set0"));

    TolvaneEQAP back;
    back.loadExtraState (t);
    EXPECT_TRUE (back.getBand (5).inUse && back.getBand (5).enabled);
    EXPECT_EQ (back.getBand (5).filterType.load(), 5);
    EXPECT_EQ (back.getBand (5).order.load(), 3);
    EXPECT_FALSE (back.getBand (5).use_L.load());
    EXPECT_FLOAT_EQ (back.limiter.thresholdDb.load(), -9.0f);

    TolvaneEQAP empty;
    // A tree without band entries is not the same as a new EQ: the four bands that start on are
    // switched off as well. The type falls back to 8 and the order to 1, while the limiter stays
    // on.
    empty.loadExtraState (juce::ValueTree ("extra"));
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        EXPECT_FALSE (empty.getBand (b).enabled || empty.getBand (b).inUse) << b;
        EXPECT_EQ (empty.getBand (b).filterType.load(), 8);
        EXPECT_EQ (empty.getBand (b).order.load(), 1);
    }
    EXPECT_TRUE (empty.limiter.useLimiter.load());

    // Out-of-range types and slopes from a damaged file are brought back into range.
    juce::ValueTree bad ("extra");
    bad.setProperty ("set0", true, nullptr).setProperty ("enabled0", true, nullptr)
       .setProperty ("filterType0", 99, nullptr).setProperty ("order0", 0, nullptr);
    TolvaneEQAP repaired;
    repaired.loadExtraState (bad);
    EXPECT_EQ (repaired.getBand (0).filterType.load(), 8);
    EXPECT_EQ (repaired.getBand (0).order.load(), 1);
}

TEST_F (TolvaneEQTest, asADetectorOnlyTheBandsRun)
{
    auto lastLevel = [] (bool detector)
    {
        TolvaneEQAP eq;
        // Every call builds its own EQ, so the two modes share no filter or limiter state.
        eq.prepare (fs, block);
        eq.detectorOnly = detector;
        eq.getPostGainParam()->setRealValue (6.0f);
        onlyFirstBand (eq, 1000.0f, 0.0f, 1.0f);
        juce::AudioBuffer<float> last;
        runConstant (eq, 0.9f, 60, &last);
        return last.getSample (0, 479);
    };
    EXPECT_NEAR (lastLevel (true), 0.9f, 1e-3f);            // no Post Gain, no limiter
    // 6 dB turns 0.9 into about 1.8, far over the limit, and the limiter brings it down to 0.501,
    // which is -6 dB. In detector mode the 0 dB peak leaves the 0.9 as it was.
    EXPECT_NEAR (lastLevel (false), 0.501f, 0.01f);         // limited at -6 dB
}

} // namespace tolvane_eqtest
