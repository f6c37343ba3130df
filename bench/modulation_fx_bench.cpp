// The flanger, chorus, vibrato, tremolo and ring modulator per 512-sample block at 48 kHz,
// beside open peers at matched settings, and the quality of their sweeps.

#include "support/BenchKit.h"
#include "effects/time_colour/ChorusProcessor.h"
#include "effects/time_colour/FlangerProcessor.h"
#include "effects/time_colour/RingModProcessor.h"
#include "effects/time_colour/TremoloProcessor.h"
#include "effects/time_colour/VibratoProcessor.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <thread>
#include <vector>

namespace modulation_fx_bench
{

namespace
{
    const juce::String calf = "http://calf.sourceforge.net/plugins/";

    /** 48 kHz, 120 bpm in 4/4 on the shared play head, the LFO's table rendered. */
    void setUp (InternalPlugin& p, WaveGenProcessor& lfo)
    {
        auto& shared = p.getSharedData();
        shared.sampleRate = bench::sampleRate;
        shared.playHead.setPosition (bench::transportInfo (120.0, false));
        p.setPlayHead (&shared.playHead);
        for (int i = 0; i < 200 && (lfo.getGenerator()->getPublishCount() == 0 || lfo.getGenerator()->isRenderPending()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    WaveGenProcessor& lfoOf (FlangerProcessor& e) { return e.getLfo(); }
    WaveGenProcessor& lfoOf (ChorusProcessor& e) { return e.getLfo(); }
    WaveGenProcessor& lfoOf (VibratoProcessor& e) { return e.getLfo(); }
    WaveGenProcessor& lfoOf (TremoloProcessor& e) { return e.getLfo(); }
    WaveGenProcessor& lfoOf (RingModProcessor& e) { return e.getCarrier(); }

    template <typename Effect, typename Configure>
    void ours (benchmark::State& state, Configure configure)
    {
        bench::ensureEnvironment();
        Effect effect;
        configure (effect);
        setUp (effect, lfoOf (effect));
        bench::timeProcessor (state, effect, bench::makeNoise (2));
    }

    /** juce::dsp::Chorus at the chorus's sweep (2 Hz, about 6..19 ms), or fully wet. */
    void juceChorus (benchmark::State& state, float mix)
    {
        bench::ensureEnvironment();
        juce::dsp::Chorus<float> chorus;
        chorus.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
        chorus.setRate (2.0f);
        chorus.setDepth (0.3f);
        chorus.setCentreDelay (12.5f);
        chorus.setFeedback (0.0f);
        chorus.setMix (mix);
        bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&)
        {
            juce::dsp::AudioBlock<float> block (io);
            chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        });
    }

    //==============================================================================
    // Quality: the delay each output sample is read at, from a time code.

    /** Runs n samples of the sample index through the effect's own step and returns
        index - wet, the wet signal being (out - dryGain x in) / wetGain. */
    template <typename Effect>
    std::vector<double> measuredDelay (Effect& effect, int n, float dryGain, float wetGain)
    {
        effect.prepareToPlay (bench::sampleRate, bench::blockSize);
        juce::AudioBuffer<float> block (2, bench::blockSize);
        juce::MidiBuffer midi;
        std::vector<double> delay;
        for (int start = 0; start < n; start += bench::blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < bench::blockSize; ++i)
                    block.setSample (ch, i, (float) (start + i));
            effect.process (block, midi);
            for (int i = 0; i < bench::blockSize; ++i)
            {
                const double x = start + i;
                delay.push_back (x - (block.getSample (0, i) - dryGain * x) / wetGain);
            }
        }
        return delay;
    }

    /** The design curve base + d (1 - sin (w i + phase)) with the phase that fits best. */
    std::vector<double> designCurve (const std::vector<double>& measured, size_t from, double base, double d, double hz)
    {
        const double w = juce::MathConstants<double>::twoPi * hz / bench::sampleRate;
        double s = 0.0, c = 0.0;
        for (size_t i = from; i < measured.size(); ++i)
        {
            const double y = base + d - measured[i]; // d sin (w i + phase)
            s += y * std::sin (w * (double) i);
            c += y * std::cos (w * (double) i);
        }
        const double phase = std::atan2 (c, s);
        std::vector<double> curve (measured.size());
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = base + d * (1.0 - std::sin (w * (double) i + phase));
        return curve;
    }

