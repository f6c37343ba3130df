/*
 * Tests a reverb processor through its whole block path: pre-delay, decay, damping, width, freeze,
 * mix, mono input and saved state. ReverbRig prepares a reverb on the shared play head, set
 * changes a parameter and delivers its notification at once, and run feeds a signal by absolute
 * sample index, so consecutive runs form one unbroken stream. wetImpulseResponse works the wet
 * part out of the output, and onset, rmsOf and the space helpers measure it. A rig keeps its tail
 * between runs, so tests that need an empty start make a new one.
 */
#include "effects/space/ReverbProcessor.h"
#include "core/InternalPluginFactory.h"
#include "core/ParameterChangeDispatcher.h"
#include "modulation/WaveGenAutomator.h"
#include "support/TestEnvironment.h"
#include "SpaceTestKit.h"
#include <gtest/gtest.h>
#include <cmath>

namespace reverb_processor_test
{

namespace
{
    /** A reverb on the shared play head, its blocks run through the whole block path. The
        filter is off unless a test turns it on, so decays are the engine's own. */
    class ReverbRig
    {
    public:
        explicit ReverbRig (double sampleRate = 44100.0, int blockSize = 512) : rate (sampleRate), block (blockSize)
        {
            shared->sampleRate = rate;
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (false);
            shared->playHead.setPosition (info);
            reverb.setPlayHead (&shared->playHead);
            reverb.prepareToPlay (rate, block);
            set (ReverbProcessor::filterEnabledIndex, 0.0f);
            set (ReverbProcessor::preDelayIndex, 0.0f);
        }

        /** Sets a parameter in real units and delivers its notification. */
        void set (int index, float real)
        {
            // Without the dispatch the processor might not hear of the new value before the next
            // run.
            reverb.getParam (index)->setRealValue (real);
            dispatcher->dispatchNow();
        }

        /** Runs the signal (one function of sample index and channel) for n samples. */
        std::array<std::vector<float>, 2> run (const std::function<float (int, int)>& signal, int n, int channels = 2)
        {
            std::array<std::vector<float>, 2> out;
            juce::AudioBuffer<float> b (channels, block);
            juce::MidiBuffer midi;
            for (int done = 0; done < n; done += block)
            {
                const int len = juce::jmin (block, n - done);
                b.setSize (channels, len, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < len; ++i)
                        b.setSample (ch, i, signal (position + i, ch));
                reverb.processBlock (b, midi);
                for (int ch = 0; ch < channels; ++ch)
                    out[(size_t) ch].insert (out[(size_t) ch].end(), b.getReadPointer (ch), b.getReadPointer (ch) + len);
                // Moves on by what was really run, so the next call goes on where this one ended.
                position += len;
            }
            return out;
        }

        /** The wet response to a unit impulse on both channels at "Mix" 100 %: twice the
            output less the input. */
        std::array<std::vector<float>, 2> wetImpulseResponse (int n)
        {
            const int at = position;
            auto out = run ([at] (int i, int) { return i == at ? 1.0f : 0.0f; }, n);
            for (auto& ch : out)
            {
                // At full mix the output is input + 0.5 x wet. The impulse falls on the first
                // sample, so taking 1 off there and doubling leaves the wet part: an output of
                // 0.02 later on means a wet value of 0.04. A tail from an earlier run would be
                // counted in, so the rig should be new.
                ch[0] -= 1.0f;
                for (auto& v : ch)
                    v *= 2.0f;
            }
            return out;
        }

        double rate;
        int block;
        int position = 0;
        // Both shared objects are declared before the reverb and so outlive it. They are common to
        // all rigs: a rig made later at another rate changes the shared rate for the others too.
        juce::SharedResourcePointer<MySharedData> shared;
        juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
        ReverbProcessor reverb;
    };

    // Gives the index of the first sample above the threshold in size, or -1 when there is none,
    // which would spoil a difference between two onsets.
    int onset (const std::vector<float>& x, float threshold = 1.0e-6f)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > threshold)
                return (int) i;
        return -1;
    }

    std::function<float (int, int)> noiseSignal (int seed, float amplitude = 0.3f, int until = 1 << 30)
    {
        // The noise sits behind a shared pointer, so copies of the returned function share one
        // buffer. It holds 262144 samples, about 5.9 s at 44.1 kHz, and then repeats. The channel
        // is ignored, so both sides get the same signal.
        auto n = std::make_shared<std::vector<float>> (space::noise (1 << 18, amplitude, seed));
        return [n, until] (int i, int) { return i < until ? (*n)[(size_t) i % n->size()] : 0.0f; };
    }

    double rmsOf (const std::vector<float>& x, size_t from, size_t count)
    {
        double s = 0.0;
        for (size_t i = from; i < from + count; ++i)
            s += (double) x[i] * x[i];
        return std::sqrt (s / (double) count);
    }
}

