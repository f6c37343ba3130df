/*
 * Holds the auto filter to its own design: sines are run through it and their output level is
 * compared with the response its band reports. The fixture sets the shared sample rate for each
 * test and puts the old one back; its helpers build a prepared filter and measure a sine. Tests
 * call process for the filter step or processBlock for the full path with modulation and mix.
 * Where modulation accumulates, the test itself must zero the frequency offset before each block.
 * Further tests cover glides, saved state, the drawn curve, the parameter list, and allocations
 * and locks on the audio path.
 */
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "modulation/WaveGenAutomator.h"
#include "core/InternalPluginFactory.h"
#include "core/Constants.h"
#include "support/TestEnvironment.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>

namespace auto_filter_processor_test
{

namespace
{
    constexpr double rate = 48000.0;
    // One block lasts 512 / 48000 s, or 10.67 ms. The block counts expected below rest on this
    // size and rate.
    constexpr int block = 512;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    class AutoFilterTest : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            // The shared data outlives a single test, so its rate is saved here and restored in
            // TearDown.
            savedRate = shared->sampleRate.load();
            shared->sampleRate = rate;
        }
        void TearDown() override { shared->sampleRate = savedRate; }

        /** A fresh filter, prepared, with its ramps settled on the parameters. */
        std::unique_ptr<AutoFilterProcessor> make (int type, int order, float freq, float res, float gainDb = 0.0f)
        {
            auto f = std::make_unique<AutoFilterProcessor>();
            // Type and order come before the resonance because they set its range: with type 2 and
            // order 8 a resonance of 5 ends up at 1.5. Preparing comes last, so that the ramps
            // start on the values set here.
            f->setFilterType (type);
            f->setOrder (order);
            f->getFreqParam()->setRealValue (freq);
            f->getResParam()->setRealValue (res);
            f->getGainParam()->setRealValue (gainDb);
            f->setPlayHead (&shared->playHead);
            f->prepareToPlay (rate, block);
            return f;
        }

        /** Runs a sine through the process step; returns the RMS of channel 0 over the last
            half of the blocks (the glides and the filter's start are over by then). */
        double sineLevel (AutoFilterProcessor& f, double hz, int blocks = 40, bool fullPath = false)
        {
            double sum = 0.0;
            int count = 0;
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                juce::AudioBuffer<float> buf (2, block);
                for (int i = 0; i < block; ++i)
                {
                    // The sample counter runs on over blocks and calls, so the sine has no phase
                    // jump at a block's edge.
                    const auto s = (float) std::sin (twoPi * hz * (double) (sample + i) / rate);
                    buf.setSample (0, i, s);
                    buf.setSample (1, i, s);
                }
                sample += block;
                if (fullPath)
                    f.processBlock (buf, midi);
                else
                    f.process (buf, midi);
                // With 40 blocks, blocks 20 to 39 are measured, 10240 samples in all.
                if (b >= blocks / 2)
                    for (int i = 0; i < block; ++i, ++count)
                        sum += (double) buf.getSample (0, i) * buf.getSample (0, i);
            }
            // The factor turns the RMS into a sine's peak: a full-scale sine has an RMS of 0.7071
            // and gives 1.0. Since the input peaks at 1, the result is the filter's gain at that
            // frequency.
            return std::sqrt (sum / count) * std::sqrt (2.0);
        }

        static double dB (double x) { return 20.0 * std::log10 (x); }

        // Points to the one MySharedData that the processors under test use too, so the rate set
        // here reaches them.
        juce::SharedResourcePointer<MySharedData> shared;
        double savedRate = 44100.0;
        juce::int64 sample = 0;
    };
}