    /** The LFO's own rate: the one within +-0.5 % of nominal whose design curve fits best. The
        generator steps its phase in float, so its rate is off by up to about 0.1 %. */
    double fittedRate (const std::vector<double>& measured, size_t from, double base, double d, double nominal)
    {
        double best = nominal, bestError = 1e300;
        for (int k = -50; k <= 50; ++k)
        {
            const double hz = nominal * (1.0 + k * 1.0e-4);
            const auto curve = designCurve (measured, from, base, d, hz);
            double e = 0.0;
            for (size_t i = from; i < measured.size(); i += 7)
                e += (measured[i] - curve[i]) * (measured[i] - curve[i]);
            if (e < bestError)
            {
                bestError = e;
                best = hz;
            }
        }
        return best;
    }

    void reportSweepError (benchmark::State& state, const std::vector<double>& measured, const std::vector<double>& design, size_t from,
                           const char* prefix = "sweep_err")
    {
        double worst = 0.0, sumSquares = 0.0;
        for (size_t i = from; i < measured.size(); ++i)
        {
            const double e = measured[i] - design[i];
            worst = std::max (worst, std::abs (e));
            sumSquares += e * e;
        }
        state.counters[std::string (prefix) + "_max"] = worst;
        state.counters[std::string (prefix) + "_rms"] = std::sqrt (sumSquares / (double) (measured.size() - from));
    }

    constexpr int qualityLength = 3 * 48000;
    constexpr size_t qualityFrom = 48000; // the LFO's level and the readers' fade-ins have settled

    void flangerSweep (benchmark::State& state)
    {
        bench::ensureEnvironment();
        for (auto _ : state)
        {
            FlangerProcessor f;
            setUp (f, f.getLfo());
            f.getFeedbackParam()->setRealValue (0.0f);
            f.getFreqParam()->setRealValue (2.0f);
            const auto delay = measuredDelay (f, qualityLength, 0.5f, 0.5f);
            const double d = 8.0 * 48.0 / 2.0;
            reportSweepError (state, delay, designCurve (delay, qualityFrom, 2000.0, d, 2.0), qualityFrom);
            const auto hz = fittedRate (delay, qualityFrom, 2000.0, d, 2.0);
            reportSweepError (state, delay, designCurve (delay, qualityFrom, 2000.0, d, hz), qualityFrom, "fit_err");
            state.counters["lfo_rate_err_pct"] = 100.0 * (hz / 2.0 - 1.0);
        }
    }

    void chorusSweep (benchmark::State& state)
    {
        bench::ensureEnvironment();
        for (auto _ : state)
        {
            ChorusProcessor c;
            setUp (c, c.getLfo());
            const auto delay = measuredDelay (c, qualityLength, 0.7f, 0.7f);
            // 50 % of 25 ms: d = 600 samples, swept by half the LFO.
            // The chorus's LFO is scaled by the depth: d (1 - 0.5 sin), d = 600.
            const auto scaled = [&] (double hz)
            {
                auto design = designCurve (delay, qualityFrom, 0.0, 600.0, hz);
                for (auto& v : design)
                    v = 600.0 + 0.5 * (v - 600.0);
                return design;
            };
            reportSweepError (state, delay, scaled (2.0), qualityFrom);
            const auto hz = fittedRate (delay, qualityFrom, 300.0, 300.0, 2.0);
            reportSweepError (state, delay, scaled (hz), qualityFrom, "fit_err");
            state.counters["lfo_rate_err_pct"] = 100.0 * (hz / 2.0 - 1.0);
        }
    }

    void vibratoSweep (benchmark::State& state)
    {
        bench::ensureEnvironment();
        for (auto _ : state)
        {
            VibratoProcessor v;
            setUp (v, v.getLfo());
            const auto delay = measuredDelay (v, qualityLength, 0.0f, 1.0f);
            reportSweepError (state, delay, designCurve (delay, qualityFrom, 0.0, 600.0, 2.0), qualityFrom);
            const auto hz = fittedRate (delay, qualityFrom, 0.0, 600.0, 2.0);
            reportSweepError (state, delay, designCurve (delay, qualityFrom, 0.0, 600.0, hz), qualityFrom, "fit_err");
            state.counters["lfo_rate_err_pct"] = 100.0 * (hz / 2.0 - 1.0);
        }
    }

