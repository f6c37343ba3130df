// The reverb beside JUCE's own reverb and two open LV2 reverbs set to the same decay, each
// with the decay and stereo spread it actually gives; the convolution stage with a 1 s and a
// 3 s impulse beside JUCE's convolution used directly, with its error against a direct FIR;
// and the echo alone. Every figure is a 512-sample block at 48 kHz as a share of real time.

#include "support/BenchKit.h"
#include "effects/space/ConvolutionProcessor.h"
#include "effects/space/ReverbProcessor.h"
#include "effects/space/VexmireProcessor.h"
#include "core/PlainProcessor.h"
#include "../tests/effects/space/SpaceTestKit.h"
#include <cmath>

namespace space_bench
{

namespace
{
    // Short names for the kit's figures, so that every measurement here runs at the rate and block
    // length that timeProcessor also uses.
    constexpr double rate = bench::sampleRate;
    constexpr int block = bench::blockSize;
    // Percentages on our reverb's own scale. JuceReverb divides them by 100, so 70 and 30 reach
    // JUCE as 0.7 and 0.3.
    constexpr float ourSize = 70.0f, ourDamping = 30.0f;

    // The holder is made on the first call, while the sample rate is written again on each one.
    // The convolution and echo benchmarks call this for that effect alone, before they construct a
    // processor, and ignore the result.
    MySharedData& sharedState()
    {
        // Never released: at static-destruction time JUCE may already be shut down.
        static auto* holder = new juce::SharedResourcePointer<MySharedData>();
        auto& shared = **holder;
        shared.sampleRate = rate;
        return shared;
    }

    // Left and right wet signals with the figures taken from them. A default one, with empty
    // vectors and zeros, is what BM_ReverbPeer is left with when its peer can't be loaded.
    struct Response
    {
        std::array<std::vector<float>, 2> wet;
        double rt60 = 0.0, correlation = 0.0;
    };

    /** The response of a prepared processor to a unit impulse on both sides, less dryGain
        times the impulse and scaled by wetScale; four seconds after a second of silence. */
    Response measure (juce::AudioProcessor& p, float dryGain = 0.0f, float wetScale = 1.0f)
    {
        // At least two, because the impulse goes into channels 0 and 1 and both are read back. A
        // peer with more channels gets a buffer wide enough for all of them.
        const int channels = juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::MidiBuffer midi;
        // 48000 / 512 gives 93 whole blocks, so the silence is 47616 samples, just under a second
        // of audio.
        for (int k = 0; k < (int) rate / block; ++k)
        {
            juce::AudioBuffer<float> b (channels, block);
            b.clear();
            p.processBlock (b, midi);
            juce::Thread::sleep (1); // some peers take their settings a few blocks late
        }
        Response r;
        // 192000 / 512 is exactly 375 blocks. Each one needs a cleared buffer, since processBlock
        // leaves its output where the next input would be.
        for (int start = 0; start < 4 * (int) rate; start += block)
        {
            juce::AudioBuffer<float> b (channels, block);
            b.clear();
            if (start == 0)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, 0, 1.0f);
            p.processBlock (b, midi);
            // The dry impulse is taken off at the very first sample only, so the dry path must
            // have no delay. With dryGain 1 and wetScale 2, an output of 1.0 at sample 0 becomes
            // 0.0, and 0.05 later on becomes 0.1.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    r.wet[(size_t) ch].push_back (wetScale * (b.getSample (ch, i) - (start + i == 0 ? dryGain : 0.0f)));
        }
        // The decay comes from the left side alone; only the correlation looks at both.
        r.rt60 = space::rt60 (r.wet[0], rate);
        r.correlation = space::correlation (r.wet[0], r.wet[1]);
        return r;
    }

    void addResponseCounters (benchmark::State& state, const Response& r)
    {
        state.counters["rt60_s"] = r.rt60;
        state.counters["wet_corr"] = r.correlation;
    }

