/*
 * Tests the window for browsing presets and clips, from focusing a result to loading it into a
 * processor, and the way a sample pad opens it. The processor used here records names and paths,
 * so a load can be checked without any sound. The query's kind decides what Load does: 2 asks for
 * a preset by name, 0 takes a clip from the cache or downloads it, and 1 and 3 load nothing. Query
 * and pending requests belong to the shared library client and outlive a window, so they are reset
 * after use.
 */
#include "online/PresetBrowserLayout.h"
#include "online/AccountTestFixture.h"
#include "online/BrowserTestItems.h"
#include "engine/SamplePlayer.h"
#include "presets_library/LibraryManager.h"
#include "support/TestProcessors.h"
#include "ui/widgets/Screen.h"
#include "ui/widgets/SettingsWindow.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace preset_browser_layout_test
{

using namespace juce;
using Answer = TestWebService::Answer;
using test::online::makeItem;

namespace
{
    /** Records the files it is given instead of loading them. */
    class FileRecordingProcessor : public test::PassThroughProcessor
    {
    public:
        // Stores the path and does not touch the file, so the short placeholder contents used in
        // the tests never have to be playable audio.
        void loadFile (const String& path) override { loadedFiles.add (path); }
        StringArray loadedFiles;
    };

    class PresetBrowserFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            // Done before the layout is built, so that it does not start with requests queued by
            // earlier tests.
            libraryClient().clearRequests();
            layout = std::make_unique<PresetBrowserLayout> (&processor);
        }

        void TearDown() override
        {
            // The layout goes first, so it no longer exists when the shared query is replaced
            // below and cannot react to it or write to it.
            layout.reset();
            libraryClient().clearRequests();
            libraryClient().getCurrentQuery() = SearchQuery();
            AccountFixture::TearDown();
        }

        API_Adaptor& libraryClient() { return shared->getLibraryManager().getWebClient(); }

        /** Focuses item in the browser's table under the query kind, and presses Load. */
        void load (const ValueTree& item, int kind)
        {
            // The kind has to be set before the press, because it selects what Load does with the
            // item.
            layout->getSearchLayout().getQuery().kind = kind;
            layout->getSearchLayout().getTable().setFocusedItem (item, false);
            // Does at once what the layout's timer would do on its next tick, so the press does
            // not depend on timing.
            layout->followFocusedItem();
            layout->getLoadButton().triggerClick();
            test::deliverPending();
        }

        void settleProcessorClient()
        {
            auto& client = processor.getWebClient();
            // Waits for the processor's own client, which makes the clip downloads, and not for
            // the library client. Both queued work and running downloads must be over before
            // requests are counted.
            EXPECT_TRUE (test::pumpUntil ([&client] { return ! client.hasWork() && client.getNumRunningDownloads() == 0; }, 10000));
            test::deliverPending();
        }

        String link (const String& path) const { return service.getBaseAddress() + path; }

        // Declared before the layout, which keeps a pointer to it: members are destroyed in
        // reverse order, so the processor outlives the layout.
        FileRecordingProcessor processor;
        std::unique_ptr<PresetBrowserLayout> layout;
    };
}

// The parts share a margin of 4: 450 - 2 * 4 = 442 wide, and the button ends at 570 + 26 = 596 of
// 600. The browser ends at 30 + 339 = 369, so the properties box must fit between 369 and 570.
TEST_F (PresetBrowserFixture, TheWindowShowsBrowserPropertiesAndLoadWhichTheFirstTickEnables)
{
    EXPECT_EQ (layout->getBounds(), Rectangle<int> (0, 0, 450, 600));
    EXPECT_EQ (layout->getSearchLayout().getBounds(), Rectangle<int> (4, 30, 442, 339));
    EXPECT_EQ (layout->getLoadButton().getBounds(), Rectangle<int> (4, 570, 442, 26));
    const auto box = layout->getPropertiesBox().getBounds();
    EXPECT_EQ (box.getX(), 4);
    EXPECT_GE (box.getY(), 369);
    EXPECT_LE (box.getBottom(), 570);
    for (Component* c : { (Component*) &layout->getSearchLayout(), (Component*) &layout->getPropertiesBox(),
                          (Component*) &layout->getLoadButton() })
        EXPECT_TRUE (c->isVisible());
    EXPECT_EQ (layout->getLoadButton().getButtonText(), "Load");

    // JUCE timers fire from the message loop, which has not been pumped since the layout was
    // built, so the button must still be disabled.
    EXPECT_FALSE (layout->getLoadButton().isEnabled());
    EXPECT_TRUE (layout->getShownItem().hasType ("preset"));
    ASSERT_TRUE (test::pumpUntil ([this] { return layout->getLoadButton().isEnabled(); }, 5000)) << "the 100 ms timer";
    // Comparing two ValueTrees with == asks whether both refer to the same tree, so this is
    // stricter than equal contents.
    EXPECT_EQ (layout->getShownItem(), layout->getSearchLayout().getTable().getFocusedItem());

    // The timer follows a newly focused item into the properties box.
    const auto item = makeItem ({ { "name", "Glass Keys" }, { "tags", "keys bright" } });
    layout->getSearchLayout().getTable().setFocusedItem (item, false);
    // Nothing calls followFocusedItem() here; the timer alone has to notice the new focus.
    ASSERT_TRUE (test::pumpUntil ([this] { return layout->getPropertiesBox().getItem()["name"] == var ("Glass Keys"); }, 5000));
}

