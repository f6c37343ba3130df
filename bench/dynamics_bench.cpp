// Dynamics and equalisers: the compressor beside LSP's and JUCE's, the multiband compressor
// beside LSP's, the graphic equaliser beside LSP's 32-band one, the four-band equaliser
// beside Calf's four-band crossover, and how far each equaliser's measured magnitude lies
// from its design.

#include "support/BenchKit.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>

namespace dynamics_bench
{

namespace
{
    /** The shared rate and transport our effects take their time constants from. */
    MySharedData& prepareShared()
    {
        // The environment comes first, because the static below creates the shared object on the
        // first call.
        bench::ensureEnvironment();
        // The static pointer keeps one shared object alive between benchmarks, so the reference
        // returned stays valid and every processor meets the same instance. Rate and block size
        // are written again on each call, undoing whatever an earlier benchmark left there.
        static juce::SharedResourcePointer<MySharedData> shared;
        shared->sampleRate = bench::sampleRate;
        shared->blockSize = bench::blockSize;
        return *shared;
    }

    /** Times one of our processors through its whole block path. */
    void timeOurs (benchmark::State& state, InternalPlugin& p)
    {
        // The play head is the shared object's own, so it outlives the processor that is given it.
        auto& shared = prepareShared();
        p.setPlayHead (&shared.playHead);
        bench::timeProcessor (state, p, bench::makeNoise (2));
    }

    // The ratio here is the share of the overshoot that is removed, not the usual n:1 figure: n:1
    // becomes 1 - 1/n, so 4:1 is 0.75 and 2:1 would be 0.5. The knee is zeroed for every caller,
    // so the runs differ only in what they set themselves.
    void setCompressor (CompressorProcessor& c, float thresholdDb, float ratio, float attackMs, float releaseMs)
    {
        using CP = CompressorProcessor;
        c.getParamAt (CP::thresholdIndex)->setRealValue (thresholdDb);
        c.getParamAt (CP::ratioIndex)->setRealValue (ratio);
        c.getParamAt (CP::attackIndex)->setRealValue (attackMs);
        c.getParamAt (CP::releaseIndex)->setRealValue (releaseMs);
        c.getParamAt (CP::kneeIndex)->setRealValue (0.0f);
    }

    /** Largest and mean distance, in dB, between the measured sine gain and the designed
        magnitude at log-spaced frequencies. */
    template <typename Eq>
    void magnitudeError (benchmark::State& state, Eq& eq)
    {
        // Runs before prepareToPlay so that the shared rate is already the one the equaliser is
        // about to be prepared with.
        prepareShared();
        eq.prepareToPlay (bench::sampleRate, bench::blockSize);
        double worst = 0.0, sum = 0.0;
        int count = 0;
        for (auto _ : state)
        {
            // Reset in each pass, so the counters describe the last pass alone and do not grow
            // with the iteration count.
            worst = sum = 0.0;
            count = 0;
            // Each step is 1.35 times the one before, giving 22 tones from 30 Hz to about 16.4
            // kHz; the next would be about 22.1 kHz, past the limit.
            for (double f = 30.0; f < 19000.0; f *= 1.35)
            {
                juce::AudioBuffer<float> b (2, bench::blockSize);
                juce::MidiBuffer midi;
                double in2 = 0.0, out2 = 0.0;
                // The equaliser is not reset between tones. The 24000 settling samples, half a
                // second at 48 kHz, let the previous tone and the onset of the new one die away.
                const int settle = 24000, measure = 9600;
                for (int start = 0; start < settle + measure; start += bench::blockSize)
                {
                    for (int i = 0; i < bench::blockSize; ++i)
                    {
                        // The phase comes from start + i, so the sine runs on unbroken across
                        // blocks. Counting from i alone would restart it at every block and add
                        // clicks at other frequencies.
                        const float x = 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * f * (start + i) / bench::sampleRate);
                        b.setSample (0, i, x);
                        b.setSample (1, i, x);
                        if (start + i >= settle)
                            in2 += (double) x * x;
                    }
                    // Processes in place: the input samples in b are overwritten here, so their
                    // energy has to be summed while they are written.
                    eq.process (b, midi);
                    if (start >= settle)
                        for (int i = 0; i < bench::blockSize; ++i)
                            out2 += (double) b.getSample (0, i) * b.getSample (0, i);
                }
                // A ratio of energies takes 10 log10, while the design is an amplitude and takes
                // 20 log10, so both are gains in dB. An output of half the amplitude has a quarter
                // of the energy, and both forms give -6.02 dB.
                const double measured = 10.0 * std::log10 (out2 / in2);
                const double designed = 20.0 * std::log10 (std::abs (eq.getDesignedResponse (f)));
                const double e = std::abs (measured - designed);
                worst = juce::jmax (worst, e);
                sum += e;
                ++count;
            }
        }
        state.counters["max_err_db"] = worst;
        state.counters["mean_err_db"] = count > 0 ? sum / count : 0.0;
    }
}