    // Returns the reverb unprepared: ourResponse prepares it itself, and BM_ReverbOurs leaves that
    // to timeProcessor. Pre-delay and filter are set to zero so that they don't colour the decay
    // the peers must match.
    std::unique_ptr<ReverbProcessor> makeReverb()
    {
        auto r = std::make_unique<ReverbProcessor>();
        r->setPlayHead (&sharedState().playHead);
        r->getParamAt (ReverbProcessor::preDelayIndex)->setRealValue (0.0f);
        r->getParamAt (ReverbProcessor::sizeIndex)->setRealValue (ourSize);
        r->getParamAt (ReverbProcessor::dampingIndex)->setRealValue (ourDamping);
        r->getParamAt (ReverbProcessor::widthIndex)->setRealValue (100.0f);
        r->getParamAt (ReverbProcessor::filterEnabledIndex)->setRealValue (0.0f);
        return r;
    }

    /** The decay the peers are set to: what our reverb gives. */
    const Response& ourResponse()
    {
        // Measured once, on the first call, then reused by our benchmark and by both peer
        // settings. The static keeps the sleeps and the five seconds of audio from being repeated
        // for each of them.
        static const Response r = [] {
            auto reverb = makeReverb();
            reverb->prepareToPlay (rate, block);
            return measure (*reverb, 1.0f, 2.0f); // the output is input + half the wet
        }();
        return r;
    }

    void BM_ReverbOurs (benchmark::State& state)
    {
        bench::ensureEnvironment();
        const auto& r = ourResponse();
        // A new instance, so the timed reverb doesn't start with the tail left by the measurement.
        auto reverb = makeReverb();
        bench::timeProcessor (state, *reverb, bench::makeNoise (2));
        addResponseCounters (state, r);
    }

    /** JUCE's reverb with our engine settings, as a bare processor. */
    struct JuceReverb : public PlainProcessor
    {
        JuceReverb() : PlainProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                         .withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}
        const juce::String getName() const override { return "juce::dsp::Reverb"; }
        void prepareToPlay (double sr, int n) override
        {
            reverb.prepare ({ sr, (juce::uint32) n, 2 });
            // Wet only, which is why measure can be called on this processor with its default
            // dryGain and wetScale.
            juce::dsp::Reverb::Parameters p;
            p.roomSize = ourSize / 100.0f;
            p.damping = ourDamping / 100.0f;
            p.width = 1.0f;
            p.wetLevel = 1.0f;
            p.dryLevel = 0.0f;
            reverb.setParameters (p);
            reverb.reset();
        }
        void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
        {
            juce::dsp::AudioBlock<float> audio (b);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }

