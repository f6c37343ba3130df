// The browser: filing a search answer, the local preset search and the result table's repaint
// (beside a plain JUCE table drawing the same texts).

#include "support/BenchKit.h"
#include "../tests/support/TestProcessors.h"
#include "online/SearchLayout.h"
#include "online/ValueTreeTable.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace browser_bench
{

namespace
{
    juce::ValueTree browserItem (int i)
    {
        juce::ValueTree item ("object");
        item.setProperty ("id", i + 1, nullptr)
            .setProperty ("name", "Preset " + juce::String (i), nullptr)
            .setProperty ("pack", "Pack " + juce::String (i % 25), nullptr)
            .setProperty ("user_name", "user" + juce::String (i % 9), nullptr)
            .setProperty ("producer", i % 7 == 0 ? "Bassman" : "Keyman", nullptr)
            .setProperty ("price", 1.99, nullptr);
        return item;
    }

    juce::ValueTree itemList (int n)
    {
        juce::ValueTree list ("presets");
        for (int i = 0; i < n; ++i)
            list.appendChild (browserItem (i), nullptr);
        return list;
    }

    /** The peer: JUCE's table drawing each cell's text itself. */
    struct PlainTableModel : public juce::TableListBoxModel
    {
        explicit PlainTableModel (juce::ValueTree r) : rows (std::move (r)) {}
        int getNumRows() override { return rows.getNumChildren(); }
        void paintRowBackground (juce::Graphics& g, int row, int, int, bool selected) override
        {
            g.fillAll (selected ? juce::Colours::darkblue : (row % 2 ? juce::Colours::darkgrey : juce::Colours::grey));
        }
        void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool) override
        {
            static const char* keys[] = { "name", "user_name" };
            g.setColour (juce::Colours::white);
            g.setFont (14.0f);
            g.drawText (rows.getChild (row)[keys[columnId - 1]].toString(), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
        }
        juce::ValueTree rows;
    };

    void paintRepeatedly (benchmark::State& state, juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }
}

static void BM_Browser_FileAnswer1000 (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    test::PassThroughProcessor processor;
    SearchLayout layout (&processor);
    juce::ValueTree answer ("response");
    answer.appendChild (itemList (1000), nullptr);

    for (auto _ : state)
    {
        layout.clearResults();
        layout.handleSearchResults (answer);
        benchmark::DoNotOptimize (layout.getTable().getNumRows());
    }
    state.SetItemsProcessed (state.iterations() * 1000);
}
BENCHMARK (BM_Browser_FileAnswer1000)->Unit (benchmark::kMillisecond);

static void BM_Browser_LocalSearch5000 (benchmark::State& state)
{
    bench::ensureEnvironment();
    const auto presets = itemList (5000);
    const juce::ValueTree packs ("packs");
    for (auto _ : state)
    {
        const auto found = SearchLayout::findLocalMatches ("bass", presets, packs, [] { return false; });
        benchmark::DoNotOptimize (found.items.size());
    }
    state.SetItemsProcessed (state.iterations() * 5000);
}
BENCHMARK (BM_Browser_LocalSearch5000)->Unit (benchmark::kMillisecond);

static void BM_Browser_TableRepaint200Rows (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    ValueTreeTable table (itemList (200));
    table.setColumns ({ "name", "user_name" });
    table.setSize (600, 400);
    paintRepeatedly (state, table);
}
BENCHMARK (BM_Browser_TableRepaint200Rows)->Unit (benchmark::kMillisecond);

static void BM_Browser_TableRepaint200Rows_PlainJuceTable (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainTableModel model (itemList (200));
    juce::TableListBox table ({}, &model);
    table.getHeader().addColumn ("name", 1, 120);
    table.getHeader().addColumn ("user", 2, 65);
    table.setHeaderHeight (20);
    table.setSize (600, 400);
    paintRepeatedly (state, table);
}
BENCHMARK (BM_Browser_TableRepaint200Rows_PlainJuceTable)->Unit (benchmark::kMillisecond);

} // namespace browser_bench
