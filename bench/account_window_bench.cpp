// The account window's pages: the update panel's repaint with 30 products (it repaints every
// 66 ms while open) and the news list's repaint with 20 entries, each beside a plain JUCE
// component drawing the same rows with the same kind of child buttons.

#include "support/BenchKit.h"
#include "../tests/support/TestWebService.h" // built into the bench program by web_bench.cpp
#include "core/MySharedData.h"
#include "online/NewsList.h"
#include "online/UpdatePanel.h"
#include "ui/widgets/StyleSheet.h"
#include "web/API_Adaptor.h"
#include <benchmark/benchmark.h>

namespace account_window_bench
{

namespace
{
    /** The local service answering the two requests for as long as a benchmark runs. */
    struct LocalService
    {
        LocalService()
        {
            // The address is saved before the early return below, so the destructor has the right
            // value to restore even when the service did not start.
            previous = API_Adaptor::getServiceAddress();
            if (! service.isRunning())
                return;
            // The address is shared by the whole program, so a view must be created after this
            // object for its requests to reach the local service.
            API_Adaptor::setServiceAddress (service.getBaseAddress());
            juce::Array<juce::var> products, news;
            for (int i = 0; i < 30; ++i)
            {
                // The var made from this pointer in the add call below takes shared ownership of
                // the object, so nothing deletes it by hand.
                auto* p = new juce::DynamicObject();
                p->setProperty ("product", "Product " + juce::String (i));
                p->setProperty ("version", 1.0 + 0.01 * i);
                p->setProperty ("download", "https://dl.tavrin.test/files/p" + juce::String (i) + ".exe");
                products.add (juce::var (p));
            }
            for (int i = 0; i < 20; ++i)
            {
                auto* n = new juce::DynamicObject();
                n->setProperty ("headline", "News " + juce::String (i));
                n->setProperty ("body", "Forty new loops in the store, and a pack of presets to go with them.");
                // Even entries carry an action and odd ones an empty text, so 10 of the 20 have
                // one. PlainNews makes its buttons by the same rule.
                n->setProperty ("action", i % 2 == 0 ? "Get Pack" : "");
                n->setProperty ("action_url", service.getBaseAddress() + "news/p" + juce::String (i) + ".zip");
                news.add (juce::var (n));
            }
            // Both answers are scripted before a benchmark creates its view, so even a request
            // sent from the view's constructor finds its answer ready. Each body is a bare JSON
            // array.
            service.script ("updates/get_all_current_versions/", TestWebService::Answer::json (juce::JSON::toString (juce::var (products))));
            service.script ("marketing/get_news/", TestWebService::Answer::json (juce::JSON::toString (juce::var (news))));
        }
        // The destructor body runs before the members are destroyed, so the shared address stops
        // pointing at the service while the service still exists.
        ~LocalService() { API_Adaptor::setServiceAddress (previous); }

        TestWebService service;
        juce::String previous;
    };

    // Runs the message loop in slices of 10 ms between checks, so queued callbacks and timers can
    // make the condition true. It must be called on the message thread and gives up after 10
    // seconds. A condition that already holds returns at once, without running the loop.
    bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Asked once more, so that a condition met during the last slice still counts.
        return condition();
    }

    /** A plain JUCE window of the same rows: three filled cells with texts, a link and a
        button per row. */
    struct PlainRows : public juce::Component
    {
        explicit PlainRows (int rows) : numRows (rows)
        {
            for (int i = 0; i < rows; ++i)
            {
                auto* link = links.add (new juce::HyperlinkButton ("Product " + juce::String (i), juce::URL ("https://products.tavrin.test/p")));
                // Rows are 22 pixels apart below a heading of 34, the same sums paint() uses for
                // the cells. The link lies on the first cell and the button at 365 follows the
                // third, which ends at 363. Change the positions in both places.
                link->setBounds (20, 34 + 22 * i, 113, 20);
                addAndMakeVisible (link);
                auto* button = buttons.add (new juce::TextButton ("Download"));
                button->setBounds (365, 34 + 22 * i, 113, 20);
                addAndMakeVisible (button);
            }
            // For 30 rows this is 34 + 660 + 45 = 739 pixels; the last row ends at 692.
            setSize (500, 34 + 22 * rows + 45);
        }
        void paint (juce::Graphics& g) override
        {
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.setColour (juce::Colours::white);
            for (auto [x, text] : { std::pair (20, "Software"), std::pair (135, "Installed"), std::pair (250, "Available") })
                g.drawText (text, x, 10, 115, 20, juce::Justification::centred, true);
            g.setFont (15.0f);
            for (int i = 0; i < numRows; ++i)
            {
                const float y = 34.0f + 22.0f * (float) i;
                g.setColour (juce::Colours::darkgrey.withRotatedHue (0.02f * (float) i));
                // Cells are 113 wide at steps of 115, which leaves a gap of 2. The children are
                // painted after this method, so each link's text appears on top of its filled
                // cell.
                for (float x : { 20.0f, 135.0f, 250.0f })
                    g.fillRect (x, y, 113.0f, 20.0f);
                g.setColour (juce::Colours::white);
                g.drawText ("0.00", juce::Rectangle<float> (135.0f, y, 113.0f, 20.0f), juce::Justification::centred, true);
                // The same formula as the versions in LocalService: row 7 shows 1.07.
                g.drawText (juce::String (1.0 + 0.01 * i, 2), juce::Rectangle<float> (250.0f, y, 113.0f, 20.0f), juce::Justification::centred, true);
            }
        }
        int numRows;
        juce::OwnedArray<juce::HyperlinkButton> links;
        juce::OwnedArray<juce::TextButton> buttons;
    };

