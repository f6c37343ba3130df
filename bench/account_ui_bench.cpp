// The account and browser views: the preset browser window's repaint with 200 results (beside a
// plain JUCE window of a table, a text panel and a button), and the properties box with 40 tags
// (beside a plain JUCE panel drawing the same labels).

#include "support/BenchKit.h"
#include "../tests/support/TestProcessors.h"
#include "online/PresetBrowserLayout.h"
#include "online/PropertiesBox.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace account_ui_bench
{

namespace
{
    // Item i gets id i + 1, so ids start at 1 while the names count from 0. Item 10 becomes id 11,
    // "Preset 10" in "Pack 10" by Bassman; item 12 starts again at "Pack 0".
    juce::ValueTree resultItem (int i)
    {
        juce::ValueTree item ("object");
        item.setProperty ("id", i + 1, nullptr)
            .setProperty ("name", "Preset " + juce::String (i), nullptr)
            .setProperty ("pack", "Pack " + juce::String (i % 12), nullptr)
            .setProperty ("producer", i % 5 == 0 ? "Bassman" : "Keyman", nullptr)
            .setProperty ("tags", "warm pad \"slow attack\"", nullptr);
        return item;
    }

    // Every fourth tag holds spaces and is therefore quoted, which gives ten quoted and thirty
    // plain tags: "deep tag 0" tag1 tag2 tag3 "deep tag 4" and so on. Without the quotes the join
    // by spaces would turn each deep tag into three.
    juce::String fortyTags()
    {
        juce::StringArray tags;
        for (int i = 0; i < 40; ++i)
            tags.add (i % 4 == 0 ? "\"deep tag " + juce::String (i) + "\"" : "tag" + juce::String (i));
        return tags.joinIntoString (" ");
    }

    // The name and the comments are repeated word for word in PlainTagPanel::paint. Change both
    // together, or the two sides no longer draw the same text.
    juce::ValueTree taggedPreset()
    {
        juce::ValueTree item ("object");
        item.setProperty ("name", "Forty Tags", nullptr)
            .setProperty ("tags", fortyTags(), nullptr)
            .setProperty ("comments", "A preset with many tags, drawn in rows.", nullptr);
        return item;
    }

    /** The peer of the properties box: plain JUCE drawing of a title, the tags as filled
        labels laid out by Font::getStringWidth, and the comments. */
    struct PlainTagPanel : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            g.setColour (juce::Colours::white);
            const juce::Font font (22.0f);
            g.setFont (font);
            g.drawText ("Forty Tags", 10, 8, getWidth() - 20, 20, juce::Justification::centred, true);
            juce::StringArray tokens;
            // Spaces inside quotes do not split a token, so this yields forty tokens. The quotes
            // stay on them, which is why they are unquoted before measuring and drawing.
            tokens.addTokens (fortyTags(), " ", "\"");
            int x = 10, y = 38;
            for (auto& t : tokens)
            {
                const int w = font.getStringWidth (t.unquoted());
                // A label that would reach the right margin moves to the start of the next row. At
                // a width of 442 the limit is 432: a label 60 wide at x = 380 would end at 440, so
                // it goes to x = 10, 12 pixels lower. The test is made once per label, so one
                // wider than a whole row is still drawn.
                if (x + w >= getWidth() - 10)
                {
                    x = 10;
                    y += 12;
                }
                g.setColour (juce::Colours::white.withAlpha (0.5f));
                g.fillRoundedRectangle ((float) x, (float) y - 1.0f, (float) w + 2.0f, 15.0f, 2.0f);
                g.setColour (juce::Colours::white);
                g.drawText (t.unquoted(), x, y, w, 12, juce::Justification::centred, true);
                x += w + 5;
            }
            g.setFont (14.0f);
            g.drawFittedText ("A preset with many tags, drawn in rows.", 10, 100, getWidth() - 20, getHeight(),
                              juce::Justification::centredTop, 10);
        }
    };

    /** The peer of the browser window: a JUCE table of the same 200 names, a text panel and a button. */
    struct PlainBrowserWindow : public juce::Component, public juce::TableListBoxModel
    {
        PlainBrowserWindow()
        {
            for (int i = 0; i < 200; ++i)
                names.add ("Preset " + juce::String (i));
            table.getHeader().addColumn ("name", 1, 200);
            table.getHeader().addColumn ("producer", 2, 120);
            addAndMakeVisible (table);
            addAndMakeVisible (panel);
            addAndMakeVisible (button);
            // Setting the size calls resized(), which places the three children. The benchmark
            // gives PresetBrowserLayout the same 450 by 600, so both sides paint an equal area.
            setSize (450, 600);
        }
        int getNumRows() override { return names.size(); }
        void paintRowBackground (juce::Graphics& g, int row, int, int, bool) override
        {
            g.fillAll (row % 2 ? juce::Colours::darkgrey : juce::Colours::grey);
        }
        void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
        {
            g.setColour (juce::Colours::white);
            g.setFont (14.0f);
            // The column is the id given to addColumn, not an index: 1 shows the name, and 2 shows
            // the same producer in every row.
            g.drawText (column == 1 ? names[row] : juce::String ("Keyman"), 4, 0, width - 8, height,
                        juce::Justification::centredLeft, true);
        }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        void resized() override
        {
            // The table takes 60 percent of the height left after 34 pixels. At 600 high, h is
            // 339: the table spans 30 to 369, the panel 373 to 566 and the button 570 to 596.
            const int h = (int) (0.6 * (getHeight() - 34));
            table.setBounds (4, 30, getWidth() - 8, h);
            panel.setBounds (4, 34 + h, getWidth() - 8, getHeight() - 68 - h);
            button.setBounds (4, getHeight() - 30, getWidth() - 8, 26);
        }

        // Declared before the table, which receives this object as its model while it is
        // constructed. The names therefore exist before the table can ask for rows, and outlive
        // it.
        juce::StringArray names;
        juce::TableListBox table { {}, this };
        PlainTagPanel panel;
        juce::TextButton button { "Load" };
    };
}