// The name is looked for in "preset_name", then "presetName", then "name", and empty values are
// skipped. In the first row the first two are empty, so "Warm Pad" is used; in the last row "Lead"
// wins over both others.
TEST_F (PresetBrowserFixture, APresetLoadsByItsFirstNonEmptyNameAndTheBrowserHides)
{
    struct Case
    {
        ValueTree item;
        const char* loaded;
    };
    const Case cases[] = {
        { makeItem ({ { "preset_name", "" }, { "presetName", "" }, { "name", "Warm Pad" } }), "Warm Pad" },
        { makeItem ({ { "presetName", "Bass One" }, { "name", "ignored" } }), "Bass One" },
        { makeItem ({ { "preset_name", "Lead" }, { "presetName", "no" }, { "name", "no" } }), "Lead" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.loaded);
        // A successful load hides the layout, so it is shown again for each row; otherwise the
        // check for hiding would pass without a load.
        layout->setVisible (true);
        // Cleared so that the name from the row before cannot satisfy the check.
        processor.lastPresetRequest = {};
        load (c.item, 2);
        EXPECT_EQ (processor.lastPresetRequest, c.loaded);
        EXPECT_FALSE (layout->isVisible());
    }

    layout->setVisible (true);
    processor.lastPresetRequest = {};
    // Only an empty name and an id are given. The window has to stay open, as there is nothing to
    // ask the processor for.
    load (makeItem ({ { "preset_name", "" }, { "id", 4 } }), 2);
    EXPECT_TRUE (processor.lastPresetRequest.isEmpty());
    EXPECT_TRUE (layout->isVisible()) << "a nameless item loads nothing";
}

// Ownership picks the link: an owned clip uses the download link, any other the preview. The
// processor receives a path only when the file is already in the cache; a download by itself
// leaves the list of loaded files as it was.
TEST_F (PresetBrowserFixture, AClipLoadsFromTheCacheOrIsDownloadedByOwnershipLink)
{
    ASSERT_TRUE (service.script ("media/clips/loop.wav", Answer::bytes (MemoryBlock ("RIFFdata", 8), "audio/wav")));
    ASSERT_TRUE (service.script ("media/clips/loop_p.mp3", Answer::bytes (MemoryBlock ("ID3data", 7), "audio/mpeg")));
    ASSERT_TRUE (service.script ("media/clips/owned.wav", Answer::bytes (MemoryBlock ("RIFFdata", 8), "audio/wav")));

    // Owned and cached: given to the processor at once.
    const auto cached = getLocalFileForURL (URL (link ("media/clips/owned.wav")));
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());
    ASSERT_TRUE (cached.replaceWithText ("RIFF"));
    load (makeItem ({ { "owned", true }, { "download_link", link ("media/clips/owned.wav") },
                      { "preview_link", link ("media/clips/loop_p.mp3") } }), 0);
    // Checked before the client is given time to settle, which shows that a cached clip does not
    // wait for the network.
    EXPECT_EQ (processor.loadedFiles, StringArray (cached.getFullPathName()));
    settleProcessorClient();
    // The service has an answer ready for this link, so a count of zero means that the cache was
    // used and not that a request failed.
    EXPECT_EQ (service.countRequests ("media/clips/owned.wav"), 0);

    // Owned, not cached: one download of the download link, nothing loaded at once.
    load (makeItem ({ { "owned", true }, { "download_link", link ("media/clips/loop.wav") },
                      { "preview_link", link ("media/clips/loop_p.mp3") } }), 0);
    settleProcessorClient();
    // Still the one path from the cached clip.
    EXPECT_EQ (processor.loadedFiles.size(), 1);
    EXPECT_EQ (service.countRequests ("media/clips/loop.wav"), 1);
    EXPECT_EQ (service.countRequests ("media/clips/loop_p.mp3"), 0);

    // Not owned: the preview, even beside a download link.
    ASSERT_TRUE (service.script ("media/clips/fresh_p.mp3", Answer::bytes (MemoryBlock ("ID3data", 7), "audio/mpeg")));
    // The item has no "owned" property at all, which must count as not owned.
    load (makeItem ({ { "download_link", link ("media/clips/other.wav") }, { "preview_link", link ("media/clips/fresh_p.mp3") } }), 0);
    settleProcessorClient();
    EXPECT_EQ (service.countRequests ("media/clips/fresh_p.mp3"), 1);
    EXPECT_EQ (service.countRequests ("media/clips/other.wav"), 0);

    // Without links nothing happens.
    const int before = service.countRequests();
    load (makeItem ({ { "owned", true }, { "name", "x" } }), 0);
    settleProcessorClient();
    EXPECT_EQ (service.countRequests(), before);
    EXPECT_EQ (processor.loadedFiles.size(), 1);
}