    /** A plain JUCE list of news entries: a rounded panel, headline, fitted body, a button. */
    struct PlainNews : public juce::Component
    {
        explicit PlainNews (int entries) : numEntries (entries)
        {
            // Each entry takes 150 pixels and a gap of 2, so 20 entries make a component 3046
            // pixels high.
            setSize (380, 2 + 152 * entries + 4);
            for (int i = 0; i < entries; i += 2)
            {
                auto* b = buttons.add (new juce::TextButton ("Get Pack"));
                // The button sits 30 pixels above the lower edge of its entry: entry 2 starts at y
                // = 306, so its button is at 426.
                b->setBounds (366 - 110, 2 + 152 * i + 150 - 30, 100, 25);
                addAndMakeVisible (b);
            }
        }
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            for (int i = 0; i < numEntries; ++i)
            {
                const int y = 2 + 152 * i, h = 150;
                g.setColour (juce::Colours::darkgrey);
                g.fillRoundedRectangle (2.0f, (float) y, 366.0f, (float) h, 4.0f);
                g.setColour (juce::Colours::white);
                g.setFont (15.0f);
                // The entry height h also serves as the left indent. With h = 150 the text starts
                // at x = 160 and is 192 wide; the headline takes the top third and the body the
                // rest.
                g.drawText ("News " + juce::String (i), h + 10, y + 4, 366 - h - 24, h / 3 - 4, juce::Justification::centredLeft, true);
                g.setFont (12.5f);
                g.drawFittedText ("Forty new loops in the store, and a pack of presets to go with them.", h + 10, y + h / 3 + 4,
                                  366 - h - 24, 2 * h / 3 - 8, juce::Justification::topLeft, 5);
            }
        }
        int numEntries;
        juce::OwnedArray<juce::TextButton> buttons;
    };
}

/** Paints view repeatedly once answered() holds; skips when the service or the answer is
    missing. */
static void paintOnceAnswered (benchmark::State& state, const LocalService& local, juce::Component& view,
                        const std::function<bool()>& answered)
{
    // The service is tested first, so that a service that did not start skips the benchmark at
    // once instead of after the 10 second wait.
    if (! local.service.isRunning() || ! pumpUntil (answered))
    {
        state.SkipWithError ("no answer from the local web service");
        return;
    }
    bench::paintRepeatedly (state, view);
}

static void BM_UpdatePanelRepaint30Rows (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    // Declared before the panel, so the local address is in force before the panel exists and is
    // restored only after the panel is gone.
    LocalService local;
    juce::SharedResourcePointer<MySharedData> shared;
    UpdatePanel panel (shared->userData);
    paintOnceAnswered (state, local, panel, [&] { return panel.hasAnswer(); });
    // Reached on the skipped path too, since paintOnceAnswered returns normally. The timer runs
    // until the painting has been measured.
    panel.stopTimer();
    state.counters["rows"] = panel.getNumRows();
}
BENCHMARK (BM_UpdatePanelRepaint30Rows)->Unit (benchmark::kMicrosecond);

static void BM_PlainJuceRows30_Peer (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainRows rows (30);
    bench::paintRepeatedly (state, rows);
}
BENCHMARK (BM_PlainJuceRows30_Peer)->Unit (benchmark::kMicrosecond);

static void BM_NewsListRepaint20Entries (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    LocalService local;
    NewsList list;
    list.setSize (380, 100);
    // The count must equal the number of entries LocalService scripts. If only one of them
    // changes, the wait runs its full 10 seconds and the benchmark is skipped.
    paintOnceAnswered (state, local, list, [&] { return list.getNumItems() == 20; });
    state.counters["entries"] = list.getNumItems();
}
BENCHMARK (BM_NewsListRepaint20Entries)->Unit (benchmark::kMillisecond);

static void BM_PlainJuceNews20_Peer (benchmark::State& state)
{
    bench::ensureEnvironment();
    PlainNews news (20);
    bench::paintRepeatedly (state, news);
}
BENCHMARK (BM_PlainJuceNews20_Peer)->Unit (benchmark::kMillisecond);

} // namespace account_window_bench
