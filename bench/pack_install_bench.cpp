// Installing a pack archive of 500 preset entries (1 KB each, compressed at level 9) into an
// empty data folder: the checked install (every entry's path tested, each file written beside
// and renamed) beside JUCE's own unchecked extraction of the same archive.

#include "support/BenchKit.h"
#include "core/PackArchive.h"
#include <chrono>

namespace pack_install_bench
{

namespace
{
    using Clock = std::chrono::steady_clock;

    /** A 500-entry archive "Presets/Tavrin/Bench/Preset <i>.fx" in a folder of its own. */
    struct BenchArchive
    {
        // The members below are initialised before this body runs, so folder and archive already
        // hold their paths here.
        BenchArchive()
        {
            folder.createDirectory();
            const auto sources = folder.getChildFile ("sources");
            sources.createDirectory();
            juce::ZipFile::Builder builder;
            // The fixed seed gives the same entry contents on every run, so timings always refer
            // to the same archive.
            juce::Random random (7);
            for (int i = 0; i < entries; ++i)
            {
                juce::String text ("<?xml version=\"1.0\"?>\n<Preset name=\"Preset " + juce::String (i) + "\" state=\"");
                // Each byte becomes two hex digits and a space, so 330 bytes give 990 characters;
                // the header and tail bring an entry to about 1 KB.
                for (int b = 0; b < 330; ++b)
                    text << juce::String::toHexString (random.nextInt (256)).paddedLeft ('0', 2) << ' ';
                text << "\"/>\n";
                const auto source = sources.getChildFile (juce::String (i) + ".fx");
                source.replaceWithText (text);
                // The builder only notes the file here and reads it in writeToStream, so the
                // sources must stay on disk until then.
                builder.addFile (source, 9, "Presets/Tavrin/Bench/Preset " + juce::String (i) + ".fx");
            }
            juce::FileOutputStream out (archive);
            out.truncate();
            builder.writeToStream (out, nullptr);
        }
        ~BenchArchive() { folder.deleteRecursively(); }

        static constexpr int entries = 500;
        // Must stay declared before archive, whose initialiser uses it. Picking an unused name
        // also means the destructor deletes only what this object made.
        const juce::File folder = bench::ensureEnvironment().getNonexistentChildFile ("pack_install", {}, false);
        const juce::File archive = folder.getChildFile ("Bench.zip");
    };

    BenchArchive& benchArchive()
    {
        // Built on the first call, outside any timed span, then shared by both benchmarks and
        // deleted at program exit.
        static BenchArchive made;
        return made;
    }

    template <typename Install>
    void timeInstalls (benchmark::State& state, Install&& install)
    {
        auto& made = benchArchive();
        int run = 0;
        for (auto _ : state)
        {
            // Each iteration installs into a new, empty root, so no install finds files left by
            // the one before.
            const auto root = made.folder.getChildFile ("root" + juce::String (run++));
            root.createDirectory();
            const auto start = Clock::now();
            const bool ok = install (made.archive, root);
            // Only the install call lies between the clock readings; making and deleting the root
            // is left out.
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
            // The loop is not left on failure, so the root is still deleted below.
            if (! ok)
                state.SkipWithError ("install failed");
            root.deleteRecursively();
        }
        state.counters["entries"] = BenchArchive::entries;
    }
}

static void BM_PackArchiveInstall (benchmark::State& state)
{
    timeInstalls (state, [] (const juce::File& archive, const juce::File& root)
    {
        const auto result = installPackArchive (archive, root);
        // Completion alone is not enough: the count must also be 500.
        return result.complete && result.installed == BenchArchive::entries;
    });
}

static void BM_JuceUncheckedExtract (benchmark::State& state)
{
    timeInstalls (state, [] (const juce::File& archive, const juce::File& root)
    {
        juce::ZipFile zip (archive);
        // The flag lets existing files be overwritten.
        return zip.uncompressTo (root, true).wasOk();
    });
}

BENCHMARK (BM_PackArchiveInstall)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
BENCHMARK (BM_JuceUncheckedExtract)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);

} // namespace pack_install_bench