        juce::dsp::Reverb reverb;
    };

    void BM_ReverbJuce (benchmark::State& state)
    {
        bench::ensureEnvironment();
        // The probe has to be prepared by hand, as measure doesn't do it; timeProcessor prepares
        // the second instance itself.
        JuceReverb probe;
        probe.prepareToPlay (rate, block);
        const auto r = measure (probe);
        JuceReverb timed;
        bench::timeProcessor (state, timed, bench::makeNoise (2));
        addResponseCounters (state, r);
    }

    bench::PeerSettings calfSettings()
    {
        // Keys are LV2 port symbols and values are text that the plug-in's own parameters parse,
        // see loadLv2Peer. The decay is passed in seconds with three decimals.
        return { { "decay_time", juce::String (ourResponse().rt60, 3) }, { "hf_damp", "20000" }, { "room_size", "Large" },
                 { "diffusion", "0.5" }, { "amount", "1" }, { "dry", "0" }, { "predelay", "0" }, { "bass_cut", "20" },
                 { "treble_cut", "20000" }, { "on", "1" } };
    }

    bench::PeerSettings dragonflySettings()
    {
        // Dry and early levels are zero, so the measured response holds the late part only and
        // needs no dry correction.
        return { { "dry_level", "0" }, { "early_level", "0" }, { "late_level", "100" }, { "size", "20" },
                 { "width", "100" }, { "predelay", "0" }, { "decay", juce::String (ourResponse().rt60, 3) },
                 { "in_high_cut", "16000" }, { "late_damp", "16000" } };
    }

    // The settings come as a function, not as a value, because they depend on ourResponse.
    // Registration only stores the pointer; the measurement waits until the benchmark runs and the
    // environment is up.
    void BM_ReverbPeer (benchmark::State& state, const char* uri, bench::PeerSettings (*settings)())
    {
        bench::ensureEnvironment();
        const auto s = settings();
        juce::String error;
        Response r;
        // The probe is destroyed at the end of this statement and runLv2Peer loads another
        // instance. If loading fails, r keeps its zeros and runLv2Peer marks the benchmark as
        // skipped.
        if (auto probe = bench::loadLv2Peer (uri, s, error))
            r = measure (*probe);
        bench::runLv2Peer (state, uri, s);
        addResponseCounters (state, r);
    }

    /** A decaying noise impulse of the given length, written once into the bench folder. */
    juce::File impulseFile (double seconds)
    {
        // The length is part of the name with one decimal, as in ir_1.0.wav, so lengths must
        // differ in that decimal to get files of their own.
        const auto file = bench::ensureEnvironment().getChildFile ("ir_" + juce::String (seconds, 1) + ".wav");
        if (! file.existsAsFile())
        {
            auto h = space::noise ((int) (seconds * rate), 0.5f, 17);
            // The envelope falls from 1.1 to about 0.12. The 0.1 floor keeps the tail well above
            // silence, so trimming in BM_ConvolutionJuce has little to cut and the length firError
            // waits for can be reached.
            for (size_t i = 0; i < h.size(); ++i)
                h[i] *= 0.1f + std::exp (-4.0f * (float) i / (float) h.size());
            space::writeWav (file, h, rate);
        }
        return file;
    }

    std::vector<float> readImpulse (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream; the true argument deletes the stream if no reader can
        // be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        std::vector<float> h ((size_t) reader->lengthInSamples);
        float* channels[] = { h.data() };
        reader->read (channels, 1, 0, (int) h.size());
        // Scales the response to a root of summed squares of 0.125, the level JUCE's normalisation
        // gives, so one reference serves both convolutions. A sum of 4 gives a factor of 0.125 / 2
        // = 0.0625. The sum must not be zero.
        double e = 0.0;
        for (auto v : h)
            e += (double) v * v;
        for (auto& v : h)
            v = (float) (v * 0.125 / std::sqrt (e));
        return h;
    }

    /** Largest difference from the direct FIR over the first 4096 samples of noise, once
        the response in use has the expected length. */
    double firError (const std::function<void (juce::AudioBuffer<float>&)>& process, const std::function<int()>& irLength,
                     const std::vector<float>& h)
    {
        juce::AudioBuffer<float> b (2, block);
        // Silent blocks keep the processor running while the response loads. The wait ends after
        // 4000 tries, at least eight seconds of sleep; the comparison then goes on with whatever
        // response is in use.
        for (int tries = 0; tries < 4000 && irLength() != (int) h.size(); ++tries)
        {
            b.clear();
            process (b);
            juce::Thread::sleep (2);
        }
        for (int k = 0; k < 20; ++k) // past the crossfade into the new response
        {
            b.clear();
            process (b);
        }
        // 4096 is eight blocks of 512. The length must stay a multiple of the block, because each
        // copy below takes a full one.
        const auto x = space::noise (4096, 0.5f, 23);
        std::vector<float> y;
        for (size_t start = 0; start < x.size(); start += (size_t) block)
        {
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, x.data() + start, block);
            process (b);
            y.insert (y.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
        }
        // Samples are compared at equal positions with no shift, so a processor with latency would
        // show a large error. 4096 outputs reach only the first 4096 values of h.
        const auto expected = space::directFir (x, h);
        double worst = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
            worst = std::max (worst, (double) std::abs (y[i] - expected[i]));
        return worst;
    }

    void BM_ConvolutionOurs (benchmark::State& state, double seconds)
    {
        bench::ensureEnvironment();
        sharedState();
        const auto file = impulseFile (seconds);
        const auto h = readImpulse (file);
        ConvolutionProcessor conv;
        conv.setPlayHead (&sharedState().playHead);
        conv.prepareToPlay (rate, block);
        conv.loadImpulseResponse (file.getFullPathName());
        juce::MidiBuffer midi;
        // Also serves as preparation for the timing: when it returns, the response has normally
        // been swapped in and the crossfade is over.
        const auto error = firError ([&] (juce::AudioBuffer<float>& b) { conv.process (b, midi); },
                                     [&] { return conv.getCurrentImpulseLength(); }, h);
        // Uses timeBlocks, not timeProcessor, which would prepare the processor a second time
        // after its response was loaded.
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& m) { conv.processBlock (io, m); });
        state.counters["fir_err"] = error;
        state.counters["latency"] = conv.getLatencySamples();
    }

    void BM_ConvolutionJuce (benchmark::State& state, double seconds)
    {
        bench::ensureEnvironment();
        const auto file = impulseFile (seconds);
        const auto h = readImpulse (file);
        juce::dsp::Convolution conv;
        conv.prepare ({ rate, (juce::uint32) block, 2 });
        // Size 0 keeps the whole file, and Normalise::yes has to stay in step with the scaling in
        // readImpulse.
        conv.loadImpulseResponse (file, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes, 0,
                                  juce::dsp::Convolution::Normalise::yes);
        auto run = [&] (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> audio (b);
            conv.process (juce::dsp::ProcessContextReplacing<float> (audio));
        };
        const auto error = firError (run, [&] { return conv.getCurrentIRSize(); }, h);
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&) { run (io); });
        state.counters["fir_err"] = error;
        state.counters["latency"] = conv.getLatency();
    }

    void BM_Vexmire (benchmark::State& state)
    {
        bench::ensureEnvironment();
        sharedState();
        const auto file = impulseFile (1.0);
        VexmireProcessor echo;
        echo.setPlayHead (&sharedState().playHead);
        echo.getParam (VexmireProcessor::mixIndex)->setRealValue (85.0f);
        echo.getParam (VexmireProcessor::preDelayIndex)->setRealValue (20.0f);
        // Loaded before timeProcessor prepares the echo, and not waited for. The ir_samples
        // counter, read after the run, tells which length was in use by then.
        echo.getConvolution().loadImpulseResponse (file.getFullPathName());
        bench::timeProcessor (state, echo, bench::makeNoise (2));
        state.counters["ir_samples"] = echo.getConvolution().getCurrentImpulseLength();
    }
}

// Manual time is required throughout, since timeBlocks reports only the time spent inside the
// processor.
BENCHMARK (BM_ReverbOurs)->UseManualTime();
BENCHMARK (BM_ReverbJuce)->UseManualTime();
BENCHMARK_CAPTURE (BM_ReverbPeer, calf_reverb, "http://calf.sourceforge.net/plugins/Reverb", &calfSettings)->UseManualTime();
BENCHMARK_CAPTURE (BM_ReverbPeer, dragonfly_room, "urn:dragonfly:room", &dragonflySettings)->UseManualTime();
BENCHMARK_CAPTURE (BM_ConvolutionOurs, ir_1s, 1.0)->UseManualTime();
BENCHMARK_CAPTURE (BM_ConvolutionOurs, ir_3s, 3.0)->UseManualTime();
BENCHMARK_CAPTURE (BM_ConvolutionJuce, ir_1s, 1.0)->UseManualTime();
BENCHMARK_CAPTURE (BM_ConvolutionJuce, ir_3s, 3.0)->UseManualTime();
BENCHMARK (BM_Vexmire)->UseManualTime();

} // namespace space_bench