static void BM_AccountUi_PresetBrowserRepaint200Results (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    // The layout is handed this processor's address, so the processor is declared first and
    // destroyed last.
    test::PassThroughProcessor processor;
    PresetBrowserLayout layout (&processor);
    auto& search = layout.getSearchLayout();
    search.clearResults();
    juce::Array<std::pair<juce::String, juce::ValueTree>> items;
    // The pack name in the pair uses the same i % 12 as resultItem, so each item is filed under
    // the pack it names. Keep the two in step.
    for (int i = 0; i < 200; ++i)
        items.add ({ "Pack " + juce::String (i % 12), resultItem (i) });
    search.fileItems (items, true);
    // The focused item is the preset with forty tags, which is not among the 200 filed results.
    search.getTable().setFocusedItem (taggedPreset(), false);
    layout.followFocusedItem();
    layout.setSize (450, 600);
    bench::paintRepeatedly (state, layout);
}
BENCHMARK (BM_AccountUi_PresetBrowserRepaint200Results)->Unit (benchmark::kMillisecond);

static void BM_AccountUi_PresetBrowserRepaint200Results_PlainJuceWindow (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainBrowserWindow window;
    bench::paintRepeatedly (state, window);
}
BENCHMARK (BM_AccountUi_PresetBrowserRepaint200Results_PlainJuceWindow)->Unit (benchmark::kMillisecond);

static void BM_AccountUi_PropertiesBox40Tags (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    PropertiesBox box (taggedPreset());
    // PlainTagPanel gets the same 442 by 220 in its own benchmark. Tag rows wrap by width, so a
    // different width on one side would change the work being compared.
    box.setSize (442, 220);
    bench::paintRepeatedly (state, box);
}
BENCHMARK (BM_AccountUi_PropertiesBox40Tags)->Unit (benchmark::kMicrosecond);

static void BM_AccountUi_PropertiesBox40Tags_PlainJucePanel (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainTagPanel panel;
    panel.setSize (442, 220);
    bench::paintRepeatedly (state, panel);
}
BENCHMARK (BM_AccountUi_PropertiesBox40Tags_PlainJucePanel)->Unit (benchmark::kMicrosecond);

}
