/*
 * Checks a ring modulator whose input is multiplied by an LFO-driven carrier and then passes
 * through optional flanger, chorus and filter sections. makeRingMod prepares an instance at 120
 * bpm and waits for its wave tables, and the tests skip the settle time before they measure. Many
 * checks compare two instances fed the same samples, which works because both carriers then stand
 * at the same phase. Others measure single tones with levelAt, or look at the scope queue, saved
 * state, parameter links and allocations.
 */
#include "effects/time_colour/RingModProcessor.h"
#include "core/InternalPluginFactory.h"
#include "ModFxTestKit.h"
#include "support/AudioThreadProbe.h"
#include <gtest/gtest.h>
#include <complex>
#include <memory>

namespace ring_mod_processor_test
{

using namespace modfx;

namespace
{
    /** Carrier at 1/256 bar: 128 Hz at 120 bpm in 4/4. */
    std::unique_ptr<RingModProcessor> makeRingMod()
    {
        // prepare must come before the frequency is used, because a length in bars needs the
        // tempo: a bar lasts 2 s, and 2 / 256 s is one period of 128 Hz.
        auto r = std::make_unique<RingModProcessor>();
        prepare (*r);
        r->findParam ("Freq")->setRealValue (1.0f / 256.0f);
        r->getCarrier().refreshUnits();
        // All three generators must have published their tables first, or the sound could change
        // in the middle of a measurement. EXPECT is used because a gtest ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE (waitForTable (*r->getCarrier().getGenerator()));
        EXPECT_TRUE (waitForTable (*r->getFlanger().getLfo().getGenerator()));
        EXPECT_TRUE (waitForTable (*r->getChorus().getLfo().getGenerator()));
        return r;
    }

    // Twice the length of that ramp, so measurements start well after it.
    constexpr int settle = 9600; // the carrier's channel gains ramp in over 0.1 s

