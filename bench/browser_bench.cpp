// The browser: filing a search answer, the local preset search, the result table's repaint
// (beside a plain JUCE table drawing the same texts), and the store columns' repaint (beside two
// plain JUCE lists drawing the same texts) and their switching between two long lists.

#include "support/BenchKit.h"
#include "../tests/support/TestProcessors.h"
#include "online/SearchCols.h"
#include "online/SearchColsPackColumn.h"
#include "online/SearchColsPresetColumn.h"
#include "online/SearchLayout.h"
#include "online/ValueTreeTable.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace browser_bench
{

namespace
{
    // Builds the i-th made-up preset, with nothing random, so each run files the same data. For i
    // = 14 the id is 15, the name "Preset 14", the pack "Pack 14" and the user "user5"; the
    // producer is "Bassman", because 14 divides by 7. Ids start at 1 and are unique within one
    // list.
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

    // Each call builds a fresh tree with ids 1 to n. Two calls with the same n give equal contents
    // but separate nodes, which the list-switching benchmark relies on.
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
            // The column ids given to addColumn index this array less one: id 1 draws "name", id 2
            // "user_name". A further column needs a key here too, or the index runs past the end.
            static const char* keys[] = { "name", "user_name" };
            g.setColour (juce::Colours::white);
            g.setFont (14.0f);
            g.drawText (rows.getChild (row)[keys[columnId - 1]].toString(), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
        }
        juce::ValueTree rows;
    };
}

