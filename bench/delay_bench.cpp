// The delay beside two open LV2 delays at the same time and feedback, with the echo timing
// and decay each one gives; the stutter and the glitch effect alone (no open plug-in does
// their job). Every figure is a 512-sample block at 48 kHz as a share of real time.

#include "support/BenchKit.h"
#include "effects/time_colour/DelayProcessor.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "effects/time_colour/StutterProcessor.h"
#include <cmath>

namespace delay_bench
{

namespace
{
    constexpr double bpm = 120.0;
    constexpr int echoSamples = 12000; // 1/8 bar at 120 bpm in 4/4: 250 ms
    constexpr double feedback = 0.5;
    constexpr int repeatsMeasured = 4;

    /** Keeps the shared state, with its rate and play head, alive across the benchmarks. */
    MySharedData& sharedState()
    {
        // Never released: at static-destruction time JUCE may already be shut down.
        static auto* holder = new juce::SharedResourcePointer<MySharedData>();
        return **holder;
    }

    void setSharedTransport (bool playing)
    {
        auto& shared = sharedState();
        shared.sampleRate = bench::sampleRate;
        auto info = bench::transportInfo (bpm, playing);
        info.setPpqPosition (0.0);
        shared.playHead.setPosition (info);
    }

    /** Echo timing error (largest, samples) and decay error per repeat (largest, dB) of an
        impulse through a processor already prepared at 48 kHz / 512. */
    struct EchoReport
    {
        double timingError = 0.0;
        double decayError = 0.0;
        bool found = false;
    };

    EchoReport measureEchoes (juce::AudioProcessor& p)
    {
        const int channels = juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        const int total = echoSamples * (repeatsMeasured + 1) + 2000;
        std::vector<float> out;
        juce::MidiBuffer midi;
        // Silence first, 1.5 s of blocks 1 ms apart: some peers take their port values only
        // after a few blocks, and some build their delay lines on the host's worker thread.
        for (int k = 0; k < 1500; ++k)
        {
            juce::AudioBuffer<float> b (channels, bench::blockSize);
            b.clear();
            p.processBlock (b, midi);
            juce::Thread::sleep (1);
        }
        for (int start = 0; start < total; start += bench::blockSize)
        {
            juce::AudioBuffer<float> b (channels, bench::blockSize);
            b.clear();
            if (start == 0)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, 0, 1.0f);
            p.processBlock (b, midi);
            for (int i = 0; i < bench::blockSize; ++i)
                out.push_back (0.5f * (b.getSample (0, i) + b.getSample (1, i)));
        }