// ---- compressor ------------------------------------------------------------------------

static void BM_Compressor_Ours (benchmark::State& state)
{
    // Called before the processor is made, so it is built with the shared rate and block size
    // already set. The second call inside timeOurs only writes the same values again.
    prepareShared();
    CompressorProcessor c;
    setCompressor (c, -20.0f, 0.75f, 10.0f, 100.0f); // 4:1 removes three quarters of the overshoot
    timeOurs (state, c);
}
// With manual time the figure is what the timing helper reports for each iteration, not the length
// of the whole loop. The fixed count of 20 keeps the library from searching for one of its own.
BENCHMARK (BM_Compressor_Ours)->UseManualTime()->Iterations (20);

static void BM_Compressor_OursDetectorEqOff (benchmark::State& state)
{
    prepareShared();
    CompressorProcessor c;
    setCompressor (c, -20.0f, 0.75f, 10.0f, 100.0f);
    // Everything else matches BM_Compressor_Ours, so the difference between the two figures is the
    // cost of the detector's equaliser.
    c.getParamAt (CompressorProcessor::enableEqIndex)->setRealValue (0.0f);
    timeOurs (state, c);
}
BENCHMARK (BM_Compressor_OursDetectorEqOff)->UseManualTime()->Iterations (20);

static void BM_Compressor_OursShapedDetectorEq (benchmark::State& state)
{
    // Four detector bands that all filter (the default ones are flat and pass unchanged).
    prepareShared();
    CompressorProcessor c;
    setCompressor (c, -20.0f, 0.75f, 10.0f, 100.0f);
    const float gainsDb[] = { 6.0f, -3.0f, 4.0f, -6.0f };
    for (int b = 0; b < 4; ++b)
        c.detectorEq.getGainParam (b)->setRealValue (gainsDb[b]);
    timeOurs (state, c);
}
BENCHMARK (BM_Compressor_OursShapedDetectorEq)->UseManualTime()->Iterations (20);

static void BM_Compressor_JuceDsp (benchmark::State& state)
{
    prepareShared();
    juce::dsp::Compressor<float> c;
    // The same setting as ours in JUCE's terms: the ratio is written as 4 for 4:1, where
    // setCompressor takes 0.75.
    c.setThreshold (-20.0f);
    c.setRatio (4.0f);
    c.setAttack (10.0f);
    c.setRelease (100.0f);
    // The spec's two channels must match the two-channel noise passed below.
    c.prepare ({ bench::sampleRate, (juce::uint32) bench::blockSize, 2 });
    bench::timeBlocks (state, bench::makeNoise (2), [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer&) {
        // The block only refers to the buffer's channels, and the replacing context writes the
        // result back into them, so no copy is timed.
        juce::dsp::AudioBlock<float> block (io);
        c.process (juce::dsp::ProcessContextReplacing<float> (block));
    });
}
BENCHMARK (BM_Compressor_JuceDsp)->UseManualTime()->Iterations (20);

static void BM_Compressor_LspStereo (benchmark::State& state)
{
    // This threshold is a linear gain, not dB: 10^(-20 / 20) = 0.1, the -20 dB the other
    // compressors use.
    bench::runLv2Peer (state, "http://lsp-plug.in/plugins/lv2/compressor_stereo",
                       { { "al", "0.1" }, { "cr", "4" }, { "at", "10" }, { "rt", "100" } });
}
BENCHMARK (BM_Compressor_LspStereo)->UseManualTime()->Iterations (20);

// ---- multiband compressor --------------------------------------------------------------

static void BM_MultibandCompressor_Ours (benchmark::State& state)
{
    prepareShared();
    MBandCompressorProcessor mb;
    // All three bands get the settings of the single compressor, so this figure can be read
    // against BM_Compressor_Ours.
    for (auto* c : { &mb.loBand, &mb.midBand, &mb.hiBand })
        setCompressor (*c, -20.0f, 0.75f, 10.0f, 100.0f);
    timeOurs (state, mb);
}
BENCHMARK (BM_MultibandCompressor_Ours)->UseManualTime()->Iterations (20);

static void BM_MultibandCompressor_LspStereo (benchmark::State& state)
{
    // Two enabled splits, at 200 and 8000 Hz, make three bands. The loop below turns splits 3 to 7
    // off explicitly, so the band count does not depend on the plug-in's defaults.
    bench::PeerSettings s { { "cbe_1", "1" }, { "sf_1", "200" }, { "cbe_2", "1" }, { "sf_2", "8000" } };
    for (int k = 3; k <= 7; ++k)
        s["cbe_" + juce::String (k)] = "0";
    // Bands count from 0 while splits count from 1, so bands 0 to 2 are the three that the two
    // splits leave.
    for (int b = 0; b < 3; ++b)
    {
        const juce::String n (b);
        s["al_" + n] = "0.1";
        s["cr_" + n] = "4";
        s["at_" + n] = "10";
        s["rt_" + n] = "100";
    }
    bench::runLv2Peer (state, "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo", s);
}
BENCHMARK (BM_MultibandCompressor_LspStereo)->UseManualTime()->Iterations (20);