class ReverbProcessorTest : public test::DataRootsTest {};

TEST_F (ReverbProcessorTest, parametersLinksAndTheLockedSweep)
{
    std::unique_ptr<InternalPlugin> made (createInternalPlugin (10));
    auto* r = dynamic_cast<ReverbProcessor*> (made.get());
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getName(), "Reverb");
    ASSERT_EQ (r->getNumParams(), (int) ReverbProcessor::numParams);

    const char* names[] = { "Mix", "PreDelay", "Size", "Damping", "Width", "Freeze", "Filter Enabled", "Filter Mix",
                            "Filter Freq", "Filter Res", "Filter Gain", "Filter LFO Freq", "Filter LFO %",
                            "Filter LFO Skew", "Filter LFO Phase" };
    juce::StringArray ids;
    for (int i = 0; i < ReverbProcessor::numParams; ++i)
    {
        EXPECT_EQ (r->getParam (i)->getParameterID(), names[i]) << i;
        // A duplicate is not added, so the count checked below falls short if two parameters share
        // an ID.
        ids.addIfNotAlreadyThere (r->getParam (i)->getParameterID());
    }
    EXPECT_EQ (ids.size(), (int) ReverbProcessor::numParams);
    EXPECT_EQ (r->getParam (8)->getName (20), "Freq");
    EXPECT_EQ (r->getParam (9)->getName (20), "Q");
    EXPECT_EQ (r->getParam (11)->getName (20), "LFO F");
    EXPECT_EQ (r->getParam (12)->getName (20), "LFO %");
    // The same object, not just an equal value: the reverb's parameter and the filter's are two
    // views of one value.
    EXPECT_EQ (r->getParam (8)->getValueObject(), r->getFilter().getFreqParam()->getValueObject());
    EXPECT_FLOAT_EQ (r->getParam (1)->getRealValue(), 50.0f);
    EXPECT_FLOAT_EQ (r->getParam (2)->getRealValue(), 50.0f);
    EXPECT_FLOAT_EQ (r->getParam (0)->getRealValue(), 100.0f);
    // The group takes in the indices 7 to 14; the enable switch at 6 stays outside.
    EXPECT_EQ (r->findGroupName (6), "");
    for (int i = 7; i <= 14; ++i)
        EXPECT_EQ (r->findGroupName (i), "Filter") << i;

    // The sweep is the reverb's own LFO in a locked slot, at half depth, with no sweep yet.
    auto mod = r->getModulator (0);
    ASSERT_NE (mod, nullptr);
    EXPECT_EQ (mod->type.load(), 1);
    EXPECT_TRUE (mod->locked.load());
    // Asking a locked slot for another type has to leave it as it was.
    r->setModType (0, 0);
    EXPECT_EQ (r->getModulator (0)->type.load(), 1);
    auto* lfo = dynamic_cast<WaveGenAutomator*> (mod.get());
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (r->getParam (11)->getValueObject(), lfo->getFreqParam().getValueObject());
    EXPECT_EQ (r->getParam (12)->getValueObject(), lfo->getAmpParam().getValueObject());
    EXPECT_EQ (r->getParam (13)->getValueObject(), lfo->getSkewParam().getValueObject());
    EXPECT_EQ (r->getParam (14)->getValueObject(), lfo->getPhaseParam().getValueObject());
    EXPECT_FLOAT_EQ (r->getParam (12)->getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (r->getParam (8)->getValueObject()->peekModScalar (0), 0.5f);
}

TEST_F (ReverbProcessorTest, preDelayMovesTheWetOnsetByExactlyItsLength)
{
    ReverbRig none, most;
    most.set (ReverbProcessor::preDelayIndex, 200.0f);
    const auto a = none.wetImpulseResponse (16384);
    const auto b = most.wetImpulseResponse (16384);
    ASSERT_GT (onset (a[0]), 0);
    // 200 ms at 44.1 kHz are 8820 samples; the 16384 run leave room for both onsets.
    EXPECT_EQ (onset (b[0]) - onset (a[0]), 8820);
    EXPECT_EQ (onset (b[1]) - onset (a[1]), 8820);
}