    /** Level of a tone in x[from..from + n), Hann window, relative to a full-scale sine. */
    double levelAt (const std::vector<float>& x, size_t from, int n, double hz)
    {
        // Correlates x with a complex tone at hz, one bin of a Fourier transform. The range from +
        // n must lie inside x.
        std::complex<double> acc;
        double windowSum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The window tapers both ends to zero, so a strong tone nearby leaks little into this
            // bin.
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
            acc += w * (double) x[from + (size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / rate);
            windowSum += w;
        }
        // A real sine puts half its amplitude at the positive frequency, hence the 2. Dividing by
        // the window's sum makes a sine of amplitude 0.25 read 0.25.
        return 2.0 * std::abs (acc) / windowSum;
    }
}

class RingModProcessorTest : public test::DataRootsTest {};

TEST_F (RingModProcessorTest, silenceInSilenceOut)
{
    auto r = makeRingMod();
    const auto out = run (*r, settle + 4800, silence());
    for (int ch = 0; ch < 2; ++ch)
    {
        // Maximum and minimum both exactly zero: the carrier must not leak through, not even as
        // rounding noise.
        EXPECT_EQ (maxOf (out[(size_t) ch]), 0.0f);
        EXPECT_EQ (minOf (out[(size_t) ch]), 0.0f);
    }
}

TEST_F (RingModProcessorTest, constantInputGivesTheDoubledCarrier)
{
    auto r = makeRingMod();
    const auto out = run (*r, settle + 4800, constant (0.5f));
    // The input is doubled and the carrier runs at -6 dB: 0.5 * 2 * 0.501 = 0.501.
    const float amplitude = 0.5f * 2.0f * std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (amplitude, 0.501f, 0.001f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (maxOf (out[(size_t) ch], settle), amplitude, 0.003f) << ch;
        EXPECT_NEAR (minOf (out[(size_t) ch], settle), -amplitude, 0.003f) << ch;
    }
    // The 4800 samples after settling last 0.1 s and hold 12.8 periods, so 12 or 13 crossings are
    // accepted, depending on the phase.
    EXPECT_NEAR (risingCrossings (out[0], 0.0f, settle), 128 * 0.1, 1.0) << "128 Hz";
}

TEST_F (RingModProcessorTest, sidebandsWithoutTheInputTone)
{
    auto r = makeRingMod();
    const auto out = run (*r, settle + 48000, sine (1000.0));
    // The product of 1000 Hz and 128 Hz holds their difference and their sum, 872 and 1128 Hz.
    // Over 48000 samples the bins are 1 Hz apart, so all three tones fall exactly on one.
    const auto lower = levelAt (out[0], settle, 48000, 872.0);
    const auto upper = levelAt (out[0], settle, 48000, 1128.0);
    const auto input = levelAt (out[0], settle, 48000, 1000.0);
    // 0.5 x 2 x 0.501 x sin a sin b: two sidebands at half that each.
    EXPECT_NEAR (lower, 0.25, 0.01);
    EXPECT_NEAR (upper, 0.25, 0.01);
    // Compared with a sideband rather than full scale: at 0.25 the input tone must stay below
    // 0.00025.
    EXPECT_LT (juce::Decibels::gainToDecibels (input / lower), -60.0);
}

TEST_F (RingModProcessorTest, monoBlocksModulateTheirOneChannel)
{
    auto r = makeRingMod();
    const auto out = run (*r, settle + 4800, constant (0.5f), 0, blockSize, 1);
    EXPECT_NEAR (maxOf (out[0], settle), 0.501f, 0.003f);
    // run adds output just for the channels it was given, so the second vector stays empty.
    EXPECT_TRUE (out[1].empty());

    // A third channel is left as it was.
    juce::AudioBuffer<float> three (3, blockSize);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (three.getWritePointer (ch), 0.25f, blockSize);
    juce::MidiBuffer midi;
    r->process (three, midi);
    EXPECT_EQ (three.getMagnitude (2, 0, blockSize), 0.25f);
    // The product peaks near 0.25 * 2 * 0.501 = 0.2505, so the bound leaves a little room above
    // it.
    EXPECT_LT (three.getMagnitude (0, 0, blockSize), 0.26f);
}

TEST_F (RingModProcessorTest, scopeTakesEverySixteenthSampleOfSignalPlusCarrier)
{
    // Blocks of any size: the picks stay 16 samples apart across block boundaries.
    for (const int block : { 16, 100, 17, 511, 1 })
    {
        SCOPED_TRACE (block);
        auto r = makeRingMod();
        // 9600 samples cover the settle time and are a multiple of 16, so the next pick falls on
        // the first sample of the measured run.
        run (*r, 16 * 600, constant (0.5f));
        ASSERT_EQ (r->getScopeOffset(), 0);
        float drained[512];
        // Empties the queue, so the picks read later belong to that run alone.
        while (r->getScopeQueue().read (drained, 512) > 0) {}

        // With 0.5 in, out = carrier, so signal + carrier = 2 x out.
        const int length = 16 * 30 + 5;
        const auto out = run (*r, length, constant (0.5f), 0, block);
        std::vector<float> got (64);
        // The run has 485 samples, and picks at 0, 16 and so on up to 480 make 31, whatever the
        // block size.
        ASSERT_EQ (r->getScopeQueue().read (got.data(), 64), 31);
        for (int k = 0; k < 31; ++k)
            EXPECT_NEAR (got[(size_t) k], 2.0f * out[0][(size_t) (16 * k)], 1e-6f) << k;
        EXPECT_EQ (r->getScopeOffset(), 11); // the next pick is sample 496, 11 after this run
    }
}

TEST_F (RingModProcessorTest, filterSectionByItsMix)
{
    // Two ring modulators that differ only in the filter switch, and the filter on its own.
    auto withFilter = makeRingMod(), plain = makeRingMod();
    AutoFilterProcessor reference;
    prepare (reference);
    // The reference must match the section inside the ring modulator: same resonance, same
    // frequency, full mix.
    reference.getMixParam()->setRealValue (100.0f);
    reference.getResParam()->setRealValue (1.2f);
    for (auto* f : { &withFilter->getFilter(), &reference })
        f->getFreqParam()->setRealValue (300.0f);
    withFilter->findParam ("FilterEnable")->setRealValue (1.0f);
    // Delivers the pending messages before the first block is processed.
    ASSERT_TRUE (test::deliverPending());

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    float worstFiltered = 0.0f, unfilteredLevel = 0.0f;
    const auto x = sine (1000.0);
    for (int block = 0; block < 60; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                a.setSample (ch, i, x (ch, block * blockSize + i));
        // Copied before processing, since process works in place and would overwrite the input.
        b.makeCopyOf (a);
        withFilter->process (a, midi);
        plain->process (b, midi);
        reference.processBlock (b, midi); // the product through the filter alone
        // Skips 21 blocks, 10752 samples, so that the gain ramps are over in every instance.
        if (block > 20)
        {
            for (int i = 0; i < blockSize; ++i)
                worstFiltered = std::max (worstFiltered, std::abs (a.getSample (0, i) - b.getSample (0, i)));
            // Despite its name this is the level after the reference filter. It proves that the
            // match above is not just silence compared with silence.
            unfilteredLevel = std::max (unfilteredLevel, b.getMagnitude (0, 0, blockSize));
        }
    }
    EXPECT_LT (worstFiltered, 1e-4f) << "Mix 100 %: the filter's output only";
    ASSERT_GT (unfilteredLevel, 0.01f);

    // Mix 0 %: after the mix ramp the product itself.
    withFilter->findParam ("FilterMix")->setRealValue (0.0f);
    // The start index continues the sine where the 60 blocks ended. Both instances have processed
    // equally many samples, so their carriers still agree.
    const auto wet = run (*withFilter, 4 * blockSize, sine (1000.0), 60 * blockSize);
    const auto dry = run (*plain, 4 * blockSize, sine (1000.0), 60 * blockSize);
    // Leaves out the first block, in which the mix is still moving.
    for (size_t i = blockSize; i < wet[0].size(); ++i)
        ASSERT_NEAR (wet[0][i], dry[0][i], 1e-6f) << i;
}

TEST_F (RingModProcessorTest, aSectionSwitchedOffIsSkippedAtOnce)
{
    auto a = makeRingMod(), b = makeRingMod();
    a->findParam ("FlangerEnable")->setRealValue (1.0f);
    a->findParam ("ChorusEnable")->setRealValue (1.0f);
    const auto onA = run (*a, 24 * blockSize, sine (500.0));
    const auto onB = run (*b, 24 * blockSize, sine (500.0));
    float differs = 0.0f;
    // Looks at the second half of the run only. Without an audible difference here, the equality
    // test below would prove nothing.
    for (size_t i = 12 * blockSize; i < onA[0].size(); ++i)
        differs = std::max (differs, std::abs (onA[0][i] - onB[0][i]));
    ASSERT_GT (differs, 0.01f) << "the sections change the sound";

    a->findParam ("FlangerEnable")->setRealValue (0.0f);
    a->findParam ("ChorusEnable")->setRealValue (0.0f);
    const auto offA = run (*a, blockSize, sine (500.0), 24 * blockSize);
    const auto offB = run (*b, blockSize, sine (500.0), 24 * blockSize);
    // Exact equality from the first sample on: switching off has no fade, and the sections have
    // left no trace in the carrier or the product.
    for (size_t i = 0; i < offA[0].size(); ++i)
        ASSERT_EQ (offA[0][i], offB[0][i]) << i;
}

TEST_F (RingModProcessorTest, sectionsKeepTheirOwnLfoStates)
{
    RingModProcessor saved;
    // Three different wave types, so a state loaded into the wrong generator would show.
    saved.getFlanger().getLfo().getGenerator()->setWaveType (2);
    saved.getChorus().getLfo().getGenerator()->setWaveType (4);
    saved.getCarrier().getGenerator()->setWaveType (1);
    saved.findParam ("FlangerEnable")->setRealValue (1.0f);
    juce::MemoryBlock blob;
    saved.getStateInformation (blob);

    RingModProcessor loaded;
    loaded.setStateInformation (blob.getData(), (int) blob.getSize());
    // Loading finishes later, and the carrier has a pending flag of its own, so both must clear
    // before the values are read.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! loaded.isApplyPending() && ! loaded.getCarrier().isApplyPending(); }));
    EXPECT_EQ (loaded.getFlanger().getLfo().getGenerator()->getWaveType(), 2);
    EXPECT_EQ (loaded.getChorus().getLfo().getGenerator()->getWaveType(), 4);
    EXPECT_EQ (loaded.getCarrier().getGenerator()->getWaveType(), 1);
    EXPECT_FLOAT_EQ (loaded.getFlanger().getEnabledParam()->getRealValue(), 1.0f);

    // An older state: one shared LFO child in the tree itself, read by both sections.
    juce::ValueTree older ("RingMod");
    juce::ValueTree lfo ("WaveGenProcessor");
    lfo.setProperty ("waveType", 3, nullptr);
    older.appendChild (lfo, nullptr);
    loaded.loadExtraState (older);
    // Type 3 differs from both values loaded before, so neither section can pass by keeping its
    // old state.
    EXPECT_EQ (loaded.getFlanger().getLfo().getGenerator()->getWaveType(), 3);
    EXPECT_EQ (loaded.getChorus().getLfo().getGenerator()->getWaveType(), 3);
}

TEST_F (RingModProcessorTest, factoryParametersAndSections)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (RingModProcessor::ringModTypeId));
    auto* r = dynamic_cast<RingModProcessor*> (made.get());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getName(), "RingMod");

    // In index order, compared one by one with the parameter at the same position.
    const char* ids[] = { "intPlugEnabled", "Mix", "Freq", "Warp", "Phase", "Tone", "ToneDepth",
                          "FlangerEnable", "FlangerMix", "FlangerF", "FlangerFeedback",
                          "ChorusEnable", "ChorusMix", "ChorusF", "ChorusDepth",
                          "FilterEnable", "FilterMix", "FilterF", "FilterRes" };
    ASSERT_EQ (r->getNumParams(), 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ (r->getParam (i)->getParamName(), ids[i]) << i;
    EXPECT_EQ (r->findParam ("ChorusEnable")->getName (100), "Chorus Enable");

    struct Link { const char* id; MidiParam* source; };
    // Each outer parameter must share its value object with the section that owns it. Equal
    // numbers would not be enough, since later changes have to reach the section too.
    const Link links[] = {
        { "intPlugEnabled", r->getEnabledParam() }, { "Freq", r->getCarrier().getFreqParam() },
        { "FlangerEnable", r->getFlanger().getEnabledParam() }, { "FlangerF", r->getFlanger().getFreqParam() },
        { "ChorusDepth", r->getChorus().getDepthParam() }, { "FilterRes", r->getFilter().getResParam() },
    };
    for (const auto& l : links)
        EXPECT_EQ (r->findParam (l.id)->getValueObject(), l.source->getValueObject()) << l.id;

    EXPECT_EQ (r->getCarrier().getFreqParam()->getUnits(), "meas");
    EXPECT_EQ (r->getCarrier().getAmpParam()->getUnits(), "dB");
    EXPECT_FLOAT_EQ (r->getCarrier().getAmpParam()->getRealValue(), -6.0f);
    EXPECT_TRUE (r->getCarrier().getGenerator()->stereo.load());
    // The casts give the braced list one common element type, which the loop needs.
    for (auto* section : { (InternalPlugin*) &r->getFlanger(), (InternalPlugin*) &r->getChorus(), (InternalPlugin*) &r->getFilter() })
    {
        EXPECT_FLOAT_EQ (section->getEnabledParam()->getRealValue(), 0.0f);
        EXPECT_FALSE (section->autoLoadDefault);
    }
    EXPECT_FLOAT_EQ (r->getFlanger().getMixParam()->getRealValue(), 100.0f);
    EXPECT_FLOAT_EQ (r->getFlanger().getFeedbackParam()->getRealValue(), 10.0f);
    EXPECT_FLOAT_EQ (r->getFlanger().getSpreadParam()->getRealValue(), 1.0f);
    EXPECT_TRUE (r->getFlanger().modAccumulate.load());
    EXPECT_NEAR (r->getChorus().getDepthParam()->getNormalisedValue(), 0.66f, 1e-5f);
    EXPECT_FLOAT_EQ (r->getChorus().getStereoParam()->getRealValue(), 1.0f);
    EXPECT_FLOAT_EQ (r->getFilter().getResParam()->getRealValue(), 1.2f);
}

TEST_F (RingModProcessorTest, blocksWithEverySectionOnAllocateNothing)
{
    auto r = makeRingMod();
    for (auto* id : { "FlangerEnable", "ChorusEnable", "FilterEnable" })
        r->findParam (id)->setRealValue (1.0f);
    // Buffers are created outside the loop, so their own allocations are not counted.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto x = sine (700.0);
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, x (ch, b * blockSize + i));
        // Placed after the buffer is filled, so that the count covers processBlock alone.
        test::AudioThreadProbe probe;
        r->processBlock (block, midi);
        ASSERT_EQ (probe.allocations(), 0u) << b;
    }
    // An audible last block shows that the processing really ran and did not pass by doing
    // nothing.
    EXPECT_GT (block.getMagnitude (0, 0, blockSize), 0.01f);
}

} // namespace ring_mod_processor_test