static void BM_Browser_FileAnswer1000 (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    test::PassThroughProcessor processor;
    SearchLayout layout (&processor);
    juce::ValueTree answer ("response");
    // The answer is built once, outside the loop, so making its 1000 items is not part of the
    // figure.
    answer.appendChild (itemList (1000), nullptr);

    for (auto _ : state)
    {
        // Clearing comes first so that each round files into an empty layout instead of adding to
        // the last round's rows. The clearing itself is timed along with the filing.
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
    // The pack list is left empty, so the search has only the presets to go through.
    const juce::ValueTree packs ("packs");
    for (auto _ : state)
    {
        // Ignoring case, the only generated text that contains "bass" is the producer of every
        // seventh item: i = 0, 7 up to 4998, which is 715 of the 5000.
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
    // The same two properties that PlainTableModel draws, so both tables show the same texts at
    // the same 600 by 400 size.
    table.setColumns ({ "name", "user_name" });
    table.setSize (600, 400);
    bench::paintRepeatedly (state, table);
}
BENCHMARK (BM_Browser_TableRepaint200Rows)->Unit (benchmark::kMillisecond);

static void BM_Browser_TableRepaint200Rows_PlainJuceTable (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainTableModel model (itemList (200));
    // The table keeps a plain pointer to the model, so the model is declared first and destroyed
    // last.
    juce::TableListBox table ({}, &model);
    // The ids 1 and 2 must stay in step with the key array in paintCell; the header texts play no
    // part in the lookup.
    table.getHeader().addColumn ("name", 1, 120);
    table.getHeader().addColumn ("user", 2, 65);
    table.setHeaderHeight (20);
    table.setSize (600, 400);
    bench::paintRepeatedly (state, table);
}
BENCHMARK (BM_Browser_TableRepaint200Rows_PlainJuceTable)->Unit (benchmark::kMillisecond);

namespace
{
    /** The store results: packs "Pack 0" .. with items each, the first holding rows items. */
    juce::ValueTree storeResults (int packs, int rows)
    {
        // The tree is Results > packs > pack > presets > object, the item list hanging directly
        // under its pack.
        juce::ValueTree results ("Results");
        auto packsNode = results.getOrCreateChildWithName ("packs", nullptr);
        for (int p = 0; p < packs; ++p)
        {
            juce::ValueTree pack ("pack");
            pack.setProperty ("name", "Pack " + juce::String (p), nullptr).setProperty ("id", p + 1, nullptr);
            // Only the first pack is long. With 50 packs and 200 rows the tree holds 200 + 49 * 4
            // = 396 items, while the column showing the first pack has 200 rows.
            pack.appendChild (itemList (p == 0 ? rows : 4), nullptr);
            packsNode.appendChild (pack, nullptr);
        }
        return results;
    }

    /** The peer of a column: JUCE's list box drawing each row's text itself. */
    struct PlainListModel : public juce::ListBoxModel
    {
        explicit PlainListModel (juce::StringArray t) : texts (std::move (t)) {}
        int getNumRows() override { return texts.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
        {
            g.fillAll (selected ? juce::Colours::darkblue : juce::Colours::darkgrey);
            g.setColour (juce::Colours::white);
            g.setFont (14.0f);
            g.drawText (texts[row], 4, 0, width - 8, height, juce::Justification::centredLeft, true);
        }
        juce::StringArray texts;
    };
}

static void BM_Browser_StoreColumnsRepaint50Packs200Rows (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    test::PassThroughProcessor processor;
    auto results = storeResults (50, 200);
    SearchCols cols (&processor);
    cols.setSize (600, 500);
    cols.setResults (results);
    cols.rebuildColumns();
    // Checked before any timing: columns left empty would paint quickly and give a figure that
    // means nothing.
    if (cols.getPackColumn().getNumTiles() != 50 || cols.getPresetColumn().getNumRows() != 200)
        return state.SkipWithError ("the columns were not filled");
    bench::paintRepeatedly (state, cols);
}
BENCHMARK (BM_Browser_StoreColumnsRepaint50Packs200Rows)->Unit (benchmark::kMillisecond);

static void BM_Browser_StoreColumnsRepaint50Packs200Rows_PlainJuceLists (benchmark::State& state)
{
    bench::ensureEnvironment();
    juce::StringArray packNames, rowNames;
    // These names repeat the ones storeResults and browserItem make, so the lists draw the same
    // texts as the store columns without building any trees.
    for (int p = 0; p < 50; ++p)
        packNames.add ("Pack " + juce::String (p));
    for (int i = 0; i < 200; ++i)
        rowNames.add ("Preset " + juce::String (i));
    // Both models are declared before the list boxes that point to them, so they outlive the
    // boxes.
    PlainListModel packModel (packNames), rowModel (rowNames);
    juce::Component board;
    juce::ListBox packs ({}, &packModel), rows ({}, &rowModel);
    // A list box paints only the rows in view: at 500 pixels high, about four of the 140-pixel
    // rows and 21 of the 24-pixel ones, however long the lists are.
    packs.setRowHeight (140);
    rows.setRowHeight (24);
    board.addAndMakeVisible (packs);
    board.addAndMakeVisible (rows);
    board.setSize (600, 500);
    // The two lists split the 600-pixel board into equal halves.
    packs.setBounds (0, 0, 300, 500);
    rows.setBounds (300, 0, 300, 500);
    bench::paintRepeatedly (state, board);
}
BENCHMARK (BM_Browser_StoreColumnsRepaint50Packs200Rows_PlainJuceLists)->Unit (benchmark::kMillisecond);

static void BM_Browser_StoreRowsSwitchTwo500ItemLists (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    // Two separate trees of equal length and content, so every switch costs the same in either
    // direction.
    const auto first = itemList (500), second = itemList (500);
    SearchCols::PresetColumn column;
    column.setBounds (0, 0, 300, 500);
    bool flip = false;
    for (auto _ : state)
    {
        // The flag is flipped before it is read, so the first round sets the first list and each
        // later call passes a different tree from the one just set.
        column.setPresets ((flip = ! flip) ? first : second);
        benchmark::DoNotOptimize (column.getNumRows());
    }
    state.SetItemsProcessed (state.iterations() * 500);
}
BENCHMARK (BM_Browser_StoreRowsSwitchTwo500ItemLists)->Unit (benchmark::kMillisecond);

namespace
{
    /** Runs the message loop until everything posted before this call has been delivered. */
    void deliverPosted()
    {
        // The flag is shared with the posted callback, which holds its own reference to it, so it
        // stays valid whichever side finishes first.
        auto delivered = std::make_shared<bool> (false);
        // Posted messages are delivered in order, so once this one has run, those queued before it
        // have run too. Messages that those handlers post in turn come after it and are not waited
        // for.
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        // Must be called on the message thread. The loop has no time limit and ends only when the
        // flag is set.
        while (! *delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
}

/** A later page of n items filed into the pack the store columns show ("All"), until its rows
    are on screen: the cost per item should not grow with n. */
static void BM_Browser_StoreRowsFileAnswerIntoSelectedPack (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    const auto n = (int) state.range (0);
    test::PassThroughProcessor processor;
    SearchLayout layout (&processor);
    layout.setSize (900, 600);
    juce::ValueTree seed ("response"), answer ("response");
    juce::ValueTree first ("presets");
    // The seed item is number n, with id n + 1, while the answer holds ids 1 to n. No id occurs
    // twice, which is why n + 1 rows are expected at the end.
    first.appendChild (browserItem (n), nullptr);
    seed.appendChild (first, nullptr);
    answer.appendChild (itemList (n), nullptr);
    // Fetched once and used in every round, so this relies on the layout keeping the same column
    // object through clearResults.
    auto& rows = layout.getColumns().getPresetColumn();

    for (auto _ : state)
    {
        // Going back to a single shown item is untimed, so each round files the page into the same
        // starting state.
        state.PauseTiming();
        layout.clearResults();
        layout.handleSearchResults (seed);
        deliverPosted();
        if (rows.getNumRows() != 1)
            return state.SkipWithError ("the first page did not show");
        state.ResumeTiming();

        layout.handleSearchResults (answer);
        // Delivery belongs to the timed part: the figure runs until the rows are in the column,
        // not just until the call returns.
        deliverPosted();
        if (rows.getNumRows() != n + 1)
            return state.SkipWithError ("the page's rows did not show");
    }
    // Counting items makes the 1000 and 5000 runs comparable: a steady cost per item gives the
    // same items per second in both.
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_Browser_StoreRowsFileAnswerIntoSelectedPack)->Arg (1000)->Arg (5000)->Unit (benchmark::kMillisecond);

} // namespace browser_bench
