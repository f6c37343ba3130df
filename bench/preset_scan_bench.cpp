// Preset libraries of 1,000 and 10,000 generated presets (50 packs, 1 KB states): a folder
// scan into an empty library tree (cold) and into one that lists them already (warm), beside
// a plain walk that reads every file; finding one preset's file and its list entry. Each
// reports the time per file, which must not grow with the library.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"
#include "core/Constants.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "presets_library/PresetSearcher.h"
#include <chrono>

namespace preset_scan_bench
{

namespace
{
    using Clock = std::chrono::steady_clock;

    /** <user presets>/Tavrin holding count presets in 50 pack folders, made once per count. */
    juce::File presetLibrary (int count)
    {
        bench::ensureEnvironment();
        const auto product = userPresetsFolder.getChildFile ("Tavrin");
        const auto marker = product.getChildFile ("count.txt");
        if (marker.loadFileAsString().getIntValue() == count)
            return product;
        product.deleteRecursively();
        juce::MemoryBlock state (512, true);
        for (size_t i = 0; i < state.getSize(); ++i)
            state[i] = (char) (i * 7);
        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree meta ("meta");
            meta.setProperty ("name", "Preset " + juce::String (i), nullptr).setProperty ("product_name", "Tavrin", nullptr)
                .setProperty ("pack", "Pack " + juce::String (i % 50), nullptr);
            const auto file = product.getChildFile ("Pack " + juce::String (i % 50)).getChildFile ("Preset " + juce::String (i) + ".fx");
            file.getParentDirectory().createDirectory();
            writePresetFile (file, makePresetFileTree (meta, state));
        }
        marker.replaceWithText (juce::String (count));
        return product;
    }

    void runScan (TavrinProcessor& main)
    {
        auto& searcher = main.getPresetSearcher();
        const int before = searcher.getNumFolderScans();
        main.refreshPresetList();
        while (searcher.getNumFolderScans() == before || searcher.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void perFile (benchmark::State& state, int files)
    {
        state.counters["us_per_file"] = benchmark::Counter (1e6 * (double) files * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetItemsProcessed (state.iterations() * files);
    }

    void BM_PresetFolderScan (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const bool warm = state.range (1) != 0;
        presetLibrary (count);
        TavrinProcessor main;
        main.autoLoadDefault = false;
        auto tree = main.getSharedData().getLibraryManager().getPresetTreeFor ("Tavrin");
        runScan (main);
        for (auto _ : state)
        {
            if (! warm)
            {
                const juce::ScopedLock sl (main.getSharedData().getLibraryManager().libraryLock);
                tree.removeAllChildren (nullptr);
            }
            const auto start = Clock::now();
            runScan (main);
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        }
        if (tree.getNumChildren() != count)
            state.SkipWithError ("the scan did not list every preset");
        perFile (state, count);
    }

    /** The reference: the same files walked and parsed, nothing recorded. */
    void BM_PlainWalkAndRead (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const auto product = presetLibrary (count);
        for (auto _ : state)
        {
            const auto start = Clock::now();
            int parsed = 0;
            for (const auto& entry : juce::RangedDirectoryIterator (product, true, "*.fx", juce::File::findFiles))
                parsed += juce::parseXML (entry.getFile()) != nullptr ? 1 : 0;
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
            benchmark::DoNotOptimize (parsed);
        }
        perFile (state, count);
    }

    void BM_LocatePresetFile (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        presetLibrary (count);
        int i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize (locatePresetFile ("Tavrin", "Preset " + juce::String ((i++ * 7919) % count)));
    }

    void BM_GetPresetNodeAndFindItemWithPath (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const auto product = presetLibrary (count);
        TavrinProcessor main;
        main.autoLoadDefault = false;
        runScan (main);
        auto& library = main.getSharedData().getLibraryManager();
        int i = 0;
        for (auto _ : state)
        {
            const int n = (i++ * 7919) % count;
            const juce::ScopedLock sl (main.getPresetLock());
            benchmark::DoNotOptimize (main.getPresetNode ("Preset " + juce::String (n)));
            benchmark::DoNotOptimize (library.findItemWithPath (
                product.getChildFile ("Pack " + juce::String (n % 50)).getChildFile ("Preset " + juce::String (n) + ".fx")
                    .getFullPathName()));
        }
    }
}

BENCHMARK (BM_PresetFolderScan)->ArgsProduct ({ { 1000, 10000 }, { 0, 1 } })->ArgNames ({ "files", "warm" })
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
BENCHMARK (BM_PlainWalkAndRead)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
BENCHMARK (BM_LocatePresetFile)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GetPresetNodeAndFindItemWithPath)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);

} // namespace preset_scan_bench
