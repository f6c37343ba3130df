// The overdrive, bit crusher and Brasquel per 512-sample block at 48 kHz beside open peers
// doing the same job, and the quality of the harmonic generator and the bit crusher.

#include "support/BenchKit.h"
#include "../tests/support/TestSpectra.h"
#include "effects/saturation/BitCrusherProcessor.h"
#include "effects/saturation/BrasquelProcessor.h"
#include "effects/saturation/HarmonicGenerator.h"
#include "effects/saturation/HarmonicOversampler.h"
#include "effects/saturation/OverdriveProcessor.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <complex>
#include <functional>
#include <set>
#include <vector>

namespace saturation_bench
{

namespace
{
    const juce::String calf = "http://calf.sourceforge.net/plugins/";

    void setUp (InternalPlugin& p)
    {
        auto& shared = p.getSharedData();
        shared.sampleRate = bench::sampleRate;
        shared.playHead.setPosition (bench::transportInfo (120.0, false));
        p.setPlayHead (&shared.playHead);
    }

    /** The overdrive at work: on, some Fatten and all four harmonics. */
    void configure (OverdriveProcessor& od)
    {
        using OD = OverdriveProcessor;
        od.getEnabledParam()->setRealValue (1.0f);
        od.getParamAt (OD::fattenIndex)->setRealValue (30.0f);
        for (int k = 0; k < OD::numHarmonics; ++k)
            od.getParamAt ((OD::ParamIndex) (OD::distBIndex + k))->setRealValue (50.0f);
    }

    void configure (BitCrusherProcessor& bc)
    {
        using BC = BitCrusherProcessor;
        // Whole-number parameters truncate what they map back from their skewed position:
        // aim at the middle of the number.
        bc.getParamAt (BC::bitsIndex)->setRealValue (8.5f);
        bc.getParamAt (BC::rateIndex)->setRealValue (4.5f);
        bc.getParamAt (BC::noiseIndex)->setRealValue (-40.0f);
    }

    void configure (BrasquelProcessor& b)
    {
        b.getParam (BrasquelProcessor::useLimiterIndex)->setRealValue (1.0f);
        b.getParam (BrasquelProcessor::filterMixIndex)->setRealValue (1.0f);
    }

    template <typename Effect>
    void ours (benchmark::State& state)
    {
        bench::ensureEnvironment();
        Effect effect;
        configure (effect);
        setUp (effect);
        bench::timeProcessor (state, effect, bench::makeNoise (2));
    }

    /** The overdrive's shapes at half amount each, added to the dry signal. */
    float harmonicShapes (float x) noexcept
    {
        const float x2 = x * x, x3 = x2 * x;
        return x + 0.5f * (2.0f * x2 + 4.0f * x3 + (8.0f * x2 * x2 - 8.0f * x2) + (16.0f * x3 * x2 - 20.0f * x3));
    }

    /** juce::dsp::Oversampling (8x, polyphase IIR) around a juce::dsp::WaveShaper. */
    struct JuceOversampledShaper
    {
        juce::dsp::Oversampling<float> oversampling { 2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true };
        juce::dsp::WaveShaper<float, float (*) (float)> shaper;

        explicit JuceOversampledShaper (float (*function) (float))
        {
            shaper.functionToUse = function;
            oversampling.initProcessing ((size_t) bench::blockSize);
        }

        void process (juce::AudioBuffer<float>& io)
        {
            juce::dsp::AudioBlock<float> block (io);
            auto up = oversampling.processSamplesUp (block);
            shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
            oversampling.processSamplesDown (block);
        }
    };