TEST_F (AutoFilterTest, shelfGainIsClampedAndSpreadOverTheStages)
{
    auto f = make (5, 4, 1000.0f, 1.0f, -24.0f);
    // -24 dB is a factor of 10^(-24/20) = 0.0631.
    EXPECT_NEAR (f->getBand().gainRamp.get(), 0.0631f, 1e-4f);
    FilterBand::Coefficients main, ap;
    int order = 0;
    ASSERT_TRUE (f->getBand().getDesignedCoefficients (main, ap, order));
    EXPECT_EQ (order, 4);
    // The stages multiply, so each of the four takes the fourth root of the gain: 0.0631^0.25 =
    // 0.501, about -6 dB, and four times -6 dB makes -24 dB again.
    const auto perStage = std::pow ((double) f->getBand().gainRamp.get(), 0.25);
    EXPECT_NEAR (perStage, 0.501, 1e-3);
    const auto expected = FilterBand::makeCoefficients<double> (5, rate, 1000.0, 1.0, perStage);
    for (size_t i = 0; i < main.size(); ++i)
        EXPECT_NEAR (main[i], expected[i], 1e-6) << i;
    EXPECT_NEAR (f->getBand().getMagnitudeForFrequency (20.0, rate), 0.0631, 2e-3); // the whole shelf
}

TEST_F (AutoFilterTest, typeAndOrderSetTheResonanceRangeAndTheGainSwitch)
{
    // resTop is the upper end of the resonance range that the type and order should give.
    struct Case { int type, order; float resTop; bool gainOn; };
    const Case cases[] = { { 2, 8, 1.5f, false }, { 1, 4, 3.0f, false }, { 3, 2, 12.0f, false },
                           { 4, 1, 12.0f, false }, { 6, 4, 12.0f, true }, { 0, 1, 12.0f, false } };
    for (auto& c : cases)
    {
        auto f = make (c.type, c.order, 1000.0f, 1.0f);
        EXPECT_FLOAT_EQ (f->getResParam()->getCurrentRangeStart(), 0.1f) << c.type;
        EXPECT_NEAR (f->getResParam()->getCurrentRangeEnd(), c.resTop, 1e-5f) << c.type << "/" << c.order;
        EXPECT_EQ (f->getGainParam()->isEnabled(), c.gainOn) << c.type;
        // Type 0 is stored as 1, so the band's type stays at 1 or above.
        EXPECT_EQ (f->getBand().filterType.load(), juce::jmax (1, c.type));
    }
    auto f = make (2, 8, 1000.0f, 1.0f);
    // A value above the range is held at its top instead of being taken as it is.
    f->getResParam()->setRealValue (5.0f);
    EXPECT_NEAR (f->getResParam()->getRealValue(), 1.5f, 1e-5f);
}

