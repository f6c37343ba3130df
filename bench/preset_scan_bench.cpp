// Preset libraries of 1,000 and 10,000 generated presets (50 packs, 1 KB states), each size
// in its own data roots: a folder scan into an empty library tree (cold) and into one that
// lists them already (warm), beside a plain walk that reads every file; the top processor's
// upkeep pass; finding one preset's file and its list entry. Libraries of as many samples:
// the index files written and read beside a plain stream write and read of the same trees,
// the samples menu beside a flat menu, and the artist-and-title sort beside a natural sort of
// the titles. Rows over files report "us_per_file", which must not grow with the library.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"
#include "core/Constants.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "presets_library/PresetSearcher.h"
#include "presets_library/ValueTreeSorter.h"
#include "core/FileUtils.h"
#include <chrono>

namespace preset_scan_bench
{

namespace
{
    using Clock = std::chrono::steady_clock;

    /** The data roots of one library size (no processor may exist when they are made or end). */
    struct SizeRoots : bench::ScopedRoots
    {
        explicit SizeRoots (int count) : bench::ScopedRoots ("library " + juce::String (count)) {}
    };

    /** <user presets>/Tavrin of the current roots holding count presets in 50 pack folders,
        made once per size. */
    juce::File presetLibrary (int count)
    {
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

    /** count sample entries of 50 artists, titles in no order. */
    void fillSamples (juce::ValueTree samples, int count)
    {
        samples.removeAllChildren (nullptr);
        for (int i = 0; i < count; ++i)
        {
            const int n = (i * 7919) % count;
            const auto path = "/audio/Artist " + juce::String (n % 50) + "/Take " + juce::String (n) + ".wav";
            samples.appendChild (juce::ValueTree ("Sample")
                                     .setProperty ("title", "Take " + juce::String (n), nullptr)
                                     .setProperty ("filename", "Take " + juce::String (n), nullptr)
                                     .setProperty ("name", "Take " + juce::String (n), nullptr)
                                     .setProperty ("path", path, nullptr)
                                     .setProperty ("source", path, nullptr)
                                     .setProperty ("originalFile", path, nullptr)
                                     .setProperty ("artist", "Artist " + juce::String (n % 50), nullptr)
                                     .setProperty ("length", 4.0 + n % 7, nullptr)
                                     .setProperty ("duration", 4.0 + n % 7, nullptr),
                                 nullptr);
        }
    }

    void pump (const std::function<bool()>& done)
    {
        while (! done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void runScan (TavrinProcessor& main)
    {
        auto& searcher = main.getPresetSearcher();
        const int before = searcher.getNumFolderScans();
        main.refreshPresetList();
        while (searcher.getNumFolderScans() == before || searcher.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    /** Lists this size's presets alone in the processor's library tree (after the reader,
        which replaces the trees), by one scan. Returns that tree. */
    juce::ValueTree listThisSize (TavrinProcessor& main)
    {
        auto& library = main.getSharedData().getLibraryManager();
        pump ([&] { return library.hasFinishedReading(); });
        auto tree = library.getPresetTreeFor ("Tavrin");
        {
            const juce::ScopedLock sl (library.libraryLock);
            tree.removeAllChildren (nullptr);
        }
        runScan (main);
        return tree;
    }

    /** Microseconds per file (or entry) over the timed iterations. */
    void perFile (benchmark::State& state, int files, double seconds)
    {
        state.counters["us_per_file"] = 1e6 * seconds / ((double) files * (double) state.iterations());
        state.SetItemsProcessed (state.iterations() * files);
    }

    double timed (benchmark::State& state, const std::function<void()>& fn)
    {
        const auto start = Clock::now();
        fn();
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (seconds);
        return seconds;
    }

    void BM_PresetFolderScan (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const bool warm = state.range (1) != 0;
        const SizeRoots roots (count);
        presetLibrary (count);
        TavrinProcessor main;
        main.autoLoadDefault = false;
        auto& library = main.getSharedData().getLibraryManager();
        auto tree = listThisSize (main);
        double seconds = 0.0;
        for (auto _ : state)
        {
            if (! warm)
            {
                const juce::ScopedLock sl (library.libraryLock);
                tree.removeAllChildren (nullptr);
            }
            seconds += timed (state, [&] { runScan (main); });
        }
        if (tree.getNumChildren() != count)
            state.SkipWithError ("the scan did not list exactly this size's presets");
        perFile (state, count, seconds);
    }

    /** The reference: the same files walked and parsed, nothing recorded. */
    void BM_PlainWalkAndRead (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const SizeRoots roots (count);
        const auto product = presetLibrary (count);
        double seconds = 0.0;
        for (auto _ : state)
        {
            int parsed = 0;
            seconds += timed (state, [&]
            {
                for (const auto& entry : juce::RangedDirectoryIterator (product, true, "*.fx", juce::File::findFiles))
                    parsed += juce::parseXML (entry.getFile()) != nullptr ? 1 : 0;
            });
            benchmark::DoNotOptimize (parsed);
        }
        perFile (state, count, seconds);
    }

    void BM_LocatePresetFile (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const SizeRoots roots (count);
        presetLibrary (count);
        int i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize (locatePresetFile ("Tavrin", "Preset " + juce::String ((i++ * 7919) % count)));
    }

    /** Lookups of preset n of a listed library of count presets: what = 1 the processor's
        entry by name, 2 the library's item by file path, 3 both. */
    void presetLookups (benchmark::State& state, int what)
    {
        const int count = (int) state.range (0);
        const SizeRoots roots (count);
        const auto product = presetLibrary (count);
        TavrinProcessor main;
        main.autoLoadDefault = false;
        listThisSize (main);
        auto& library = main.getSharedData().getLibraryManager();
        int i = 0;
        for (auto _ : state)
        {
            const int n = (i++ * 7919) % count;
            const juce::ScopedLock sl (main.getPresetLock());
            if ((what & 1) != 0)
                benchmark::DoNotOptimize (main.getPresetNode ("Preset " + juce::String (n)));
            if ((what & 2) != 0)
                benchmark::DoNotOptimize (library.findItemWithPath (
                    product.getChildFile ("Pack " + juce::String (n % 50)).getChildFile ("Preset " + juce::String (n) + ".fx")
                        .getFullPathName()));
        }
    }

    void BM_GetPresetNodeAndFindItemWithPath (benchmark::State& state) { presetLookups (state, 3); }
    void BM_GetPresetNode (benchmark::State& state) { presetLookups (state, 1); }
    void BM_FindItemWithPath (benchmark::State& state) { presetLookups (state, 2); }

    /** The top processor's one upkeep over a listed library (entries without ids completed
        from their files, the tree tidied), from the searcher's start to its end. */
    void BM_LibraryUpkeep (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const SizeRoots roots (count);
        presetLibrary (count);
        double seconds = 0.0;
        for (auto _ : state)
        {
            TavrinProcessor main;
            main.autoLoadDefault = false;
            listThisSize (main);
            auto& searcher = main.getPresetSearcher();
            main.makeTopLevel();
            pump ([&] { return searcher.isThreadRunning() || searcher.isUpkeepDone(); });
            seconds += timed (state, [&] { pump ([&] { return searcher.isUpkeepDone() && ! searcher.isThreadRunning(); }); });
        }
        perFile (state, count, seconds);
    }

    /** The library's index files with count samples: written (copies under the lock, files
        through temporary names), then read by a new library's reader. */
    void BM_SamplesIndexWriteAndRead (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const bool read = state.range (1) != 0;
        const SizeRoots roots (count);
        double seconds = 0.0;
        {
            LibraryManager library;
            pump ([&] { return library.hasFinishedReading(); });
            fillSamples (library.getSamplesTree(), count);
            library.writeIndexFiles();
            for (auto _ : state)
            {
                if (! read)
                    seconds += timed (state, [&] { library.writeIndexFiles(); });
                else
                {
                    std::unique_ptr<LibraryManager> again;
                    seconds += timed (state, [&]
                    {
                        again = std::make_unique<LibraryManager>();
                        pump ([&] { return again->hasFinishedReading(); });
                    });
                    if (again->getSamplesTree().getNumChildren() != count)
                        state.SkipWithError ("the reader lost samples");
                    again.reset(); // its closing write is not timed
                }
            }
        }
        perFile (state, count, seconds);
    }

    /** The reference: the same "Samples" tree written to and read from a plain file stream. */
    void BM_PlainTreeWriteAndRead (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const bool read = state.range (1) != 0;
        juce::ValueTree samples ("Samples");
        fillSamples (samples, count);
        const auto file = bench::ensureEnvironment().getChildFile ("plain-samples-" + juce::String (count));
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            samples.writeToStream (out);
        }
        double seconds = 0.0;
        for (auto _ : state)
            seconds += timed (state, [&]
            {
                if (read)
                {
                    juce::FileInputStream in (file);
                    benchmark::DoNotOptimize (juce::ValueTree::readFromStream (in));
                }
                else
                {
                    file.deleteFile();
                    juce::FileOutputStream out (file);
                    samples.writeToStream (out);
                }
            });
        perFile (state, count, seconds);
    }

    void BM_CreateSamplesMenu (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        const SizeRoots roots (count);
        LibraryManager library;
        pump ([&] { return library.hasFinishedReading() && ! library.isScanRunning(); });
        fillSamples (library.getSamplesTree(), count);
        double seconds = 0.0;
        for (auto _ : state)
            seconds += timed (state, [&] { benchmark::DoNotOptimize (library.createSamplesMenu()); });
        perFile (state, count, seconds);
        library.getSamplesTree().removeAllChildren (nullptr);
    }

    /** The reference: one flat menu of the same titles. */
    void BM_PlainFlatMenu (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        juce::ValueTree samples ("Samples");
        fillSamples (samples, count);
        double seconds = 0.0;
        for (auto _ : state)
            seconds += timed (state, [&]
            {
                juce::PopupMenu menu;
                int id = 100000;
                for (auto child : samples)
                    menu.addItem (id++, child.getProperty ("title").toString());
                benchmark::DoNotOptimize (menu);
            });
        perFile (state, count, seconds);
    }

    /** A sort of count children by artist, then title (stable), from the same shuffled order. */
    void BM_SortByArtistAndTitle (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        juce::ValueTree shuffled ("Samples");
        fillSamples (shuffled, count);
        ValueTreeSorter sorter;
        sorter.setSortProperties ("artist", "title");
        double seconds = 0.0;
        for (auto _ : state)
        {
            auto tree = shuffled.createCopy();
            seconds += timed (state, [&] { tree.sort (sorter, nullptr, true); });
        }
        perFile (state, count, seconds);
    }

    /** The reference: the titles alone, sorted naturally. */
    void BM_PlainNaturalSort (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        juce::ValueTree shuffled ("Samples");
        fillSamples (shuffled, count);
        juce::StringArray titles;
        for (auto child : shuffled)
            titles.add (child.getProperty ("artist").toString() + " " + child.getProperty ("title").toString());
        double seconds = 0.0;
        for (auto _ : state)
        {
            auto copy = titles;
            seconds += timed (state, [&] { copy.sortNatural(); });
        }
        perFile (state, count, seconds);
    }
}

BENCHMARK (BM_PresetFolderScan)->ArgsProduct ({ { 1000, 10000 }, { 0, 1 } })->ArgNames ({ "files", "warm" })
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
BENCHMARK (BM_PlainWalkAndRead)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
BENCHMARK (BM_LocatePresetFile)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GetPresetNodeAndFindItemWithPath)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GetPresetNode)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FindItemWithPath)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LibraryUpkeep)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);
BENCHMARK (BM_SamplesIndexWriteAndRead)->ArgsProduct ({ { 1000, 10000 }, { 0, 1 } })->ArgNames ({ "samples", "read" })
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK (BM_PlainTreeWriteAndRead)->ArgsProduct ({ { 1000, 10000 }, { 0, 1 } })->ArgNames ({ "samples", "read" })
    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK (BM_CreateSamplesMenu)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_PlainFlatMenu)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_SortByArtistAndTitle)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_PlainNaturalSort)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->UseManualTime();

} // namespace preset_scan_bench