// The item has a name, is owned and has a download link, so kind 2 would find a preset to ask for
// and kind 0 a clip to fetch. That nothing happens can therefore only be due to the kind.
TEST_F (PresetBrowserFixture, PackSearchesLoadNothing)
{
    const auto item = makeItem ({ { "name", "Pack Preset" }, { "owned", true }, { "download_link", link ("media/clips/p.wav") } });
    for (int kind : { 1, 3 })
    {
        SCOPED_TRACE (kind);
        load (item, kind);
        settleProcessorClient();
        EXPECT_TRUE (processor.lastPresetRequest.isEmpty());
        EXPECT_TRUE (processor.loadedFiles.isEmpty());
        // The window stays open, as it does for a nameless preset: it hides only after a load.
        EXPECT_TRUE (layout->isVisible());
    }
    EXPECT_EQ (service.countRequests ("media/clips/p.wav"), 0);
}

TEST_F (PresetBrowserFixture, PaintsABrowserWithTwoHundredResults)
{
    auto& search = layout->getSearchLayout();
    // Removes earlier results, so the picture shows just the 200 filed below.
    search.clearResults();
    Array<std::pair<String, ValueTree>> items;
    for (int i = 0; i < 200; ++i)
        items.add ({ "Pack " + String (i % 7), makeItem ({ { "id", i + 1 }, { "name", "Preset " + String (i + 1) },
                                                            { "producer", "Ravi" }, { "tags", "warm pad" } }) });
    search.fileItems (items, true);
    // A separate tree, not one of the filed results. It adds comments and a quoted tag with a
    // space in it, so the properties box has more to draw.
    search.getTable().setFocusedItem (makeItem ({ { "name", "Preset 12" }, { "tags", "warm \"slow attack\" analog" },
                                                  { "comments", "A soft pad for evening sets" } }), false);
    layout->followFocusedItem();
    test::deliverPending();
    const auto shot = test::ui::snapshot (*layout);
    EXPECT_FALSE (test::ui::isBlank (shot));
    test::ui::writeArtefact (shot, "preset_browser");
}

// A plain TEST without the browser fixture, so it prepares its own data folders and has to tidy
// the shared client itself at the end.
TEST (PresetBrowserPadMenu, BrowseOnlineOnAPadOpensItsBrowserInAudioModeUntilThePadGoes)
{
    test::ScopedDataRoots roots;
    ensureStyleSheet();
    // Windows are counted relative to this number, so one that is already open does not disturb
    // the checks.
    const int before = SettingsWindow::getNumOpen();
    auto pad = std::make_unique<SamplePlayer>();
    // Hands the menu's result straight to the pad, so no popup menu has to be shown and answered.
    pad->handleLoadMenuResult (SamplePlayer::browseOnlineMenuId);
    ASSERT_EQ (SettingsWindow::getNumOpen(), before + 1);

    SettingsWindow* window = nullptr;
    // The window is searched for among the desktop's components by its owner, which also proves
    // that it belongs to this pad and not to another one.
    for (int i = 0; i < Desktop::getInstance().getNumComponents() && window == nullptr; ++i)
        if (auto* screen = dynamic_cast<Screen*> (Desktop::getInstance().getComponent (i)))
            if (screen->getOwner() == pad.get())
                window = screen->getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Sample Player Presets");
    auto* browser = dynamic_cast<PresetBrowserLayout*> (window->getContent());
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getSearchLayout().getQuery().kind, 0) << "a pad searches audio";
    EXPECT_EQ (browser->getSearchLayout().getModeButton().getButtonText(), "Audio");

    // Takes the window and its browser along, so the pointers found above must not be used after
    // this line. The count is checked before any message is pumped, so the window has to close
    // within the pad's destructor.
    pad.reset();
    EXPECT_EQ (SettingsWindow::getNumOpen(), before) << "the pad's browser never outlives the pad";
    test::deliverPending();
    // Refers to the one shared instance that the browser used. Its query was left in audio mode,
    // and without this reset the next test would start from it.
    SharedResourcePointer<MySharedData> shared;
    shared->getLibraryManager().getWebClient().clearRequests();
    shared->getLibraryManager().getWebClient().getCurrentQuery() = SearchQuery();
}

}
