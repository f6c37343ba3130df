// The auto filter, Umbrecht, the vocoder, the frame history, the chance gate and the
// envelope follower per 512-sample block at 48 kHz, beside open references: JUCE's
// state-variable filter and Calf's filter, LSP's multiband dynamics processor,
// librubberband's real-time pitch shifter, and the same transforms in FFTW.

#include "support/BenchKit.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"
#include "effects/dynamics_eq/GaterProcessor.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "effects/dynamics_eq/Vocoder.h"
#include <juce_dsp/juce_dsp.h>
#include <rubberband/RubberBandStretcher.h>
#include <fftw3.h>
#include <chrono>
#include <cmath>

namespace analysis_bench
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** The sweep every filter follows: 200 Hz to 5 kHz and back, logarithmic, 1 Hz. */
    double sweepHz (juce::int64 sample)
    {
        // One full turn takes one second of samples. At 48 kHz, sample 0 gives 1000 Hz, sample
        // 12000 gives 5000 Hz and sample 36000 gives 200 Hz.
        const auto phase = std::sin (twoPi * (double) sample / bench::sampleRate);
        return 1000.0 * std::pow (5.0, phase);
    }

    void setSharedTransport (bool playing)
    {
        // The pointer is released when this function returns, so the settings last only while
        // another SharedResourcePointer holds the object. Benchmarks that need them call this
        // before they create their processor.
        juce::SharedResourcePointer<MySharedData> shared;
        shared->sampleRate = bench::sampleRate;
        shared->playHead.setPosition (bench::transportInfo (120.0, playing));
    }

    /** A sine at hz over n samples. */
    std::vector<float> sine (double hz, int n)
    {
        std::vector<float> s ((size_t) n);
        for (int i = 0; i < n; ++i)
            s[(size_t) i] = 0.5f * (float) std::sin (twoPi * hz * i / bench::sampleRate);
        return s;
    }

    /** The strongest partial's frequency and the strongest other partial (more than three
        analysis bins away from it) in dB against it, over 16384 samples from start. */
    std::pair<double, double> partials (const std::vector<float>& s, size_t start)
    {
        // At 48 kHz a bin is 48000 / 16384, about 2.93 Hz, and the peak is reported at a bin
        // centre. An exact 2000 Hz falls between bins and reads as bin 683, or 2000.98 Hz, so a
        // perfect octave shift still shows an error of about 1 Hz.
        constexpr int order = 14, n = 1 << order;
        juce::dsp::FFT fft (order);
        // JUCE's transform works in place and needs twice as many floats as there are samples.
        std::vector<float> d (2 * n, 0.0f);
        // A Hann window keeps a partial that lies between bins from leaking far across the
        // spectrum, where it would count as a spur. Positions past the end of s stay zero.
        for (int i = 0; i < n && start + (size_t) i < s.size(); ++i)
            d[(size_t) i] = s[start + (size_t) i] * 0.5f * (1.0f - (float) std::cos (twoPi * i / n));
        fft.performFrequencyOnlyForwardTransform (d.data(), true);
        // The search starts at bin 1, so a constant offset in the signal cannot be taken for the
        // strongest partial.
        int best = 1;
        for (int i = 1; i < n / 2; ++i)
            if (d[(size_t) i] > d[(size_t) best])
                best = i;
        float spur = 0.0f;
        for (int i = 1; i < n / 2; ++i)
            if (std::abs (i - best) > 3)
                spur = juce::jmax (spur, d[(size_t) i]);
        // A spur at a hundredth of the peak gives -40 dB. The lower bound keeps the logarithm
        // finite when there is no spur at all.
        return { best * bench::sampleRate / n, 20.0 * std::log10 (juce::jmax (1.0e-12f, spur) / d[(size_t) best]) };
    }
}

// ---- auto filter ------------------------------------------------------------------------