// ---- graphic equaliser -----------------------------------------------------------------

static void BM_GraphicEq_Ours (benchmark::State& state)
{
    prepareShared();
    GraphicEQProcessor eq;
    // Only two bands move, one up and one down; the peer run changes its ports with the same
    // numbers, 10 and 20.
    eq.getBandParam (10)->setRealValue (6.0f);
    eq.getBandParam (20)->setRealValue (-6.0f);
    timeOurs (state, eq);
}
BENCHMARK (BM_GraphicEq_Ours)->UseManualTime()->Iterations (20);

static void BM_GraphicEq_LspX32Stereo (benchmark::State& state)
{
    // Linear gains again: 2 is +6.02 dB and 0.5 is -6.02 dB, matching our +6 and -6 dB closely.
    bench::runLv2Peer (state, "http://lsp-plug.in/plugins/lv2/graph_equalizer_x32_stereo",
                       { { "g_10", "2" }, { "g_20", "0.5" } });
}
BENCHMARK (BM_GraphicEq_LspX32Stereo)->UseManualTime()->Iterations (20);

// Bands at 0 dB cost nothing: the worst case moves every band.
static void BM_GraphicEq_Ours_AllBands (benchmark::State& state)
{
    prepareShared();
    GraphicEQProcessor eq;
    // Neighbouring bands pull in opposite directions, +3 dB on even and -3 dB on odd ones, so none
    // is left at 0 dB.
    for (int b = 0; b < GraphicEQProcessor::numBands; ++b)
        eq.getBandParam (b)->setRealValue (b % 2 == 0 ? 3.0f : -3.0f);
    timeOurs (state, eq);
}
BENCHMARK (BM_GraphicEq_Ours_AllBands)->UseManualTime()->Iterations (20);

static void BM_GraphicEq_LspX32Stereo_AllBands (benchmark::State& state)
{
    bench::PeerSettings ports;
    // The same alternation as linear gains: 10^(3 / 20) is about 1.4125 and 10^(-3 / 20) about
    // 0.7079.
    for (int b = 0; b < 32; ++b)
        ports["g_" + juce::String (b)] = b % 2 == 0 ? "1.4125" : "0.7079";
    bench::runLv2Peer (state, "http://lsp-plug.in/plugins/lv2/graph_equalizer_x32_stereo", ports);
}
BENCHMARK (BM_GraphicEq_LspX32Stereo_AllBands)->UseManualTime()->Iterations (20);

// ---- four-band equaliser ---------------------------------------------------------------

static void BM_FourBandEq_Ours (benchmark::State& state)
{
    prepareShared();
    MultiBandEQProcessor eq;
    eq.getBandGainParam (1)->setRealValue (-6.0f);
    timeOurs (state, eq);
}
BENCHMARK (BM_FourBandEq_Ours)->UseManualTime()->Iterations (20);

static void BM_FourBandEq_CalfXOver4Band (benchmark::State& state)
{
    // A level of 0.5 is -6.02 dB, the counterpart of the -6 dB set on one band of ours.
    bench::runLv2Peer (state, "http://calf.sourceforge.net/plugins/XOver4Band",
                       { { "freq0", "96.3" }, { "freq1", "723.58" }, { "freq2", "16340" }, { "level2", "0.5" } });
}
BENCHMARK (BM_FourBandEq_CalfXOver4Band)->UseManualTime()->Iterations (20);

// ---- magnitude against design ----------------------------------------------------------

static void BM_FourBandEq_MagnitudeErrorDb (benchmark::State& state)
{
    MultiBandEQProcessor eq;
    eq.getBandGainParam (1)->setRealValue (-6.0f);
    // A deep cut beside a milder one, so the check covers steep changes between bands and not only
    // a nearly flat curve.
    eq.getBandGainParam (3)->setRealValue (-20.0f);
    magnitudeError (state, eq);
}
// One pass is enough because the tones are computed, not random. The result is in the two error
// counters; the time shown is only how long the sweep took.
BENCHMARK (BM_FourBandEq_MagnitudeErrorDb)->Iterations (1)->Unit (benchmark::kMillisecond);

static void BM_GraphicEq_MagnitudeErrorDb (benchmark::State& state)
{
    GraphicEQProcessor eq;
    // Every third band moves and the two between stay flat. Since b steps by 3 its parity
    // alternates: band 0 gets +6 dB, band 3 gets -9, band 6 gets +6 and so on.
    for (int b = 0; b < GraphicEQProcessor::numBands; b += 3)
        eq.getBandParam (b)->setRealValue (b % 2 == 0 ? 6.0f : -9.0f);
    magnitudeError (state, eq);
}
BENCHMARK (BM_GraphicEq_MagnitudeErrorDb)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace dynamics_bench