    void juceOverdrive (benchmark::State& state)
    {
        bench::ensureEnvironment();
        JuceOversampledShaper peer (harmonicShapes);
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&) { peer.process (io); });
    }

    /** The overdrive's four harmonics at half amount each through its one shared
        conversion, the job the JUCE peer above does with the same polynomials. */
    void ourHarmonics (benchmark::State& state)
    {
        bench::ensureEnvironment();
        HarmonicOversampler mix;
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&)
        {
            mix.process (io, { 0.5f, 0.5f, 0.5f, 0.5f });
        });
    }

    float tanhShape (float x) noexcept { return std::tanh (x); }

    /** juce::dsp::WaveShaper tanh into a juce::dsp::IIR 8 kHz low-pass. */
    void juceSaturator (benchmark::State& state)
    {
        bench::ensureEnvironment();
        juce::dsp::WaveShaper<float, float (*) (float)> shaper { tanhShape };
        using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        Filter lowPass;
        lowPass.state = juce::dsp::IIR::Coefficients<float>::makeLowPass (bench::sampleRate, 8000.0f);
        lowPass.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&)
        {
            juce::dsp::AudioBlock<float> block (io);
            juce::dsp::ProcessContextReplacing<float> context (block);
            shaper.process (context);
            lowPass.process (context);
        });
    }

    //==============================================================================
    // Quality.

    /** Level of the tone at hz in x[from, from + n) with a Hann window, against a sine of
        amplitude 1. */
    double levelAt (const std::vector<float>& x, size_t from, int n, double hz)
    {
        std::complex<double> acc;
        double windowSum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
            acc += w * (double) x[from + (size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / bench::sampleRate);
            windowSum += w;
        }
        return 2.0 * std::abs (acc) / windowSum;
    }

    constexpr int qualityBlocks = 200;
    constexpr size_t qualityFrom = 20 * (size_t) bench::blockSize;

    /** A full-scale 7 kHz sine through order 4 (8x^4 - 8x^2 = cos 4wt - 1): its only tone, at
        28 kHz, lies above the block's Nyquist and folds to 20 kHz. Reports that level, and the
        stray 14 kHz that an exact shaper never makes, in dB against the input. */
    template <typename Process>
    void reportAliasing (benchmark::State& state, Process&& process)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, bench::blockSize);
        for (int b = 0; b < qualityBlocks; ++b)
        {
            for (int i = 0; i < bench::blockSize; ++i)
            {
                const auto x = (float) std::sin (juce::MathConstants<double>::twoPi * 7000.0 * (b * bench::blockSize + i) / bench::sampleRate);
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }
            process (block);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + bench::blockSize);
        }
        const int n = (int) (out.size() - qualityFrom);
        state.counters["alias_20k_db"] = 20.0 * std::log10 (std::max (1e-15, levelAt (out, qualityFrom, n, 20000.0)));
        state.counters["stray_14k_db"] = 20.0 * std::log10 (std::max (1e-15, levelAt (out, qualityFrom, n, 14000.0)));
    }

    void harmonicAliasing (benchmark::State& state)
    {
        HarmonicGenerator generator;
        generator.setOrder (4);
        for (auto _ : state)
            reportAliasing (state, [&] (juce::AudioBuffer<float>& b) { generator.process (b); });
    }

    float orderFour (float x) noexcept { const float x2 = x * x; return 8.0f * x2 * x2 - 8.0f * x2; }

    void juceAliasing (benchmark::State& state)
    {
        JuceOversampledShaper peer (orderFour);
        for (auto _ : state)
            reportAliasing (state, [&] (juce::AudioBuffer<float>& b) { peer.process (b); });
    }

    /** A full-scale sine at hz through one order: the strongest component in 20 Hz..20.5 kHz
        that is none of the tone's harmonics ("alias_db", against the input), and the same
        up to 24 kHz ("alias_to_nyquist_db"), where a half-band's transition lets the
        folds of 24..28 kHz through. */
    template <typename Process>
    void reportAliasTable (benchmark::State& state, int order, double hz, Process&& process)
    {
        constexpr int fftOrder = 16, size = 1 << fftOrder, settle = 8 * bench::blockSize;
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, bench::blockSize);
        for (int b = 0; (int) out.size() < settle + size; ++b)
        {
            for (int i = 0; i < bench::blockSize; ++i)
            {
                const auto x = (float) std::sin (juce::MathConstants<double>::twoPi * hz * (b * bench::blockSize + i) / bench::sampleRate);
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }
            process (block);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + bench::blockSize);
        }
        const auto levels = test::hannAmplitudes (out.data() + settle, fftOrder);
        const double binHz = bench::sampleRate / size;
        double audible = 0.0, all = 0.0;
        for (int b = (int) (20.0 / binHz); b < size / 2; ++b)
        {
            bool harmonic = false;
            for (int k = 1; k <= order; ++k)
                harmonic = harmonic || std::abs (b * binHz - k * hz) < 30.0;
            if (harmonic)
                continue;
            const double level = levels[(size_t) b];
            all = std::max (all, level);
            if (b * binHz <= 20500.0)
                audible = std::max (audible, level);
        }
        state.counters["alias_db"] = 20.0 * std::log10 (std::max (1e-15, audible));
        state.counters["alias_to_nyquist_db"] = 20.0 * std::log10 (std::max (1e-15, all));
    }

    float chebyshev (int order, float x) noexcept
    {
        const float x2 = x * x, x3 = x2 * x;
        switch (order)
        {
            case 2: return 2.0f * x2;
            case 3: return 4.0f * x3;
            case 4: return 8.0f * x2 * x2 - 8.0f * x2;
            default: return 16.0f * x3 * x2 - 20.0f * x3;
        }
    }

    void harmonicAliasTable (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        const double hz = (double) state.range (1);
        for (auto _ : state)
        {
            HarmonicGenerator generator;
            generator.setOrder (order);
            reportAliasTable (state, order, hz, [&] (juce::AudioBuffer<float>& b) { generator.process (b); });
        }
    }

    int tableOrder = 2;
    float tableShape (float x) noexcept { return chebyshev (tableOrder, x); }

    void juceAliasTable (benchmark::State& state)
    {
        const int order = (int) state.range (0);
        const double hz = (double) state.range (1);
        for (auto _ : state)
        {
            tableOrder = order;
            JuceOversampledShaper peer (tableShape);
            reportAliasTable (state, order, hz, [&] (juce::AudioBuffer<float>& b) { peer.process (b); });
        }
    }

    /** Runs the signal through a fresh bit crusher in 500-sample blocks; channel 0. */
    std::vector<float> crush (float bits, float holdLength, int n, const std::function<float (int)>& signal)
    {
        using BC = BitCrusherProcessor;
        BC bc;
        setUp (bc);
        bc.prepareToPlay (bench::sampleRate, 500);
        bc.getParamAt (BC::bitsIndex)->setRealValue (bits + 0.5f);
        bc.getParamAt (BC::rateIndex)->setRealValue (holdLength + 0.5f);
        bc.getParamAt (BC::noiseIndex)->setRealValue (-100.0f);
        bc.getParamAt (BC::spreadIndex)->setRealValue (100.0f);

        std::vector<float> out;
        juce::AudioBuffer<float> block (2, 500);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += 500)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 500; ++i)
                    block.setSample (ch, i, signal (start + i));
            bc.process (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 500);
        }
        return out;
    }

    /** The bit crusher's smallest step on a slow ramp at 8 bits (2^-8 = 0.00390625), and the
        lengths of its held runs at Rate Reduction 4 in 500-sample blocks, on a rising saw that
        moves by far more than a 16-bit step every sample. */
    void crusherStepAndHold (benchmark::State& state)
    {
        bench::ensureEnvironment();
        for (auto _ : state)
        {
            const int n = 500 * 400;
            const auto ramp = crush (8.0f, 1.0f, n, [n] (int i) { return -1.0f + 2.0f * (float) i / (float) n; });
            std::set<float> levels (ramp.begin(), ramp.end());
            double step = 2.0;
            for (auto it = std::next (levels.begin()); it != levels.end(); ++it)
                step = std::min (step, (double) *it - (double) *std::prev (it));

            const auto held = crush (16.0f, 4.0f, n, [] (int i) { return -0.9f + (float) std::fmod (0.001 * i, 1.8); });
            int shortest = 1 << 30, longest = 0, runs = 0, run = 1;
            long total = 0;
            for (size_t i = 1; i < held.size(); ++i)
            {
                if (held[i] == held[i - 1])
                {
                    ++run;
                    continue;
                }
                shortest = std::min (shortest, run);
                longest = std::max (longest, run);
                total += run;
                ++runs;
                run = 1;
            }
            state.counters["step"] = step;
            state.counters["step_in_lsb8"] = step * 256.0;
            state.counters["hold_min"] = shortest;
            state.counters["hold_max"] = longest;
            state.counters["hold_mean"] = (double) total / juce::jmax (1, runs);
        }
    }
}