TEST_F (ReverbProcessorTest, aFreshReverbAddsOnlyReverberation)
{
    // Default settings, filter included: nothing of the impulse itself comes back delayed.
    ReverbRig rig;
    rig.set (ReverbProcessor::filterEnabledIndex, 1.0f);
    rig.set (ReverbProcessor::preDelayIndex, 50.0f);
    const auto wet = rig.wetImpulseResponse (8192);
    // 50 ms at 44.1 kHz, after which the engine's first echo takes more than 1000 samples further.
    const int preDelay = 2205;
    for (int ch = 0; ch < 2; ++ch)
    {
        float early = 0.0f;
        for (int i = 0; i < preDelay + 1000; ++i)
            early = std::max (early, std::abs (wet[(size_t) ch][(size_t) i]));
        EXPECT_LT (early, 1.0e-6f) << ch;
        // Also fails when there is no wet signal at all, as onset then gives -1.
        EXPECT_GT (onset (wet[(size_t) ch]), preDelay + 1000) << ch;
    }
    EXPECT_FLOAT_EQ (rig.reverb.getEngineParameters().wetLevel, 1.0f);
    EXPECT_FLOAT_EQ (rig.reverb.getEngineParameters().dryLevel, 0.0f);
}

TEST_F (ReverbProcessorTest, mixBlendsTheDryCopyWithInputPlusHalfTheWet)
{
    // The reverb's own step gives input + 0.5 x wet; the block path blends that by "Mix".
    struct Case { float mix; };
    for (auto c : { Case { 100.0f }, Case { 50.0f }, Case { 0.0f } })
    {
        // Only rig gets the mix. The reference goes through process alone, which gives the
        // unblended result, and both see the same samples because the signal depends on the index
        // only.
        ReverbRig rig, reference;
        rig.set (ReverbProcessor::mixIndex, c.mix);
        auto signal = noiseSignal (3);
        const auto out = rig.run (signal, 8192);

        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer midi;
        const float m = c.mix / 100.0f;
        double worst = 0.0;
        for (int start = 0; start < 8192; start += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    b.setSample (ch, i, signal (start + i, ch));
            // Runs for the skipped blocks too, or the reference's tail would fall behind the
            // rig's.
            reference.reverb.process (b, midi);
            if (start < 1024)
                continue; // the first blocks ramp in from the dry copy
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const auto expected = (1.0f - m) * signal (start + i, ch) + m * b.getSample (ch, i);
                    worst = std::max (worst, (double) std::abs (out[(size_t) ch][(size_t) (start + i)] - expected));
                }
        }
        if (c.mix == 0.0f)
            EXPECT_EQ (worst, 0.0) << c.mix;
        else
            EXPECT_LT (worst, 1.0e-5) << c.mix;
    }
}

TEST_F (ReverbProcessorTest, decayGrowsWithSizeAndKeepsItsLengthAtAnyRate)
{
    double previous = 0.0;
    for (float size : { 20.0f, 50.0f, 80.0f })
    {
        ReverbRig rig;
        rig.set (ReverbProcessor::sizeIndex, size);
        rig.set (ReverbProcessor::dampingIndex, 0.0f);
        const auto t = space::rt60 (rig.wetImpulseResponse (6 * 44100)[0], rig.rate);
        // The first size needs only a decay above zero; after that each must last more than 1.3
        // times as long as the one before.
        EXPECT_GT (t, previous * 1.3) << size;
        previous = t;
    }

    double at[2] {};
    const double rates[] = { 44100.0, 96000.0 };
    for (int k = 0; k < 2; ++k)
    {
        // Each rig is gone before the next is made, since the sample rate is shared. Four seconds
        // are run at either rate: 176400 and 384000 samples.
        ReverbRig rig (rates[k]);
        rig.set (ReverbProcessor::dampingIndex, 0.0f);
        at[k] = space::rt60 (rig.wetImpulseResponse ((int) (4 * rates[k]))[0], rates[k]);
    }
    // Rules out a ratio of two failed or tiny measurements.
    ASSERT_GT (at[0], 0.5);
    EXPECT_NEAR (at[1] / at[0], 1.0, 0.05);
}

TEST_F (ReverbProcessorTest, dampingShortensTheHighBandFirst)
{
    ReverbRig rig;
    rig.set (ReverbProcessor::dampingIndex, 100.0f);
    const auto h = rig.wetImpulseResponse (4 * 44100)[0];
    const auto high = space::rt60 (space::bandOf (h, 8000.0, rig.rate), rig.rate);
    const auto low = space::rt60 (space::bandOf (h, 500.0, rig.rate), rig.rate);
    // Keeps a missing high-band decay from passing as a short one.
    ASSERT_GT (high, 0.0);
    EXPECT_LT (high, 0.7 * low);
}

