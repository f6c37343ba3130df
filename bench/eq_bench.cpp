// The equaliser, limiter and analyser beside their peers: a JUCE IIR cascade and LSP's
// parametric equaliser for Tolvane, JUCE's limiter and x42's dpl for the limiter section,
// FFTW for the analyser's spectrum; and how far Tolvane's measured response strays from its
// design. Figures: "rt" = median time of one 512-sample block at 48 kHz as a fraction of the
// block's 10.67 ms.
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "effects/dynamics_eq/LimiterProcessor.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "support/BenchKit.h"
#include <juce_dsp/juce_dsp.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <chrono>
#include <map>

namespace eq_bench
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double blockSeconds = block / rate;

    juce::AudioBuffer<float> noise (int channels = 2) { return bench::makeNoise (channels, block, 0.25f); }

    void timeBlocks (benchmark::State& state, const juce::AudioBuffer<float>& input,
                     const std::function<void (juce::AudioBuffer<float>&)>& run)
    {
        // The MIDI buffer that bench::timeBlocks supplies is dropped here; a processor that needs
        // one captures its own empty buffer in run, so run only ever sees the audio.
        bench::timeBlocks (state, input, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&) { run (io); });
    }

    /** Amplitude of the tone f in x (least squares, so the length need not hold whole cycles). */
    double toneAmplitude (const float* x, int n, double f, int firstIndex)
    {
        // Sums for the normal equations of the fit x[i] = a cos(w) + b sin(w). Over many cycles
        // scc and sss each come near n / 2 and scs near 0; keeping scs in the solution corrects
        // for a partial last cycle.
        double scc = 0, sss = 0, scs = 0, sxc = 0, sxs = 0;
        for (int i = 0; i < n; ++i)
        {
            // The phase counts from the start of the whole signal. Another firstIndex would only
            // shift weight between a and b, as the amplitude does not depend on phase.
            const double w = juce::MathConstants<double>::twoPi * f * (firstIndex + i) / rate;
            const double c = std::cos (w), s = std::sin (w);
            scc += c * c; sss += s * s; scs += c * s; sxc += x[i] * c; sxs += x[i] * s;
        }
        // f must lie strictly between 0 and rate / 2: at f = 0 every sine is 0, so sss, scs and
        // det are 0 and the divisions below give no usable number.
        const double det = scc * sss - scs * scs;
        const double a = (sxc * sss - sxs * scs) / det, b = (sxs * scc - sxc * scs) / det;
        return std::sqrt (a * a + b * b);
    }

    // One table serves makeTolvane, BM_JuceIIRCascade and lspBands, so the three equalisers get
    // the same peaks. A count of n takes the first n rows: 4 means 60, 150, 300 and 600 Hz. No
    // count may exceed the ten rows, and makeTolvane reads a row for each of
    // TolvaneEQAP::numBands, used or not.
    struct BandSetting { float hz, dB, q; };
    const BandSetting bandSettings[10] = { { 60, 4, 0.8f }, { 150, -3, 1.0f }, { 300, 5, 1.4f }, { 600, -6, 2.0f },
                                           { 1000, 3, 1.0f }, { 2000, -4, 0.7f }, { 3500, 6, 1.2f }, { 6000, -2, 2.0f },
                                           { 9000, 3, 1.0f }, { 14000, -5, 0.9f } };

    /** A Tolvane EQ with the first numBands bands placed as peaks; the others off. */
    std::unique_ptr<TolvaneEQAP> makeTolvane (int numBands)
    {
        auto eq = std::make_unique<TolvaneEQAP>();
        for (int b = 0; b < TolvaneEQAP::numBands; ++b)
        {
            // The filter type is not set here, so a band keeps the one it is constructed with.
            // Both flags change together; bands from numBands up still receive frequency, gain and
            // Q, but stay off.
            auto& band = eq->getBand (b);
            band.inUse = b < numBands;
            band.enabled = b < numBands;
            eq->getFrequencyParam (b)->setRealValue (bandSettings[b].hz);
            eq->getGainParam (b)->setRealValue (bandSettings[b].dB);
            eq->getQParam (b)->setRealValue (bandSettings[b].q);
        }
        eq->prepare (rate, block);
        return eq;
    }

    void BM_TolvaneEQ (benchmark::State& state)
    {
        bench::ensureEnvironment();
        // The limiter setting stays as constructed, unlike in BM_TolvaneMagnitudeError, which
        // switches it off.
        auto eq = makeTolvane ((int) state.range (0));
        juce::MidiBuffer midi;
        // Let the bands reach their parameters before timing.
        auto warm = noise();
        // 400 blocks of 512 samples are 204800 samples, about 4.3 s of audio.
        for (int i = 0; i < 400; ++i)
            eq->process (warm, midi);
        timeBlocks (state, noise(), [&] (juce::AudioBuffer<float>& io) { eq->process (io, midi); });
    }

    void BM_JuceIIRCascade (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        // Each filter holds the history of one channel, so a band needs two. Band b on channel ch
        // sits at 2 * b + ch: band 3 on the right is filter 7.
        std::vector<juce::dsp::IIR::Filter<float>> filters ((size_t) (2 * n));
        for (int b = 0; b < n; ++b)
        {
            // makePeakFilter wants a linear gain factor, not decibels: -6 dB becomes about 0.5.
            // Both channels can share the coefficients because only the filter state differs
            // between them.
            auto c = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, bandSettings[b].hz, bandSettings[b].q,
                                                                          juce::Decibels::decibelsToGain (bandSettings[b].dB));
            filters[(size_t) (2 * b)].coefficients = c;
            filters[(size_t) (2 * b + 1)].coefficients = c;
        }
        timeBlocks (state, noise(), [&] (juce::AudioBuffer<float>& io)
        {
            // Every band filters the block in place, so the next one reads its output and the
            // bands act in series.
            for (int b = 0; b < n; ++b)
                for (int ch = 0; ch < 2; ++ch)
                {
                    auto* d = io.getWritePointer (ch);
                    auto& f = filters[(size_t) (2 * b + ch)];
                    for (int i = 0; i < block; ++i)
                        d[i] = f.processSample (d[i]);
                }
        });
    }

    void BM_Limiter (benchmark::State& state)
    {
        bench::ensureEnvironment();
        LimiterProcessor lim;
        lim.prepare (rate, block);
        // The BM_Lv2Peer run of dpl uses the same -6 threshold and 6 gain. Change them together,
        // or the two stop doing comparable work.
        lim.threshold->setRealValue (-6.0f);
        lim.attack->setRealValue (5.0f);
        lim.release->setRealValue (50.0f);
        lim.preGain->setRealValue (6.0f);
        juce::MidiBuffer midi;
        timeBlocks (state, noise(), [&] (juce::AudioBuffer<float>& io) { lim.process (io, midi); });
    }

    void BM_JuceLimiter (benchmark::State& state)
    {
        // JUCE's limiter offers only a threshold and a release time in milliseconds, so the attack
        // and pre-gain of BM_Limiter have no counterpart here.
        juce::dsp::Limiter<float> lim;
        lim.prepare ({ rate, (juce::uint32) block, 2 });
        lim.setThreshold (-6.0f);
        lim.setRelease (50.0f);
        timeBlocks (state, noise(), [&] (juce::AudioBuffer<float>& io)
        {
            // AudioBlock is a view of io and owns no samples, so the limiter writes its result
            // straight back into io.
            juce::dsp::AudioBlock<float> b (io);
            lim.process (juce::dsp::ProcessContextReplacing<float> (b));
        });
    }

    //==========================================================================
    // Spectrum: ours (newest N samples, window, transform, mel mapping) beside the same steps
    // with FFTW's real transform.
    constexpr int fftSize = 2048;
    constexpr int spectrumPoints = 512;

    void BM_GetSpectrum (benchmark::State& state)
    {
        bench::ensureEnvironment();
        FFTProcessor fft;
        auto input = noise();
        juce::MidiBuffer midi;
        std::vector<double> t;
        for (auto _ : state)
        {
            // 2048 / 512 = 4 blocks, fed before the clock starts, so their cost stays out of the
            // figure.
            for (int k = 0; k < fftSize / block; ++k) // N new samples: a fresh transform
                fft.process (input, midi);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (fft.getSpectrum (spectrumPoints).getUnchecked (100));
            const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            t.push_back (s);
            state.SetIterationTime (s);
        }
        // nth_element puts the median at index size / 2 (1000 of 2000) without a full sort; a few
        // slow outliers hardly move it. A median of 10.67 us would give "rt" = 0.001.
        std::nth_element (t.begin(), t.begin() + (long) t.size() / 2, t.end());
        state.counters["rt"] = t[t.size() / 2] / blockSeconds;
        state.counters["us"] = t[t.size() / 2] * 1.0e6;
    }

    void BM_FftwSpectrum (benchmark::State& state)
    {
        std::vector<float> in (fftSize), window (fftSize), points (spectrumPoints);
        // A real transform gives only fftSize / 2 + 1 = 1025 bins; the upper half of this vector
        // stays zero.
        std::vector<std::complex<float>> bins (fftSize);
        auto* out = fftwf_alloc_complex (fftSize / 2 + 1);
        auto* buf = fftwf_alloc_real (fftSize);
        // FFTW_MEASURE runs trial transforms that overwrite buf and out, so the plan has to be
        // made before buf receives real data. The timed loop fills buf afresh each time.
        auto plan = fftwf_plan_dft_r2c_1d (fftSize, buf, out, FFTW_MEASURE);
        juce::Random r (2);
        for (int i = 0; i < fftSize; ++i)
        {
            in[(size_t) i] = r.nextFloat() - 0.5f;
            // Hann window with period fftSize: 0 at i = 0, 1 at i = 1024.
            window[(size_t) i] = (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / fftSize)) * 0.5);
        }
        std::vector<double> t;
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < fftSize; ++i)
                buf[i] = in[(size_t) i] * window[(size_t) i];
            fftwf_execute (plan);
            // The copy into std::complex is timed too, since mapToDisplayPoints takes that type.
            for (int i = 0; i <= fftSize / 2; ++i)
                bins[(size_t) i] = { out[i][0], out[i][1] };
            FFTProcessor::mapToDisplayPoints (bins.data(), fftSize, points.data(), spectrumPoints, (float) rate);
            const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize (points[100]);
            t.push_back (s);
            state.SetIterationTime (s);
        }
        fftwf_destroy_plan (plan);
        fftwf_free (out);
        fftwf_free (buf);
        std::nth_element (t.begin(), t.begin() + (long) t.size() / 2, t.end());
        state.counters["rt"] = t[t.size() / 2] / blockSeconds;
        state.counters["us"] = t[t.size() / 2] * 1.0e6;
    }

    //==========================================================================
    /** Largest difference (dB) between Tolvane's measured gain and its designed whole curve
        over 24 mel-spaced frequencies. */
    void BM_TolvaneMagnitudeError (benchmark::State& state)
    {
        bench::ensureEnvironment();
        const int numBands = (int) state.range (0);
        double worst = 0.0;
        for (auto _ : state)
        {
            auto eq = makeTolvane (numBands);
            // The comparison is with the bands' designed curve, so the limiter must not alter the
            // level.
            eq->limiter.useLimiter = false;
            juce::MidiBuffer midi;
            // Silence lets 400 blocks pass without leaving a signal ringing in the filters before
            // the first tone.
            juce::AudioBuffer<float> warm (2, block);
            warm.clear();
            for (int i = 0; i < 400; ++i)
                eq->process (warm, midi);
            eq->refreshResponseCurves (24);
            const auto freqs = eq->getResponseFrequencies();
            const auto design = eq->getTotalResponse();
            for (int k = 0; k < 23; ++k) // the last point lies at 20 kHz
            {
                const double f = freqs[k];
                // Must stay a multiple of block, as whole blocks are copied into out. It is about
                // one second at 48 kHz.
                const int total = 48128; // 94 blocks
                std::vector<float> out ((size_t) total);
                for (int start = 0; start < total; start += block)
                {
                    juce::AudioBuffer<float> b (2, block);
                    // The phase uses start + i, so the sine runs on unbroken from one block to the
                    // next.
                    for (int i = 0; i < block; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            b.setSample (ch, i, 0.01f * (float) std::sin (juce::MathConstants<double>::twoPi * f * (start + i) / rate));
                    eq->process (b, midi);
                    std::copy (b.getReadPointer (0), b.getReadPointer (0) + block, out.begin() + start);
                }
                // Only the second half (24064 samples, 47 blocks) is fitted. The same eq runs
                // every tone, so the first half gives the previous tone and the onset of this one
                // time to die away.
                const double amp = toneAmplitude (out.data() + total / 2, total / 2, f, total / 2);
                // Both sides are linear gains turned into dB. For example amp = 0.02 is a gain of
                // 2, or 6.02 dB; against a design of 1.995 (6.00 dB) the error is about 0.02 dB.
                worst = std::max (worst, std::abs (20.0 * std::log10 (amp / 0.01) - 20.0 * std::log10 (design[k])));
            }
        }
        state.counters["max_err_dB"] = worst;
    }

    using Settings = bench::PeerSettings;

    Settings lspBands (int n)
    {
        Settings s { { "mode", "IIR" } };
        for (int b = 0; b < n; ++b)
        {
            const juce::String k (b);
            s["ft_" + k] = "Bell";
            s["f_" + k] = juce::String (bandSettings[b].hz);
            // The gain is passed as a linear factor: -3 dB is sent as about 0.708.
            s["g_" + k] = juce::String (juce::Decibels::decibelsToGain (bandSettings[b].dB));
            s["q_" + k] = juce::String (bandSettings[b].q);
        }
        return s;
    }

    void BM_Lv2Peer (benchmark::State& state, const char* uri, Settings settings)
    {
        bench::ensureEnvironment();
        bench::runLv2Peer (state, uri, settings);
    }
}