static void BM_AutoFilterSweep (benchmark::State& state)
{
    bench::ensureEnvironment();
    setSharedTransport (true);
    AutoFilterProcessor f;
    f.setFilterType (1);
    // The benchmark's argument is the filter order, so the registration below makes one run at 2
    // and one at 8.
    f.setOrder ((int) state.range (0));
    f.getFreqParam()->setRealValue (1000.0f);
    f.getResParam()->setRealValue (0.7071f);
    f.prepareToPlay (bench::sampleRate, bench::blockSize);
    juce::int64 t = 0;
    const auto& range = f.getFreqParam()->getNormalisableRange();
    // The offset is added to the parameter's own value, so base must be the normalised position of
    // the same 1000 Hz set above. At t = 0 the sweep is at 1000 Hz and the offset is zero.
    const auto base = range.convertTo0to1 (1000.0f);
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
    {
        // The sweep arrives as a modulation offset, as the LFO delivers it.
        f.getFreqParam()->setModOffset (range.convertTo0to1 ((float) sweepHz (t)) - base);
        // t carries on from block to block, so the sweep continues through the run. The cutoff
        // moves once per block: 512 samples are about 10.7 ms of the one-second sweep.
        t += b.getNumSamples();
        f.process (b, m);
    });
}
BENCHMARK (BM_AutoFilterSweep)->Arg (2)->Arg (8)->UseManualTime()->Iterations (20);

static void BM_JuceStateVariableSweep (benchmark::State& state)
{
    bench::ensureEnvironment();
    juce::dsp::StateVariableTPTFilter<float> svf;
    // The filter keeps state for each channel, so the count of 2 must match the two-channel noise
    // below.
    svf.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    svf.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    svf.setResonance (0.7071f);
    juce::int64 t = 0;
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
    {
        // Set once per block, before processing, so this filter gets its cutoff at the same rate
        // as the auto filter.
        svf.setCutoffFrequency ((float) sweepHz (t));
        t += b.getNumSamples();
        // The block only refers to the buffer's samples, and the replacing context writes the
        // result back into them.
        juce::dsp::AudioBlock<float> block (b);
        svf.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}
BENCHMARK (BM_JuceStateVariableSweep)->UseManualTime()->Iterations (20);

static void BM_CalfFilterPeer (benchmark::State& state)
{
    bench::ensureEnvironment();
    // This peer is given fixed values, with the cutoff at the 1000 Hz centre of the sweep; the
    // sweep itself is not passed to it.
    bench::runLv2Peer (state, "http://calf.sourceforge.net/plugins/Filter", { { "freq", "1000" }, { "res", "0.707" } });
}
BENCHMARK (BM_CalfFilterPeer)->UseManualTime()->Iterations (20);

// ---- Umbrecht ---------------------------------------------------------------------------

static void BM_Umbrecht (benchmark::State& state)
{
    bench::ensureEnvironment();
    setSharedTransport (true);
    UmbrechtAP u;
    // The parameters are looked up by name and the results used directly, so both names must match
    // ones the processor defines.
    u.getParamNamed ("LoCrossover")->setRealValue (200.0f);
    u.getParamNamed ("HiCrossover")->setRealValue (4000.0f);
    u.prepare (bench::sampleRate, bench::blockSize);
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { u.process (b, m); });
}
BENCHMARK (BM_Umbrecht)->UseManualTime()->Iterations (20);

static void BM_LspMultibandDynamicsPeer (benchmark::State& state)
{
    bench::ensureEnvironment();
    bench::runLv2Peer (state, "http://lsp-plug.in/plugins/lv2/mb_dyna_processor_stereo", {});
}
BENCHMARK (BM_LspMultibandDynamicsPeer)->UseManualTime()->Iterations (20);

// ---- vocoder ----------------------------------------------------------------------------