// Matched settings: the overdrive with all four Dist at 50 % and Fatten 30 %, beside Calf
// Saturator (drive 5, blend 10) and Calf Exciter (amount 1, drive 8.5) and beside JUCE's 8x
// oversampler around a wave shaper running the same polynomials; the bit crusher at 8 bits,
// rate 4 and -40 dB noise beside Calf Crusher (8 bits, 4 samples); Brasquel with the
// saturation and the 8 kHz filter on beside Calf Saturator and a JUCE tanh shaper into an
// 8 kHz IIR low-pass.
namespace
{
    const bool registered = []
    {
        using S = benchmark::State;
        using P = bench::PeerSettings;
        const auto peer = bench::registerLv2Peer;

        benchmark::RegisterBenchmark ("sat/overdrive/ours", ours<OverdriveProcessor>)->UseManualTime();
        benchmark::RegisterBenchmark ("sat/overdrive/juce_os8_waveshaper", juceOverdrive)->UseManualTime();
        benchmark::RegisterBenchmark ("sat/harmonics4/ours", ourHarmonics)->UseManualTime();
        peer ("sat/overdrive/calf_saturator", calf + "Saturator", P { { "drive", "5" }, { "blend", "10" }, { "mix", "1" } });
        peer ("sat/overdrive/calf_exciter", calf + "Exciter", P { { "amount", "1" }, { "drive", "8.5" } });

        benchmark::RegisterBenchmark ("sat/bitcrusher/ours", ours<BitCrusherProcessor>)->UseManualTime();
        peer ("sat/bitcrusher/calf_crusher", calf + "Crusher", P { { "bits", "8" }, { "samples", "4" } });

        benchmark::RegisterBenchmark ("sat/brasquel/ours", ours<BrasquelProcessor>)->UseManualTime();
        peer ("sat/brasquel/calf_saturator", calf + "Saturator", P { { "drive", "5" }, { "blend", "10" }, { "mix", "1" } });
        benchmark::RegisterBenchmark ("sat/brasquel/juce_tanh_iir", juceSaturator)->UseManualTime();

        benchmark::RegisterBenchmark ("quality/harmonic/order4_7k/ours", harmonicAliasing)->Iterations (1);
        benchmark::RegisterBenchmark ("quality/harmonic/order4_7k/juce_os8", juceAliasing)->Iterations (1);
        // Order, tone in Hz.
        const std::vector<std::vector<int64_t>> table { { 2, 3, 4, 5 }, { 2000, 5000, 9000 } };
        benchmark::RegisterBenchmark ("quality/harmonic/alias/ours", harmonicAliasTable)->ArgsProduct (table)
            ->Args ({ 4, 7000 })->Iterations (1);
        benchmark::RegisterBenchmark ("quality/harmonic/alias/juce_os8", juceAliasTable)->ArgsProduct (table)
            ->Args ({ 4, 7000 })->Iterations (1);
        benchmark::RegisterBenchmark ("quality/bitcrusher/step_hold", crusherStepAndHold)->Iterations (1);
        return true;
    }();
}

} // namespace saturation_bench