        EchoReport r;
        std::vector<double> levels;
        for (int k = 1; k <= repeatsMeasured; ++k)
        {
            const int expected = k * echoSamples;
            int best = expected;
            for (int i = expected - 1500; i < expected + 1500; ++i)
                if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) best]))
                    best = i;
            // The echo's energy over a short window, so filtered echoes compare alike.
            double e = 0.0;
            for (int i = best - 200; i < best + 200; ++i)
                e += (double) out[(size_t) i] * out[(size_t) i];
            if (e <= 0.0)
                return r;
            levels.push_back (10.0 * std::log10 (e));
            r.timingError = juce::jmax (r.timingError, (double) std::abs (best - expected));
        }
        const double expectedStep = 20.0 * std::log10 (feedback);
        for (size_t k = 1; k < levels.size(); ++k)
            r.decayError = juce::jmax (r.decayError, std::abs ((levels[k] - levels[k - 1]) - expectedStep));
        r.found = true;
        return r;
    }

    void addEchoCounters (benchmark::State& state, const EchoReport& r)
    {
        state.counters["echo_err_samples"] = r.found ? r.timingError : -1.0;
        state.counters["decay_err_db"] = r.found ? r.decayError : -1.0;
    }

    std::unique_ptr<DelayProcessor> makeDelay (bool filters)
    {
        setSharedTransport (true);
        auto d = std::make_unique<DelayProcessor>();
        d->modAccumulate = true;
        d->setPlayHead (&sharedState().playHead);
        d->getDryParam()->setRealValue (-80.0f);
        for (int i = 0; i < 2; ++i)
        {
            auto& t = d->getTap (i);
            t.time->setRealValue (0.125f);
            t.offset->setRealValue (0.0f);
            t.feedback->setRealValue ((float) feedback * 100.0f);
            t.gain->setRealValue (0.0f);
            t.filter.getEnabledParam()->setRealValue (filters ? 1.0f : 0.0f);
        }
        return d;
    }

    void BM_DelayOurs (benchmark::State& state, bool filters)
    {
        bench::ensureEnvironment();
        auto measured = makeDelay (false);
        measured->prepareToPlay (bench::sampleRate, bench::blockSize);
        const auto report = measureEchoes (*measured);

        auto d = makeDelay (filters);
        bench::timeProcessor (state, *d, bench::makeNoise (2));
        addEchoCounters (state, report);
    }

    const bench::PeerSettings calfSettings {
        { "timing", "ms" }, { "ms", "250" }, { "subdiv", "4" }, { "time_l", "4" }, { "time_r", "4" },
        { "feedback", "0.5" }, { "amount", "1" }, { "dry", "0" }, { "mix_mode", "Stereo" }, { "medium", "Plain" },
        { "width", "1" }, { "fragmentation", "Repeating" } };

    // The line time is set as a plain addition in seconds: the bar-fraction terms would put
    // the line beyond the measured window and leave the wet output silent.
    const bench::PeerSettings lspSettings {
        { "dry_on", "0" }, { "wet_on", "1" }, { "wet", "1" }, { "mono", "0" }, { "fb", "1" }, { "fbg", "1" },
        { "tempo0", "120" }, { "sync0", "0" }, { "on0", "1" }, { "tref0", "None" }, { "frac0", "0" }, { "den0", "8" },
        { "dadd0", "0.25" }, { "pl0", "-100" }, { "pr0", "100" }, { "dg0", "1" },
        { "fbe0", "1" }, { "fbg0", "0.5" }, { "fbtr0", "0" }, { "fbf0", "1" }, { "fbd0", "8" }, { "fbadd0", "0" } };

    void BM_DelayPeer (benchmark::State& state, const char* uri, const bench::PeerSettings* settings)
    {
        bench::ensureEnvironment();
        juce::String error;
        EchoReport report;
        if (auto probe = bench::loadLv2Peer (uri, *settings, error))
            report = measureEchoes (*probe);
        bench::runLv2Peer (state, uri, *settings);
        addEchoCounters (state, report);
    }

    void BM_Stutter (benchmark::State& state)
    {
        bench::ensureEnvironment();
        setSharedTransport (true);
        StutterProcessor s;
        s.setPlayHead (&sharedState().playHead);
        s.getGrainLengthParam()->setRealValue (1.0f / 16.0f);
        s.getGrainFreqParam()->setRealValue (7.0f);   // a fifth up: the filtered read
        s.getGrainMoveParam()->setRealValue (1.0f);   // a new grain every repeat
        s.getFadeLengthParam()->setValueNotifyingHost (0.2f);
        s.setDynamicsEnabled (true);
        bench::timeProcessor (state, s, bench::makeNoise (2));
    }

    void BM_Glitch (benchmark::State& state)
    {
        bench::ensureEnvironment();
        setSharedTransport (true);
        GlitchProcessor g;
        g.setRandomSeed (3);
        g.getChances().setSeed (4);
        for (int i = 0; i < 16; ++i)
            g.getChances().setProbability (i, 1.0f); // a glitch on every sixteenth
        g.getLengthParam()->setRealValue (1.0f / 16.0f);
        g.getPitchChanceParam()->setRealValue (50.0f);
        g.getPitchShiftParam()->setRealValue (12.0f);
        g.getReverseParam()->setRealValue (50.0f);
        g.modAccumulate = true;
        g.setPlayHead (&sharedState().playHead);
        bench::timeProcessor (state, g, bench::makeNoise (2));
    }
}

BENCHMARK_CAPTURE (BM_DelayOurs, filters_on, true)->UseManualTime();
BENCHMARK_CAPTURE (BM_DelayOurs, filters_off, false)->UseManualTime();
BENCHMARK_CAPTURE (BM_DelayPeer, calf_vintage_delay, "http://calf.sourceforge.net/plugins/VintageDelay", &calfSettings)
    ->UseManualTime();
BENCHMARK_CAPTURE (BM_DelayPeer, lsp_artistic_delay_stereo, "http://lsp-plug.in/plugins/lv2/art_delay_stereo", &lspSettings)
    ->UseManualTime();
BENCHMARK (BM_Stutter)->UseManualTime();
BENCHMARK (BM_Glitch)->UseManualTime();

} // namespace delay_bench