static void BM_Vocoder (benchmark::State& state)
{
    bench::ensureEnvironment();
    setSharedTransport (true);
    const auto semis = (float) state.range (0);

    // Quality, once: a 1 kHz sine shifted by the interval.
    {
        Vocoder v;
        v.getPitchParam()->setRealValue (semis);
        v.prepare (bench::sampleRate, bench::blockSize);
        auto s = sine (1000.0, 48000);
        juce::MidiBuffer m;
        // Only whole blocks are processed: 48000 samples hold 93 blocks of 512, so the last 384
        // samples remain the original sine. The analysis below ends at sample 40384 and does not
        // reach them.
        for (size_t pos = 0; pos + bench::blockSize <= s.size(); pos += bench::blockSize)
        {
            float* ch[2] = { s.data() + pos, s.data() + pos };
            // The buffer refers to s and has one channel, so the vocoder writes its output over
            // the sine in place.
            juce::AudioBuffer<float> b (ch, 1, bench::blockSize);
            v.process (b, m);
        }
        // The first half second is left out, so that the start-up of the shifter does not enter
        // the spectrum.
        const auto [hz, spur] = partials (s, 24000);
        // The expected peak is 2000 Hz for 12 semitones and 500 Hz for -12.
        state.counters["peak_err_hz"] = hz - 1000.0 * std::pow (2.0, semis / 12.0);
        state.counters["spur_db"] = spur;
    }

    // A new instance is timed, so nothing left over from the sine reaches the measured blocks.
    Vocoder v;
    v.getPitchParam()->setRealValue (semis);
    v.prepare (bench::sampleRate, bench::blockSize);
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { v.process (b, m); });
}
BENCHMARK (BM_Vocoder)->Arg (12)->Arg (-12)->UseManualTime()->Iterations (20);

static void BM_RubberBandShifter (benchmark::State& state)
{
    bench::ensureEnvironment();
    using RB = RubberBand::RubberBandStretcher;
    const auto semis = (double) state.range (0);
    const auto options = RB::OptionProcessRealTime | RB::OptionPitchHighConsistency;

    // Makes the stretcher work in place on blocks of a fixed size. It feeds n samples, then takes
    // what is ready, up to n; anything beyond that stays inside the stretcher for the next call.
    // The scratch vector must hold at least n samples.
    auto run = [&] (RB& rb, float* io, int n, std::vector<float>& scratch)
    {
        const float* in[1] = { io };
        rb.process (in, (size_t) n, false);
        const int got = juce::jmin ((int) rb.available(), n);
        // Cleared only after process has taken the input from the same memory. The stretcher may
        // have nothing ready in the first calls, and the block is then silent.
        std::fill (io, io + n, 0.0f);
        if (got > 0)
        {
            float* out[1] = { scratch.data() };
            rb.retrieve (out, (size_t) got);
            // A short result is placed at the end of the block, so that the gap falls before it:
            // with 300 of 512 samples ready, 212 zeros come first.
            std::copy (scratch.begin(), scratch.begin() + got, io + (n - got));
        }
    };

    {
        RB rb ((size_t) bench::sampleRate, 1, options);
        rb.setPitchScale (std::pow (2.0, semis / 12.0));
        std::vector<float> scratch ((size_t) bench::blockSize);
        auto s = sine (1000.0, 48000);
        for (size_t pos = 0; pos + bench::blockSize <= s.size(); pos += bench::blockSize)
            run (rb, s.data() + pos, bench::blockSize, scratch);
        const auto [hz, spur] = partials (s, 24000);
        state.counters["peak_err_hz"] = hz - 1000.0 * std::pow (2.0, semis / 12.0);
        state.counters["spur_db"] = spur;
        state.counters["latency"] = (double) rb.getStartDelay();
    }

    RB rb ((size_t) bench::sampleRate, 1, options);
    rb.setPitchScale (std::pow (2.0, semis / 12.0));
    std::vector<float> scratch ((size_t) bench::blockSize);
    // One channel of noise, to match the stretcher's single channel; BM_Vocoder is timed on
    // two-channel noise. Keep this in mind when comparing the two times.
    bench::timeBlocks (state, bench::makeNoise (1), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&)
    {
        run (rb, b.getWritePointer (0), b.getNumSamples(), scratch);
    });
}
BENCHMARK (BM_RubberBandShifter)->Arg (12)->Arg (-12)->UseManualTime()->Iterations (20);

