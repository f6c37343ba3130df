// The main processor's block with 1, 8 and 32 idle pads, and while its modulators are
// swapped, with eight modulators while the modulator strip rebuilds, as a share of a 512-sample
// block's real-time budget at 48 kHz; saving and loading its preset with 8 pads; the longest
// block while a 1 MB preset state loads; preset-record merges per second beside a plain
// property copy of the same record.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"
#include "ui/modulation/ModToolbar.h"
#include "ui/widgets/StyleSheet.h"
#include <algorithm>
#include <vector>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace main_processor_bench
{

namespace
{
    struct StoppedHead : juce::AudioPlayHead
    {
        StoppedHead()
        {
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setPpqPosition (0.0);
        }
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    /** The top processor with at least the given number of pads, on a stopped transport, with
        no default preset to load and its settings read. */
    void setUpMain (TavrinProcessor& main, StoppedHead& head, int numPads)
    {
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < numPads)
            main.addPad();
        main.setPlayHead (&head);
        // A new processor's load/save thread first reads its settings; a save refuses meanwhile.
        for (int i = 0; i < 5000 && main.isLoadingOrBusy(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void BM_MainProcessorWithIdlePads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        TavrinProcessor main;
        setUpMain (main, head, (int) state.range (0));
        bench::timeProcessor (state, main, bench::makeNoise (2));
    }

    // Another thread keeps swapping the first modulator's type, as the editor does when a
    // user picks one: the swaps share only the short modulator-list lock with the block.
    void BM_MainProcessorWhileModulatorsAreSwapped (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        TavrinProcessor main;
        setUpMain (main, head, 1);
        std::atomic<bool> stop { false };
        std::thread swapper ([&] {
            for (int round = 0; ! stop.load(); ++round)
            {
                main.setModType (0, round % 2 == 0 ? 5 : 3);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        bench::timeProcessor (state, main, bench::makeNoise (2));
        stop = true;
        swapper.join();
    }

    // Eight modulators run in every block while the message thread keeps rebuilding the
    // modulator strip (one slot is retyped per round, so each rebuild makes a tab): the strip
    // takes the modulator lock per access only, so the block never waits behind building it.
    // Reports the longest block besides the median, as shares of the block's real time.
    void BM_MainProcessorEightModsWhileStripRebuilds (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        StoppedHead head;
        TavrinProcessor main;
        setUpMain (main, head, 1);
        const int types[] = { 1, 2, 3, 4, 5, 1, 4, 1 };
        main.setModType (0, types[0]);
        for (int i = 1; i < 8; ++i)
            main.appendModulator (types[i]);
        main.setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
        main.prepareToPlay (bench::sampleRate, bench::blockSize);

        ModToolbar strip (&main);
        strip.setSize (750, 45);
        strip.rebuildEditors();

        const auto input = bench::makeNoise (2);
        juce::AudioBuffer<float> io (2, bench::blockSize);
        juce::MidiBuffer midi;
        std::vector<double> times;
        int rebuilds = 0;
        for (auto _ : state)
        {
            std::atomic<bool> done { false };
            double total = 0.0;
            std::thread audio ([&] {
                juce::ScopedNoDenormals noDenormals;
                for (int b = 0; b < 100; ++b)
                {
                    io.makeCopyOf (input, true);
                    midi.clear();
                    const auto t0 = std::chrono::steady_clock::now();
                    main.processBlock (io, midi);
                    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
                    times.push_back (seconds);
                    total += seconds;
                }
                done = true;
            });
            while (! done.load())
            {
                main.setModType (7, rebuilds % 2 == 0 ? 4 : 1);
                strip.rebuildEditors();
                ++rebuilds;
            }
            audio.join();
            state.SetIterationTime (total);
        }
        main.releaseResources();
        if (times.empty())
            return;
        const double budget = bench::blockSize / bench::sampleRate;
        std::sort (times.begin(), times.end());
        state.counters["rt"] = times[times.size() / 2] / budget;
        state.counters["rt_p99"] = times[std::min (times.size() - 1, (size_t) ((double) times.size() * 0.99))] / budget;
        state.counters["rt_max"] = times.back() / budget;
        state.counters["rebuilds"] = (double) rebuilds;
    }

    /** Saves the main processor with 8 pads as a preset file, in ms per save. */
    void BM_MainProcessorPresetSave (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        TavrinProcessor main;
        setUpMain (main, head, 8);
        main.getPresetMeta().setProperty ("name", "Bench Save", nullptr);
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const bool saved = main.savePreset();
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (! saved)
                state.SkipWithError ("the preset was not saved");
        }
    }

    /** Loads that preset again until its state is applied (message loop running), in ms. */
    void BM_MainProcessorPresetLoad (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        TavrinProcessor main;
        setUpMain (main, head, 8);
        main.getPresetMeta().setProperty ("name", "Bench Load", nullptr);
        if (! main.savePreset())
            state.SkipWithError ("the preset was not saved");
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            main.loadPreset ("Bench Load", true);
            for (int i = 0; i < 10000 && (main.isApplyPending() || main.isLoadingOrBusy()); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
    }

    /** The main processor with 8 pads and 1 MB of its own state. */
    struct HeavyMain : TavrinProcessor
    {
        void saveExtraState (juce::ValueTree tree) override
        {
            TavrinProcessor::saveExtraState (tree);
            tree.setProperty ("padding", padding, nullptr);
        }
        juce::String padding = juce::String::repeatedString ("0123456789abcdef", 1 << 16);
    };

    // An audio thread renders blocks back to back while the message thread loads the preset;
    // each iteration is one load, its time the longest block seen during it.
    void BM_MainProcessorLongestBlockWhileAMegabyteStateLoads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        HeavyMain main;
        setUpMain (main, head, 8);
        main.prepareToPlay (bench::sampleRate, bench::blockSize);
        main.getPresetMeta().setProperty ("name", "Bench Heavy", nullptr);
        if (! main.savePreset())
            return state.SkipWithError ("the preset was not saved");

        std::atomic<bool> stop { false };
        std::atomic<double> longest { 0.0 }, longestCpu { 0.0 };
        std::thread audio ([&] {
            auto block = bench::makeNoise (2);
            juce::MidiBuffer midi;
            // The thread's own CPU time beside the wall time: on a busy machine the wall time
            // also counts the cores taken by others, the CPU time only the block's own work.
            const auto cpuNow = [] {
                timespec ts {};
                clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
                return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
            };
            while (! stop.load())
            {
                const auto start = std::chrono::steady_clock::now();
                const auto cpuStart = cpuNow();
                main.processBlock (block, midi);
                const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                const double c = cpuNow() - cpuStart;
                if (t > longest.load())
                    longest = t;
                if (c > longestCpu.load())
                    longestCpu = c;
            }
        });
        double worst = 0.0, worstCpu = 0.0;
        for (auto _ : state)
        {
            longest = 0.0;
            longestCpu = 0.0;
            main.loadPreset ("Bench Heavy", true);
            for (int i = 0; i < 10000 && (main.isApplyPending() || main.isLoadingOrBusy()); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            state.SetIterationTime (longest.load());
            worst = std::max (worst, longest.load());
            worstCpu = std::max (worstCpu, longestCpu.load());
        }
        stop = true;
        audio.join();
        const double budget = bench::blockSize / bench::sampleRate;
        state.counters["longest_ms"] = worst * 1000.0;
        state.counters["longest_cpu_ms"] = worstCpu * 1000.0;
        state.counters["budget_ms"] = budget * 1000.0;
        state.counters["rt_max"] = worst / budget;
    }

    juce::ValueTree presetRecord (int index, int version)
    {
        return juce::ValueTree ("preset").setProperty ("name", "Preset " + juce::String (index), nullptr)
                                         .setProperty ("product_name", "Tavrin", nullptr)
                                         .setProperty ("product_version", version, nullptr)
                                         .setProperty ("pack", "Pack " + juce::String (index % 50), nullptr)
                                         .setProperty ("price", index % 3, nullptr)
                                         .setProperty ("tags", "dark,warm", nullptr);
    }

    /** Store records merged into a list of 1,000 known presets, records per second. */
    void BM_SetPresetMetaMerges (benchmark::State& state)
    {
        bench::ensureEnvironment();
        TavrinProcessor main;
        main.autoLoadDefault = false;
        for (int i = 0; i < 1000; ++i)
            main.getPresetNode ("Preset " + juce::String (i)).setProperty ("product_name", "Tavrin", nullptr);
        int n = 0;
        for (auto _ : state)
        {
            main.setPresetMeta (presetRecord (n % 1000, 1 + (n / 1000) % 2));
            ++n;
        }
        state.SetItemsProcessed (n);
    }

    /** The reference: the same records copied into their entries by JUCE's own property copy. */
    void BM_PlainRecordCopy (benchmark::State& state)
    {
        juce::ValueTree list ("presets");
        for (int i = 0; i < 1000; ++i)
            list.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Preset " + juce::String (i), nullptr), nullptr);
        int n = 0;
        for (auto _ : state)
        {
            const auto record = presetRecord (n % 1000, 1 + (n / 1000) % 2);
            list.getChildWithProperty ("name", record.getProperty ("name")).copyPropertiesFrom (record, nullptr);
            ++n;
        }
        state.SetItemsProcessed (n);
    }
}

BENCHMARK (BM_MainProcessorLongestBlockWhileAMegabyteStateLoads)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (BM_SetPresetMetaMerges);
BENCHMARK (BM_PlainRecordCopy);
BENCHMARK (BM_MainProcessorPresetSave)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorPresetLoad)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorWithIdlePads)->Arg (1)->Arg (8)->Arg (32)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorWhileModulatorsAreSwapped)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorEightModsWhileStripRebuilds)->UseManualTime()->Iterations (20);

} // namespace main_processor_bench