    /** THD+N of a 1 kHz sine through the vibrato (50 %, 25 ms, 2 Hz) against the ideal
        swept sine, sin (2 pi f (i - D (i))) with D the design curve at the LFO's rate. */
    void vibratoThdN (benchmark::State& state)
    {
        bench::ensureEnvironment();
        for (auto _ : state)
        {
            VibratoProcessor v;
            setUp (v, v.getLfo());
            const auto delay = measuredDelay (v, qualityLength, 0.0f, 1.0f);
            // Against the curve at the LFO's own rate: what the sweep adds, not the rate.
            const auto design = designCurve (delay, qualityFrom, 0.0, 600.0, fittedRate (delay, qualityFrom, 0.0, 600.0, 2.0));

            VibratoProcessor w;
            setUp (w, w.getLfo());
            w.prepareToPlay (bench::sampleRate, bench::blockSize);
            juce::AudioBuffer<float> block (2, bench::blockSize);
            juce::MidiBuffer midi;
            const double k = juce::MathConstants<double>::twoPi * 1000.0 / bench::sampleRate;
            double signal = 0.0, residue = 0.0;
            for (int start = 0; start < qualityLength; start += bench::blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < bench::blockSize; ++i)
                        block.setSample (ch, i, (float) std::sin (k * (start + i)));
                w.process (block, midi);
                for (int i = 0; i < bench::blockSize; ++i)
                {
                    const auto n = (size_t) (start + i);
                    if (n < qualityFrom)
                        continue;
                    const double ideal = std::sin (k * ((double) n - design[n]));
                    signal += ideal * ideal;
                    residue += (block.getSample (0, i) - ideal) * (block.getSample (0, i) - ideal);
                }
            }
            state.counters["thdn_db"] = 10.0 * std::log10 (residue / signal);
        }
    }
}

// Matched settings: the flanger's defaults (8 ms depth, 0.2 Hz, 5 % feedback), where Calf's
// shortest delay is 10 ms against our 2000 samples; the chorus's defaults, 25 ms at 50 %, so
// 6.25..18.75 ms at 2 Hz, one voice for Calf; the tremolo at 4 Hz (1/8 bar at 120 bpm) and
// 8 % depth; the ring modulator with a 128 Hz sine carrier (1/256 bar at 120 bpm), sections off.
namespace
{
    const bool registered = []
    {
        using S = benchmark::State;
        using P = bench::PeerSettings;
        const auto peer = bench::registerLv2Peer;

        benchmark::RegisterBenchmark ("mod/flanger/ours", [] (S& s) { ours<FlangerProcessor> (s, [] (FlangerProcessor&) {}); })->UseManualTime();
        peer ("mod/flanger/calf", calf + "Flanger", P { { "min_delay", "10" }, { "mod_depth", "8" }, { "mod_rate", "0.2" },
                                                        { "feedback", "0.05" }, { "amount", "0.5" }, { "dry", "0.5" } });

        benchmark::RegisterBenchmark ("mod/chorus/ours", [] (S& s) { ours<ChorusProcessor> (s, [] (ChorusProcessor&) {}); })->UseManualTime();
        benchmark::RegisterBenchmark ("mod/chorus/juce", [] (S& s) { juceChorus (s, 0.5f); })->UseManualTime();
        peer ("mod/chorus/calf", calf + "MultiChorus", P { { "min_delay", "6.25" }, { "mod_depth", "12.5" }, { "mod_rate", "2" },
                                                           { "voices", "1" }, { "amount", "0.7" }, { "dry", "0.7" } });

        benchmark::RegisterBenchmark ("mod/vibrato/ours", [] (S& s) { ours<VibratoProcessor> (s, [] (VibratoProcessor&) {}); })->UseManualTime();
        benchmark::RegisterBenchmark ("mod/vibrato/juce", [] (S& s) { juceChorus (s, 1.0f); })->UseManualTime();

        benchmark::RegisterBenchmark ("mod/tremolo/ours", [] (S& s) { ours<TremoloProcessor> (s, [] (TremoloProcessor&) {}); })->UseManualTime();
        peer ("mod/tremolo/calf", calf + "Pulsator", P { { "hz", "4" }, { "amount", "0.08" } });

        benchmark::RegisterBenchmark ("mod/ringmod/ours", [] (S& s)
        {
            ours<RingModProcessor> (s, [] (RingModProcessor& r) { r.findParam ("Freq")->setRealValue (1.0f / 256.0f); r.getCarrier().refreshUnits(); });
        })->UseManualTime();
        peer ("mod/ringmod/calf", calf + "RingModulator", P { { "mod_freq", "128" }, { "mod_amount", "1" } });

        benchmark::RegisterBenchmark ("quality/flanger/sweep", flangerSweep)->Iterations (1);
        benchmark::RegisterBenchmark ("quality/chorus/sweep", chorusSweep)->Iterations (1);
        benchmark::RegisterBenchmark ("quality/vibrato/sweep", vibratoSweep)->Iterations (1);
        benchmark::RegisterBenchmark ("quality/vibrato/thdn_1k", vibratoThdN)->Iterations (1);
        return true;
    }();
}

} // namespace modulation_fx_bench