// ---- frame history ----------------------------------------------------------------------

static void BM_HistoryFrames (benchmark::State& state)
{
    bench::ensureEnvironment();
    setSharedTransport (true);
    FFTProcessor analyser;
    analyser.setFFTSize (4000);
    analyser.barHistory = true;
    analyser.prepareToPlay (bench::sampleRate, bench::blockSize);
    FFT_History history (analyser);
    history.poll();
    {
        auto noise = bench::makeNoise (2, bench::blockSize);
        juce::MidiBuffer m;
        // 200 blocks of 512 samples are a little over two seconds of audio at 48 kHz. They run
        // ahead of the loop, so the timing covers computeFrame alone.
        for (int b = 0; b < 200; ++b)
            analyser.process (noise, m);
    }
    int m = 0;
    for (auto _ : state)
    {
        history.computeFrame (m);
        // Wraps after the last frame, so the index stays in range however many iterations are run.
        m = (m + 1) % FFT_History::numFrames;
    }
    // A rate counter is divided by the measured time, so this figure can be set beside the FFTW
    // one although the iteration counts differ.
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_HistoryFrames)->Iterations (2000);

static void BM_FftwSameTransforms (benchmark::State& state)
{
    bench::ensureEnvironment();
    constexpr int n = 4096;
    auto* in = fftwf_alloc_real (n);
    // A real transform of n points has n / 2 + 1 complex results, 2049 for 4096.
    auto* out = fftwf_alloc_complex (n / 2 + 1);
    auto* melIn = fftwf_alloc_real (128);
    auto* melOut = fftwf_alloc_real (128);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite the arrays, so the inputs
    // must be filled after both plans are made.
    auto plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
    auto dct = fftwf_plan_r2r_1d (128, melIn, melOut, FFTW_REDFT10, FFTW_MEASURE);
    // A fixed seed gives the same input on every run.
    juce::Random r (1);
    for (int i = 0; i < n; ++i)
        in[i] = r.nextFloat() - 0.5f;
    for (int i = 0; i < 128; ++i)
        melIn[i] = r.nextFloat();
    for (auto _ : state)
    {
        fftwf_execute (plan);
        fftwf_execute (dct);
        benchmark::DoNotOptimize (out[7][0]);
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    fftwf_destroy_plan (plan);
    fftwf_destroy_plan (dct);
    // Memory from fftwf_alloc must be returned with fftwf_free, not with free or delete.
    fftwf_free (in);
    fftwf_free (out);
    fftwf_free (melIn);
    fftwf_free (melOut);
}
BENCHMARK (BM_FftwSameTransforms)->Iterations (20000);

// ---- gate and follower -------------------------------------------------------------------

static void BM_ChanceGate (benchmark::State& state)
{
    bench::ensureEnvironment();
    setSharedTransport (true);
    GaterProcessor g;
    // All sixteen probabilities are set before prepare and before the first timed block.
    for (int s = 0; s < 16; ++s)
        g.getChanceSequence().setProbability (s, 0.5f);
    g.prepare (bench::sampleRate, bench::blockSize);
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { g.process (b, m); });
}
BENCHMARK (BM_ChanceGate)->UseManualTime()->Iterations (20);

static void BM_EnvelopeFollower (benchmark::State& state)
{
    bench::ensureEnvironment();
    // This benchmark does not set the shared transport, so the transport stays as an earlier
    // benchmark left it, or at its default when this one runs alone.
    EnvFollowerProcessor f;
    f.prepare (bench::sampleRate, bench::blockSize);
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { f.process (b, m); });
}
BENCHMARK (BM_EnvelopeFollower)->UseManualTime()->Iterations (20);

} // namespace analysis_bench