TEST_F (ReverbProcessorTest, widthSpreadsTheSidesApart)
{
    // Starts high enough for the first width to pass; from then on each correlation must drop by
    // more than 0.1.
    double previous = 2.0;
    for (float width : { 0.0f, 50.0f, 100.0f })
    {
        ReverbRig rig;
        rig.set (ReverbProcessor::widthIndex, width);
        const auto h = rig.wetImpulseResponse (44100);
        const auto c = space::correlation (h[0], h[1]);
        if (width == 0.0f)
        {
            EXPECT_EQ (h[0], h[1]);
        }
        EXPECT_LT (c, previous - 0.1) << width;
        previous = c;
    }
}

TEST_F (ReverbProcessorTest, freezeHoldsTheTailThroughSilence)
{
    ReverbRig rig;
    rig.set (ReverbProcessor::mixIndex, 100.0f);
    const int burst = 22050;
    rig.run (noiseSignal (5, 0.3f, burst), burst);
    rig.set (ReverbProcessor::freezeIndex, 1.0f);
    const auto tail = rig.run ([] (int, int) { return 0.0f; }, 5 * 44100 + 22050)[0];
    // Skips the first half second after the switch, then compares 0.5 to 1 s with 5 to 5.5 s.
    // Staying within 1 dB means an amplitude ratio between about 0.89 and 1.12.
    const auto first = rmsOf (tail, 22050, 22050);
    const auto last = rmsOf (tail, tail.size() - 22050, 22050);
    ASSERT_GT (first, 1.0e-3);
    EXPECT_NEAR (20.0 * std::log10 (last / first), 0.0, 1.0);

    // Off again, it decays.
    rig.set (ReverbProcessor::freezeIndex, 0.0f);
    const auto after = rig.run ([] (int, int) { return 0.0f; }, 3 * 44100)[0];
    // A tenth of the frozen level is 20 dB down, reached within three seconds.
    EXPECT_LT (rmsOf (after, after.size() - 22050, 22050), 0.1 * last);
}

TEST_F (ReverbProcessorTest, monoBlocksStayBoundedAndFeedBothSides)
{
    // A mono block sounds like a stereo one with the same signal on both sides.
    ReverbRig mono, stereo;
    for (auto* rig : { &mono, &stereo })
    {
        rig->set (ReverbProcessor::sizeIndex, 100.0f);
        rig->set (ReverbProcessor::dampingIndex, 0.0f);
    }
    const auto out = mono.run (noiseSignal (7, 0.5f), 20 * 44100, 1)[0];
    const auto twin = stereo.run (noiseSignal (7, 0.5f), 20 * 44100, 2)[0];
    float peak = 0.0f;
    for (auto v : out)
    {
        ASSERT_TRUE (std::isfinite (v));
        peak = std::max (peak, std::abs (v));
    }
    // The tail builds up to a level and stays there; nothing runs away.
    const auto late = rmsOf (out, out.size() - 44100, 44100);
    // Compares the last of the 20 seconds with the one that starts at 10 s; a level that kept
    // growing would pass 1.5 times.
    EXPECT_GT (late, 0.01);
    EXPECT_LT (late, 1.5 * rmsOf (out, 10 * 44100, 44100));
    EXPECT_LT (peak, 8.0f);
    EXPECT_EQ (out, twin);
}

TEST_F (ReverbProcessorTest, stateKeepsTheFilterAndReadsTheOlderLayout)
{
    ReverbRig source;
    source.set (ReverbProcessor::filterResIndex, 3.0f);
    juce::ValueTree saved ("Reverb");
    source.reverb.saveExtraState (saved);
    ASSERT_TRUE (saved.getChildWithName ("filter").isValid());

    ReverbRig target;
    target.reverb.loadExtraState (saved);
    // Pumps messages while waiting, since the restored value need not be there when loadExtraState
    // returns.
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (target.reverb.getFilter().getResParam()->getRealValue() - 3.0f) < 1e-3f; }));

    // Older states held the filter's state in place of the whole tree.
    juce::ValueTree old ("Reverb");
    // A tree node can have only one parent, so each child is copied rather than moved.
    for (auto c : saved.getChildWithName ("filter"))
        old.appendChild (c.createCopy(), nullptr);
    ReverbRig older;
    older.reverb.loadExtraState (old);
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (older.reverb.getFilter().getResParam()->getRealValue() - 3.0f) < 1e-3f; }));
}

} // namespace reverb_processor_test
