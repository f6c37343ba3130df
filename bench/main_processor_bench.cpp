// The main processor's block with 1, 8 and 32 idle pads, and while its modulators are
// swapped, as a share of a 512-sample block's real-time budget at 48 kHz; saving and loading
// its preset with 8 pads.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"
#include <atomic>
#include <chrono>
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

    /** The top processor with at least the given number of pads, on a stopped transport and
        with no default preset to load. */
    void setUpMain (TavrinProcessor& main, StoppedHead& head, int numPads)
    {
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < numPads)
            main.addPad();
        main.setPlayHead (&head);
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
}

BENCHMARK (BM_MainProcessorPresetSave)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorPresetLoad)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorWithIdlePads)->Arg (1)->Arg (8)->Arg (32)->UseManualTime()->Iterations (20);
BENCHMARK (BM_MainProcessorWhileModulatorsAreSwapped)->UseManualTime()->Iterations (20);

} // namespace main_processor_bench