TEST_F (AutoFilterTest, frequencyGlidesOverFiftyMillisecondsOfBlocks)
{
    auto f = make (1, 1, 1000.0f, 0.7071f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buf (2, block);
    buf.clear();
    // This block runs before the designs are counted, so a design made by the first block isn't
    // taken for part of the glide.
    f->process (buf, midi);
    const int before = f->processDesigns.load();
    f->getFreqParam()->setRealValue (2000.0f);
    std::vector<float> designed;
    for (int b = 0; b < 8; ++b)
    {
        f->process (buf, midi);
        designed.push_back (f->getBand().frequencyRamp.get());
    }
    // 50 ms are 2400 samples, or 4.69 blocks, so the glide takes five blocks with one design each.
    // The last three of the eight blocks need none.
    EXPECT_EQ (f->processDesigns.load() - before, 5);
    // After four blocks the glide is at 2048 / 2400 of its way, about 1853 Hz; the fifth passes
    // 2400 samples and lands on the target.
    EXPECT_LT (designed[3], 2000.0f);
    EXPECT_FLOAT_EQ (designed[4], 2000.0f);
    // The ramp is linear in Hz and moves by a whole block at a time: the first design is at 1000 +
    // 1000 * 512 / 2400 = 1213.3 Hz.
    EXPECT_NEAR (designed[0], 1000.0f + 1000.0f * 512.0f / 2400.0f, 0.5f);
}

TEST_F (AutoFilterTest, lowPassMeasuresItsDesign)
{
    auto f = make (1, 2, 1000.0f, 0.7071f);
    // At the cutoff each stage with a resonance of 0.7071 gives -3.01 dB, and the two stages
    // together -6.02 dB.
    EXPECT_NEAR (dB (sineLevel (*f, 1000.0)), -6.02, 0.05);
    for (double hz : { 500.0, 2000.0 })
    {
        const auto design = dB (f->getBand().getMagnitudeForFrequency (hz, rate));
        EXPECT_NEAR (dB (sineLevel (*f, hz)), design, 0.05) << hz;
    }
}

TEST_F (AutoFilterTest, aNewFilterSweepsItsFrequencyAtTheLfoRate)
{
    auto f = make (1, 1, 1000.0f, 0.7071f);
    ASSERT_NE (f->getLfo(), nullptr);
    EXPECT_EQ (f->getModulator (0).get(), f->getLfo());
    EXPECT_TRUE (f->getLfo()->locked.load());
    f->getLfoFreqParam()->setRealValue (2.0f);
    f->getLfoAmpParam()->setRealValue (30.0f);
    f->modAccumulate = true; // as in a chain slot, whose owner zeroes the offsets each block
    ASSERT_TRUE (test::deliverPending());

    std::vector<float> freqs;
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    // 96000 samples make 187.5 blocks, cut to 187.
    const int blocks = (int) (2.0 * rate / block); // two seconds: four cycles
    for (int b = 0; b < blocks; ++b)
    {
        buf.clear();
        // With modAccumulate on, the LFO adds to the offset already there, so without this reset
        // the sweep would pile up from block to block.
        f->getFreqParam()->setModOffset (0.0f);
        f->processBlock (buf, midi);
        freqs.push_back (f->getBand().frequencyRamp.get());
    }
    const auto [lo, hi] = std::minmax_element (freqs.begin(), freqs.end());
    EXPECT_LT (*lo, 700.0f);
    EXPECT_GT (*hi, 1400.0f);

    int crossings = 0; // upward crossings of the unswept frequency
    for (size_t i = 1; i < freqs.size(); ++i)
        if (freqs[i - 1] < 1000.0f && freqs[i] >= 1000.0f)
            ++crossings;
    // Four cycles at 2 Hz should cross about four times; one more or less allows for where in its
    // cycle the sweep starts and ends.
    EXPECT_GE (crossings, 3);
    EXPECT_LE (crossings, 5);
}

TEST_F (AutoFilterTest, aPartialBlendHearsTheDryCopyThroughTheAllPass)
{
    // A low-pass at its cutoff, and a peak beside its centre, where a dry copy without the
    // twin's phase would sum to another level.
    struct Case { int type; float gainDb; double hz; };
    for (auto c : { Case { 1, 0.0f, 1000.0 }, Case { 7, 12.0f, 1500.0 } })
    {
        const auto hz = c.hz;
        auto f = make (c.type, 2, 1000.0f, 0.7071f, c.gainDb);
        // The LFO is held still so that the cutoff stays at 1000 Hz and the level can be compared
        // with one fixed response.
        f->getLfoAmpParam()->setRealValue (0.0f);
        f->wantsMix = true;
        f->getMixParam()->setRealValue (50.0f);
        const auto level = sineLevel (*f, hz, 60, true);
        const auto wet = f->getBand().getComplexResponse (hz, rate);
        const auto dry = f->getBand().getAllPassComplexResponse (hz, rate);
        // The two halves are added as complex numbers, since their phases decide the level of the
        // sum.
        const auto expected = std::abs (0.5 * wet + 0.5 * dry);
        EXPECT_NEAR (dB (level), dB (expected), 0.1) << hz;
        // Shows that the check can tell the cases apart: a dry copy with no phase shift, the plain
        // 0.5, would give a level more than 0.5 dB away, well beyond the 0.1 dB tolerance.
        if (c.type == 7)
            EXPECT_GT (std::abs (dB (expected) - dB (std::abs (0.5 * wet + 0.5))), 0.5) << hz;
    }
}

TEST_F (AutoFilterTest, tenSecondsOfSweepingNeitherAllocateNorLock)
{
    auto f = make (7, 4, 1000.0f, 2.0f, 6.0f);
    f->getLfoAmpParam()->setRealValue (60.0f);
    f->getLfoFreqParam()->setRealValue (3.0f);
    f->modAccumulate = true;
    ASSERT_TRUE (test::deliverPending());
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    buf.clear();
    f->processBlock (buf, midi); // the first block may size what the path keeps

    const int blocks = (int) (10.0 * rate / block);
    std::size_t allocations = 0, locks = 0;
    float lo = 1.0e9f, hi = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
            buf.setSample (0, i, (float) std::sin (0.05 * (b * block + i)));
        f->getFreqParam()->setModOffset (0.0f);
        {
            // The probe clears its counts when made and stops watching at the end of its scope, so
            // what the test itself allocates between blocks isn't counted. The counts have to be
            // read before the next probe is made.
            test::AudioThreadProbe probe;
            f->processBlock (buf, midi);
            allocations += probe.allocations();
        }
        {
            // The process step is probed on its own; the lock count comes from here, while
            // allocations are added up over both calls.
            test::AudioThreadProbe probe;
            f->process (buf, midi);
            locks += probe.locks();
            allocations += probe.allocations();
        }
        lo = juce::jmin (lo, f->getBand().frequencyRamp.get());
        hi = juce::jmax (hi, f->getBand().frequencyRamp.get());
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_GT (hi / lo, 2.0f); // it did sweep
}

TEST_F (AutoFilterTest, stateKeepsTypeOrderAndLfo)
{
    auto f = make (6, 4, 1000.0f, 1.0f);
    f->getLfoFreqParam()->setRealValue (4.0f);
    juce::ValueTree tree ("AutoFilter");
    f->saveExtraState (tree);
    EXPECT_EQ ((int) tree["filterType"], 6);
    EXPECT_EQ ((int) tree["order"], 4);
    ASSERT_TRUE (tree.getChildWithName ("LFO").isValid());

    // Starts from another type and order, so the values checked after loading can only have come
    // from the tree.
    auto g = make (1, 1, 1000.0f, 1.0f);
    g->loadExtraState (tree);
    EXPECT_EQ (g->getBand().filterType.load(), 6);
    EXPECT_EQ (g->getBand().order.load(), 4);
    EXPECT_NEAR (g->getLfoFreqParam()->getRealValue(), 4.0f, 1e-4f);
    EXPECT_EQ (g->getModulator (0).get(), g->getLfo()); // the same locked LFO took the state
    EXPECT_TRUE (g->getGainParam()->isEnabled());

    // A tree without the properties brings type and order back to 1 instead of leaving the 6 and 4
    // loaded before.
    g->loadExtraState (juce::ValueTree ("AutoFilter"));
    EXPECT_EQ (g->getBand().filterType.load(), 1);
    EXPECT_EQ (g->getBand().order.load(), 1);
}

TEST_F (AutoFilterTest, responseCurveFollowsTheDesignAndIsDrawnNegated)
{
    auto f = make (7, 1, 1000.0f, 1.0f, 12.0f);
    const int K = 64;
    f->refreshResponseCurve (K);
    auto& r = f->getBand().response;
    ASSERT_EQ (r.size(), K);
    EXPECT_FALSE (f->getBand().responseDirty.load());
    int peak = 0;
    // The curve is stored negated, so the boost's peak is its smallest entry.
    for (int k = 0; k < K; ++k)
        if (r[k] < r[peak])
            peak = k;
    EXPECT_NEAR (r[peak], -12.0, 0.5); // a 12 dB boost drawn at -12
    // Entry k stands for the point (k + 1) / K of the mel range. The result may be a quarter of an
    // octave off, about 841 to 1189 Hz, as 64 points are a coarse grid.
    const auto fPeak = melSpectrumRange.convertFrom0to1 ((float) (peak + 1) / K);
    EXPECT_NEAR (std::log2 (fPeak / 1000.0f), 0.0f, 0.25f);
    // The path is read only after pending messages have been delivered.
    ASSERT_TRUE (test::deliverPending());
    const auto path = f->getResponsePath();
    EXPECT_NEAR (path.getBounds().getRight(), (float) (K - 1), 1e-3f);
    // The top edge of the path's bounds is its smallest y, which is the negated peak.
    EXPECT_NEAR (path.getBounds().getY(), (float) r[peak], 1e-3f);
    const auto before = r[peak];
    f->refreshResponseCurve (K); // not dirty: nothing recomputed
    EXPECT_EQ (r[peak], before);
}

TEST_F (AutoFilterTest, parameterShapeAndFactory)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (2));
    auto* f = dynamic_cast<AutoFilterProcessor*> (made.get());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->getName(), "AutoFilter");
    // Both lists are in index order, so moving a parameter breaks this test.
    const char* ids[] = { "intPlugEnabled", "Mix", "Freq", "Res", "Gain", "LFOFreq", "LFOAmp", "LFOWarp", "LFOPhase" };
    const char* labels[] = { "Enabled", "Mix", "Freq", "Res", "Gain", "LFO Freq", "LFO %", "LFO Skew", "LFO Phase" };
    ASSERT_EQ (f->getNumParams(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (f->getParam (i)->getParamName(), ids[i]) << i;
        EXPECT_EQ (f->getParam (i)->getName (100), labels[i]) << i;
    }
    // The indexed and the named access must lead to the same value object, or a change made
    // through one wouldn't be seen through the other.
    EXPECT_EQ (f->getParam (0)->getValueObject(), f->getEnabledParam()->getValueObject());
    EXPECT_EQ (f->getParam (1)->getValueObject(), f->getMixParam()->getValueObject());
    EXPECT_EQ (f->getParam (6)->getValueObject(), f->getLfo()->getAmpParam().getValueObject());
    EXPECT_EQ (f->getParam (7)->getValueObject(), f->getLfo()->getSkewParam().getValueObject());
    EXPECT_NEAR (f->getFreqParam()->getRealValue(), 8000.1f, 0.05f);
    EXPECT_NEAR (f->getFreqParam()->getNormalisableRange().convertFrom0to1 (0.5f), 800.0f, 1.0f);
    EXPECT_FLOAT_EQ (f->getFreqParam()->getValueObject()->getModScalar (0), 1.0f);
    EXPECT_EQ (f->getBand().filterType.load(), 1);
    EXPECT_FALSE (f->getGainParam()->isEnabled());
    EXPECT_NEAR (f->getGainParam()->getNormalisableRange().convertFrom0to1 (0.5f), -6.0f, 0.01f);
}

TEST_F (AutoFilterTest, theAnalyserHearsTheOutputAndTheLimiterRunsOnlyOnTop)
{
    // With the cutoff at 20000 Hz a 200 Hz sine passes almost unchanged, so a clear drop in level
    // must come from elsewhere.
    auto f = make (1, 1, 20000.0f, 0.7071f);
    const auto waitingBefore = f->getAnalyser().getNumWaiting();
    EXPECT_GT (sineLevel (*f, 200.0, 20), 0.9); // inner filter: no limiter, a full-scale sine passes
    EXPECT_GT (f->getAnalyser().getNumWaiting(), waitingBefore);

    auto top = make (1, 1, 20000.0f, 0.7071f);
    top->makeTopLevel();
    // -6 dB is a factor of 0.501, just under this bound, while the inner filter above stays over
    // 0.9.
    EXPECT_LT (sineLevel (*top, 200.0, 40), 0.55); // the limiter section's -6 dB
}

} // namespace auto_filter_processor_test
