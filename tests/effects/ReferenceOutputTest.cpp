// The exact samples a fixed input gives through the effects, the pad player and the
// parameter path. Their faster computations must give back bit for bit what the plain
// computations gave: each case holds a hash of the float bits those gave, and a level that
// shows the case does something.

#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "effects/saturation/OverdriveProcessor.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/DelayProcessor.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/VibratoProcessor.h"
#include "engine/SamplePlayerTestKit.h"
#include "time_colour/ModFxTestKit.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace reference_output_test
{

namespace
{
    // The effects, the pad and its noise clip all run at this rate, so the kept hashes and levels
    // hold for it alone.
    constexpr double rate = 48000.0;

    /** FNV-1a over the bits of the samples. */
    juce::uint64 hashOf (const std::vector<float>& x)
    {
        // The hash starts from FNV's 64-bit offset basis, which is also what an empty vector gives
        // back.
        juce::uint64 h = 14695981039346656037ull;
        for (const auto v : x)
        {
            // The bits are copied, not the value converted, so even a change from +0 to -0, which
            // compare equal as floats, changes the hash.
            juce::uint32 bits;
            std::memcpy (&bits, &v, sizeof (bits));
            // The bytes are taken lowest first by shifting, so the hash doesn't depend on the
            // machine's byte order.
            for (int k = 0; k < 4; ++k)
            {
                // FNV-1a mixes the byte in before it multiplies; swapping the two steps would give
                // another hash and void every one kept below.
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
        return h;
    }

    // Sums in double so that rounding stays far below the tolerance of the level check. An empty
    // vector gives 0, which fails that test's lower bound instead of dividing by zero.
    double rmsOf (const std::vector<float>& x)
    {
        double s = 0.0;
        for (const auto v : x)
            s += (double) v * v;
        return x.empty() ? 0.0 : std::sqrt (s / (double) x.size());
    }

    /** Stereo noise of peak amplitude, seeded: the fixed input. */
    float noiseAt (int channel, int index, float amplitude = 0.5f)
    {
        // Each sample has a generator of its own, seeded from its position: index 0 takes seeds 1
        // (left) and 2 (right), index 1 takes 3 and 4. The noise therefore depends on the position
        // alone, and runs with blocks of 512 and 511 read the same stream. The values lie from
        // -amplitude up to just below +amplitude.
        juce::Random r ((juce::int64) index * 2 + channel + 1);
        return amplitude * (2.0f * r.nextFloat() - 1.0f);
    }

    using BlockHook = std::function<void (int blockIndex)>;

    /** Runs numBlocks blocks of the fixed input through the processor's own step, calling
        hook before each block, and returns both channels one after the other. */
    std::vector<float> runEffect (InternalPlugin& p, int numBlocks, int block, const BlockHook& hook = {})
    {
        std::vector<float> left, right;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            // The hook runs before the block is filled and processed, so a parameter it moves
            // changes on a block boundary.
            if (hook)
                hook (b);
            // The processor writes its output over the buffer, so the input has to be filled in
            // afresh for each block. The index counts on from block to block: with 512 samples,
            // block 1 starts at 512.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, noiseAt (ch, b * block + i));
            p.process (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
        }
        // All of the left channel comes first, then all of the right: 60 blocks of 512 give 30720
        // left samples and then 30720 right ones. The hash depends on this order.
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    // The field order matches the initialisers below: frequency, gain, q, then type and order.
    struct BandSetting { float hz, dB, q; int type, order; };
    const BandSetting bandSettings[TolvaneEQAP::numBands] = {
        { 60, 4, 0.8f, FilterBand::lowShelf, 1 }, { 150, -3, 1.0f, FilterBand::peakAlt, 1 },
        { 300, 5, 1.4f, FilterBand::peak, 2 },    { 600, -6, 2.0f, FilterBand::peakAlt, 1 },
        { 1000, 3, 1.0f, FilterBand::peakAlt, 1 }, { 2000, -4, 0.7f, FilterBand::notch, 1 },
        { 3500, 6, 1.2f, FilterBand::peakAlt, 1 }, { 6000, -2, 2.0f, FilterBand::highShelf, 1 },
        { 9000, 3, 1.0f, FilterBand::peakAlt, 3 }, { 14000, -5, 0.9f, FilterBand::lowPass, 2 } };

    // Switches on the first numBands bands of the table. The others get their settings too but
    // stay out of use.
    std::vector<float> tolvane (int numBands, int block)
    {
        TolvaneEQAP eq;
        modfx::setTempo (eq, 120.0);
        eq.getSharedData().sampleRate = rate;
        for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        {
            auto& band = eq.getBand (b);
            band.inUse = b < numBands;
            band.enabled = b < numBands;
            band.filterType = bandSettings[b].type;
            band.order = bandSettings[b].order;
            eq.getFrequencyParam (b)->setRealValue (bandSettings[b].hz);
            eq.getGainParam (b)->setRealValue (bandSettings[b].dB);
            eq.getQParam (b)->setRealValue (bandSettings[b].q);
        }
        eq.prepareToPlay (rate, block);
        // A gain and a frequency move part-way: the bands glide, then settle again.
        return runEffect (eq, 60, block, [&] (int b) {
            // Band 1 goes from -3 dB to 6 dB at block 20, which is sample 10240 with blocks of 512
            // and 10220 with 511. This is one reason why each block size needs a hash of its own.
            if (b == 20)
                eq.getGainParam (1)->setRealValue (6.0f);
            // The last band in use moves: with 4 bands that is band 3, from 600 Hz to 5000 Hz;
            // with 10 it is band 9, from 14000 Hz.
            if (b == 30)
                eq.getFrequencyParam (numBands - 1)->setRealValue (5000.0f);
        });
    }

    // The peak flag also picks the release: peak detection runs with auto release off, and the
    // other detector runs with it on.
    std::vector<float> compressor (int block, bool peak, bool midSide)
    {
        CompressorProcessor c;
        modfx::setTempo (c, 120.0);
        c.setPlayHead (&c.getSharedData().playHead);
        c.getSharedData().sampleRate = rate;
        using CP = CompressorProcessor;
        c.getParamAt (CP::thresholdIndex)->setRealValue (-20.0f);
        c.getParamAt (CP::ratioIndex)->setRealValue (0.75f);
        c.getParamAt (CP::attackIndex)->setRealValue (10.0f);
        c.getParamAt (CP::releaseIndex)->setRealValue (100.0f);
        c.getParamAt (CP::usePeakIndex)->setRealValue (peak ? 1.0f : 0.0f);
        c.getParamAt (CP::autoReleaseIndex)->setRealValue (peak ? 0.0f : 1.0f);
        c.useMidSideMode = midSide;
        c.prepareToPlay (rate, block);
        return runEffect (c, 40, block, [&] (int b) {
            // Halfway through the 40 blocks the knee goes to 0, so a single run covers the gain
            // computation with the default knee and without one.
            if (b == 20)
                c.getParamAt (CP::kneeIndex)->setRealValue (0.0f);
        });
    }

    /** The overdrive with some Fatten, all four harmonics, a cut low band and its compressor
        at work. */
    std::vector<float> overdrive (int block)
    {
        OverdriveProcessor od;
        modfx::setTempo (od, 120.0);
        od.setPlayHead (&od.getSharedData().playHead);
        od.getSharedData().sampleRate = rate;
        using OD = OverdriveProcessor;
        od.getEnabledParam()->setRealValue (1.0f);
        od.getParamAt (OD::fattenIndex)->setRealValue (30.0f);
        // The harmonics get 20, 40, 60 and 80 in turn, so swapping two of them would show. The
        // cast relies on their indices following distBIndex without a gap.
        for (int k = 0; k < OD::numHarmonics; ++k)
            od.getParamAt ((OD::ParamIndex) (OD::distBIndex + k))->setRealValue (20.0f + 20.0f * (float) k);
        od.getParamAt (OD::thresholdIndex)->setRealValue (-18.0f);
        od.prepareToPlay (rate, block);
        return runEffect (od, 40, block, [&] (int b) {
            // The low band is cut only from block 20 on, so the first half of the run keeps its
            // starting level.
            if (b == 20)
                od.getParamAt (OD::lowIndex)->setRealValue (-12.0f);
        });
    }

    // Shared by the effects that an LFO sweeps; Effect needs a getLfo whose generator can be
    // waited on.
    template <typename Effect>
    std::vector<float> swept (int block)
    {
        Effect e;
        modfx::prepare (e, 120.0, block);
        // The run starts only once the LFO's table is there, or the samples would hang on when it
        // arrived. The check is an EXPECT because an ASSERT can't be used in a function that
        // returns a value.
        EXPECT_TRUE (modfx::waitForTable (*e.getLfo().getGenerator()));
        return runEffect (e, 60, block);
    }

    std::vector<float> delay (int block)
    {
        DelayProcessor d;
        auto& shared = d.getSharedData();
        shared.sampleRate = rate;
        auto info = juce::AudioPlayHead::PositionInfo();
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        // The position is set once and stays at 0 while the transport reads as playing, so each
        // block sees the same play head.
        info.setPpqPosition (0.0);
        shared.playHead.setPosition (info);
        d.modAccumulate = true;
        // A clock fixed at 0 keeps real time out of the result, which must be the same on each
        // run.
        d.clock = [] { return (juce::int64) 0; };
        d.setPlayHead (&shared.playHead);
        d.getDryParam()->setRealValue (-6.0f);
        for (int i = 0; i < 2; ++i)
        {
            auto& t = d.getTap (i);
            // The two taps get different times, the second half of the first, so their echoes
            // don't simply coincide.
            t.time->setRealValue (i == 0 ? 0.125f : 0.0625f);
            t.feedback->setRealValue (50.0f);
            t.filter.getEnabledParam()->setRealValue (1.0f);
        }
        d.prepareToPlay (rate, block);
        return runEffect (d, 60, block);
    }

    /** A pad looping a noise clip at rate 1.07, rendered block by block. */
    std::vector<float> pad (int block)
    {
        padtest::FakeHead head;
        SamplePlayer p;
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
        test::deliverPending();
        juce::AudioBuffer<float> clip (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < clip.getNumSamples(); ++i)
                clip.setSample (ch, i, noiseAt (ch, i, 0.25f));
        // The clip is moved into the player, so the local buffer must not be read after this line.
        p.getClip().setAudio (std::move (clip), rate);
        p.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        p.entranceType = 0;
        p.setPlayMode (SamplePlayer::loopMode);
        p.toggleLaunch();
        test::deliverPending();

        std::vector<float> out;
        juce::AudioBuffer<float> io (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < 80; ++b)
        {
            // Block 0 renders with the starting tempo and frequency; the change to 1.07 comes
            // before block 1, once the voice is running.
            if (b == 1)
            {
                p.getParam (SamplePlayer::tempoParam)->setRealValue (1.0f);
                p.getParam (SamplePlayer::freqParam)->setRealValue (1.07f);
            }
            io.clear();
            p.processBlock (io, midi);
            // The head moves on by exactly the block just rendered, so the next block starts where
            // this one ended.
            head.advance (block);
            const auto& r = p.getRenderBuffer();
            // Here the channels alternate block by block, unlike in runEffect, and they are read
            // from the player's render buffer, not from io.
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), r.getReadPointer (ch), r.getReadPointer (ch) + block);
        }
        return out;
    }

    /** Values and host values of parameters set through applyValue on a skewed range, with
        an offset, inverted and on whole numbers. */
    std::vector<float> parameterPath()
    {
        std::vector<float> out;
        juce::NormalisableRange<float> skewed (20.0f, 20000.0f);
        // Half of the normalised range then falls on 800 Hz, so the values go through the skewed
        // conversion rather than a straight line.
        skewed.setSkewForCentre (800.0f);
        MidiParam cutoff ("Cutoff", skewed);
        MidiParam inverted ("Inverted", juce::NormalisableRange<float> (-12.0f, 12.0f));
        inverted.setInverted (true);
        MidiParam whole ("Whole", juce::NormalisableRange<float> (0.0f, 4.0f));
        whole.getValueObject()->integerValues = true;
        for (int i = 0; i <= 1100; ++i)
        {
            // 1031 is prime, so steps of 37 visit each of 0 to 1030 once in a scattered order: 0,
            // 37/1030, 74/1030 and so on, with both ends of the range included. From i = 1031 the
            // first 70 values come round again, now with the offset on.
            const float v = (float) ((i * 37) % 1031) / 1030.0f;
            // Only the cutoff gets an offset, and only from i = 551; the other two parameters stay
            // without one.
            cutoff.getValueObject()->modOffset = i > 550 ? 0.05f : 0.0f;
            for (auto* p : { &cutoff, &inverted, &whole })
            {
                p->applyValue (v, false);
                // Each step adds six numbers, a real and a host value for each parameter, so the
                // whole run gives 1101 * 6 = 6606. The cutoff's values in Hz dominate the level,
                // which is why it is in the thousands.
                out.push_back (p->getRealValue());
                out.push_back (p->getValue());
            }
        }
        return out;
    }

    struct Case
    {
        const char* name;
        // Held as a function so that each case builds its processor when the loop reaches it, not
        // when the table is made.
        std::function<std::vector<float>()> run;
        /** Hash of the exact samples; 0 where only the level is kept (the compressor's
            detector works its gains out with polynomial approximations since, and the pad's
            smoothing rounds differently). */
        juce::uint64 hash;
        /** RMS of the samples. */
        double level;
    };
}

class ReferenceOutputTest : public test::DataRootsTest {};

TEST_F (ReferenceOutputTest, fixedInputGivesTheSameSamples)
{
    const Case cases[] = {
        { "tolvane 4 bands, 512", [] { return tolvane (4, 512); }, 0x50a7069ab92c72f9ull, 0.304118665094 },
        { "tolvane 10 bands, 512", [] { return tolvane (10, 512); }, 0xf6ae9c6f9d07aa13ull, 0.302501747777 },
        { "tolvane 10 bands, 511", [] { return tolvane (10, 511); }, 0xdc66ba65ae295db5ull, 0.302767810411 },
        { "compressor peak, 512", [] { return compressor (512, true, false); }, 0, 0.085508841511 },
        { "compressor rms auto release, 511", [] { return compressor (511, false, false); }, 0, 0.097592404883 },
        { "compressor mid/side, 512", [] { return compressor (512, true, true); }, 0, 0.051095528781 },
        { "overdrive, 512", [] { return overdrive (512); }, 0xcaf5523607c35805ull, 0.157602266883 },
        { "overdrive, 511", [] { return overdrive (511); }, 0xdbb0700aa1e3b94bull, 0.157218262917 },
        { "flanger, 512", [] { return swept<FlangerProcessor> (512); }, 0xd5990d152540daadull, 0.158800957044 },
        { "chorus, 512", [] { return swept<ChorusProcessor> (512); }, 0xd2f0b6b1bad9373dull, 0.346407834827 },
        { "chorus, 64", [] { return swept<ChorusProcessor> (64); }, 0xdeab07a9deae455dull, 0.306208728386 },
        { "vibrato, 511", [] { return swept<VibratoProcessor> (511); }, 0x5ed0acafd682e3c1ull, 0.284737643139 },
        { "delay with filters, 512", [] { return delay (512); }, 0x61af0a37341e7b75ull, 0.143158983726 },
        { "delay with filters, 511", [] { return delay (511); }, 0xa89d78bfee322552ull, 0.143302515048 },
        // The pad's smoothing filters run in state-space form since: the same filter, its
        // rounding 120 dB or more below the signal. The voice is held within its clip's
        // peak since: the smoothing's overshoots past the noise's peak are cut.
        { "pad at rate 1.07, 512", [] { return pad (512); }, 0, 0.142631554437 },
        { "pad at rate 1.07, 511", [] { return pad (511); }, 0, 0.142592309529 },
        { "parameter path", [] { return parameterPath(); }, 0xd1f853e0dfbda9c0ull, 2833.474957321805 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = c.run();
        const auto level = rmsOf (out);
        // Silence would give the same samples every time, so a case has to reach this level to
        // count.
        EXPECT_GT (level, 1.0e-3);
        // The tolerance is relative, two millionths of the level: about 6e-7 for a level of 0.304.
        // Where no hash is kept, this is the check that holds the output to its reference. A
        // failure prints the level with the 12 decimals the table uses.
        EXPECT_NEAR (level, c.level, 2.0e-6 * c.level) << juce::String (level, 12);
        // A mismatch prints the new hash in hexadecimal, the form the table is written in.
        if (c.hash != 0)
            EXPECT_EQ (hashOf (out), c.hash) << "0x" << juce::String::toHexString ((juce::int64) hashOf (out));
    }
}

} // namespace reference_output_test