BENCHMARK (BM_TolvaneEQ)->Arg (4)->Arg (10)->UseManualTime()->Iterations (30);
BENCHMARK (BM_JuceIIRCascade)->Arg (4)->Arg (10)->UseManualTime()->Iterations (30);
BENCHMARK (BM_Limiter)->UseManualTime()->Iterations (30);
BENCHMARK (BM_JuceLimiter)->UseManualTime()->Iterations (30);
BENCHMARK (BM_GetSpectrum)->UseManualTime()->Iterations (2000);
BENCHMARK (BM_FftwSpectrum)->UseManualTime()->Iterations (2000);
// No manual time here: the result is the max_err_dB counter, and one pass over the tones is enough
// to get it.
BENCHMARK (BM_TolvaneMagnitudeError)->Arg (4)->Arg (10)->Iterations (1);

// Registered by a call because these runs take a URI and a settings map, which Arg cannot carry.
// The bool exists only so that the lambda runs during static initialisation. The /4 and /10 in the
// names match the suffixes that Arg gives the other equalisers.
static const bool lv2PeersRegistered = []
{
    const char* lsp = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
    benchmark::RegisterBenchmark ("BM_Lv2Peer/lsp_para_eq_x16/4", BM_Lv2Peer, lsp, lspBands (4))->UseManualTime()->Iterations (30);
    benchmark::RegisterBenchmark ("BM_Lv2Peer/lsp_para_eq_x16/10", BM_Lv2Peer, lsp, lspBands (10))->UseManualTime()->Iterations (30);
    benchmark::RegisterBenchmark ("BM_Lv2Peer/x42_dpl_stereo", BM_Lv2Peer, "http://gareus.org/oss/lv2/dpl#stereo",
                                  Settings { { "threshold", "-6" }, { "gain", "6" }, { "release", "0.05" } })
        ->UseManualTime()->Iterations (30);
    return true;
}();

} // namespace eq_bench
