/*
 * Runs the two-column store view against a scripted web service and checks what it shows, asks
 * for, downloads, buys and loads. The fixture connects the view to a result tree and to a
 * processor that records file loads; tests then change the tree, press, scroll or click, and read
 * the columns or the requests received. Tree additions reach the columns through a posted rebuild,
 * so pending messages are delivered before reading. Requests leave through the client, which is
 * waited for before counting. The client's current query is shared state: tests fill it in before
 * an action, and the view reads and advances it.
 */
#include "online/SearchCols.h"
#include "online/SearchColsPackItem.h"
#include "online/SearchColsPresetItem.h"
#include "online/StoreTestFixture.h"
#include "engine/AudioFixtures.h"
#include "support/TestProcessors.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace search_cols_test
{

using namespace juce;
using namespace test::ui;
using test::online::makeItem;
using test::online::ScopedAsker;
using Answer = TestWebService::Answer;

namespace
{
    /** A processor that records the files it is asked to load. */
    class LoadingProcessor : public test::PassThroughProcessor
    {
    public:
        // Nothing is opened; the path is kept so that a test can see which file was handed over
        // and how often.
        void loadFile (const String& path) override { loadedFiles.add (path); }
        StringArray loadedFiles;
    };

    class SearchColsFixture : public test::online::StoreFixture
    {
    protected:
        void SetUp() override
        {
            // The base goes first here and last in TearDown(), so the view exists only while what
            // the base provides does.
            StoreFixture::SetUp();
            cols = std::make_unique<SearchCols> (&processor);
            cols->setResults (results);
            cols->setBounds (0, 0, 600, 500);
        }

        void TearDown() override
        {
            // Fixture members are destroyed after TearDown() has returned, so without this reset
            // the view would outlive what the base class takes down.
            cols.reset();
            StoreFixture::TearDown();
        }

        /** Files a pack into the results; the posted rebuild has run on return. */
        ValueTree addPack (const ValueTree& pack)
        {
            // The pack is filed as the same node the caller holds, so later changes through the
            // returned handle reach the view too.
            results.getOrCreateChildWithName ("packs", nullptr).appendChild (pack, nullptr);
            test::deliverPending();
            return pack;
        }

        // The row must exist, since the pointer is used unchecked. The reference should not be
        // kept across a rebuild, which can delete rows.
        SearchCols::PresetColumn::PresetItem& row (int i) { return *cols->getPresetColumn().getRow (i); }
        SearchCols::PackColumn::PackItem& tile (int i) { return *cols->getPackColumn().getTile (i); }
        // A reference to the client's own query: writing to it sets up the next request.
        SearchQuery& query() { return client().getCurrentQuery(); }

        /** Presses a row (or tile) at a local position, as the nested listener hears it. */
        void press (Component& c, Point<int> at, ModifierKeys mods = ModifierKeys::leftButtonModifier)
        {
            // The view's handler is called directly and the row's own mouseDown() does not run.
            // The event still names the pressed component, from which the view tells what was hit.
            cols->mouseDown (makeMouseEvent (c, at, mods));
        }

        /** Requests of path sent from now on, once the client has sent what it holds. */
        int sentSince (const String& path, int before)
        {
            // Without the wait, a request still queued would be missed and a test expecting none
            // would pass too early. With before at 0 the result is the total so far.
            waitForClient();
            return service.countRequests (path) - before;
        }

        void pagedQuery (int kind, int page, int pages)
        {
            // The pack id, pack name and search text are left as they were, so a test that depends
            // on them sets them too. The page is the one already loaded: with 1 of 5, the next
            // request asks for page 2.
            query().kind = kind;
            query().productName = "Tavrin";
            query().page = page;
            query().pages = pages;
        }

        LoadingProcessor processor;
        ValueTree results { "Results" };
        std::unique_ptr<SearchCols> cols;
    };
}

TEST_F (SearchColsFixture, TheColumnsFollowTheResultTree)
{
    auto all = addPack (makePack ({ { "name", "All" }, { "id", -1 } }, 3));
    addPack (makePack ({ { "name", "Core" }, { "id", 4 } }, 1));
    ASSERT_EQ (cols->getPackColumn().getNumTiles(), 2);
    // No pack was picked, so the first one filed is the selected one.
    EXPECT_EQ (cols->getPackColumn().getSelectedPack(), all);
    EXPECT_EQ (cols->getPresetColumn().getNumRows(), 3);

    // A new item of the selected pack adds one row; one of another pack none.
    all.getChildWithName ("presets").appendChild (makeItem ({ { "name", "New" } }), nullptr);
    results.getChildWithName ("packs").getChild (1).getChildWithName ("presets").appendChild (makeItem ({ { "name", "Else" } }), nullptr);
    test::deliverPending();
    // Both lists grew by an item, but only the selected pack's is on show: 3 + 1 = 4.
    ASSERT_EQ (cols->getPresetColumn().getNumRows(), 4);
    EXPECT_EQ (row (3).getText(), "New");

    // A page of items filed at once shows each once, in the list's order.
    for (int i = 0; i < 40; ++i)
        all.getChildWithName ("presets").appendChild (makeItem ({ { "name", "Page " + String (i % 20) } }), nullptr);
    // One delivery handles the 40 additions together. Their names run twice through 20 values, so
    // 4 + 20 = 24 rows remain.
    test::deliverPending();
    ASSERT_EQ (cols->getPresetColumn().getNumRows(), 24);
    EXPECT_EQ (row (4).getText(), "Page 0");
    EXPECT_EQ (row (23).getText(), "Page 19");
    // The button follows the rows: 24 x 24 + 8 = 584.
    EXPECT_EQ (cols->getPresetColumn().getLoadMoreButton().getY(), 24 * 24 + 8);

    // The layout's halves; each column as wide as its half less its bar and 4 pixels.
    const auto t = cols->getPackViewport().getScrollBarThickness();
    EXPECT_EQ (cols->getPackViewport().getBounds(), Rectangle<int> (0, 0, 300, 500));
    EXPECT_EQ (cols->getPresetViewport().getBounds(), Rectangle<int> (300, 0, 300, 500));
    // The width leaves room for the scroll bar, so a column never needs to scroll sideways.
    EXPECT_EQ (cols->getPackColumn().getWidth(), 300 - 4 - t);
    EXPECT_EQ (cols->getPresetColumn().getWidth(), 300 - 4 - cols->getPresetViewport().getScrollBarThickness());

    // A property change refreshes that tile; a replaced tree empties both columns.
    tile (1).tree.setProperty ("image_link", service.getBaseAddress() + "art/core.png", nullptr);
    // The request for the picture is the visible sign that the tile took up its new link.
    EXPECT_TRUE (service.waitForRequests ("art/core.png", 1, 10000));
    // Assigning to a tree object that has listeners redirects them to the new tree. The columns
    // are checked without delivering messages first, so they must empty during the assignment.
    results = ValueTree ("Results");
    EXPECT_EQ (cols->getPackColumn().getNumTiles(), 0);
    EXPECT_EQ (cols->getPresetColumn().getNumRows(), 0);
    EXPECT_EQ (cols->getResults(), results);
    // Shows that the view listens to the new tree and not to the one it was first given.
    addPack (makePack ({ { "name", "Fresh" }, { "id", 9 } }, 2));
    EXPECT_EQ (cols->getPackColumn().getNumTiles(), 1);
    EXPECT_EQ (cols->getPresetColumn().getNumRows(), 2);
}

TEST_F (SearchColsFixture, ItemsFiledJustBeforeAnotherPackIsPickedStayOutOfTheListShownThen)
{
    ASSERT_TRUE (service.script ("audioclip/search_audio/", Answer::json ("{}")));
    // Kind 0 sends searches to the audio clip address, kind 2 to the preset address, so the kind
    // has to match the scripted answer.
    query().kind = 0;
    auto all = addPack (makePack ({ { "name", "All" }, { "id", -1 } }, 3));
    addPack (makePack ({ { "name", "Core" }, { "id", 4 } }, 1));

    // Messages are deliberately not delivered here: the update for this item is still pending when
    // the press below switches the column to the other pack.
    all.getChildWithName ("presets").appendChild (makeItem ({ { "name", "Late" } }), nullptr);
    press (tile (1), { 100, 50 });
    // The late update now runs with the other pack on show. It must notice the change of list, or
    // "Late" would become a second row under Core.
    test::deliverPending();
    ASSERT_EQ (cols->getPresetColumn().getNumRows(), 1);
    EXPECT_NE (row (0).getText(), "Late");
    // The press also started a search; it is finished here so that it does not run on into the
    // teardown.
    waitForClient();
}

TEST_F (SearchColsFixture, ScrollingWithinFifteenPixelsOfTheEndOfATallListPagesOnceWhileTheClientIsIdle)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json ("{}")));
    cols->setBounds (0, 0, 600, 100);
    addPack (makePack ({ { "name", "All" }, { "id", -1 } }, 7));   // 7 x 24 + 44 = 212 pixels
    auto& bar = cols->getPresetViewport().getVerticalScrollBar();
    ASSERT_TRUE (bar.isVisible());
    ASSERT_EQ ((int) bar.getMaximumRangeLimit(), 212);

    struct Case
    {
        int fromEnd;
        int pages;
    };
    for (const auto c : { Case { 20, 0 }, Case { 10, 1 } })
    {
        // Set again for each case, because paging moves the query on.
        pagedQuery (2, 1, 5);
        // Back to the top, so that the next call is a real movement. What this scroll posts is
        // delivered before the count is taken.
        cols->getPresetViewport().setViewPosition (0, 0);
        test::deliverPending();
        const auto before = service.countRequests ("presets/get_presets/");
        // With 212 pixels in a window of 100, the end is at 112. The first case stops at 92, 20
        // pixels short, and asks nothing; the second at 102, 10 pixels short, and asks once.
        cols->getPresetViewport().setViewPosition (0, 212 - 100 - c.fromEnd);
        test::deliverPending();
        EXPECT_EQ (sentSince ("presets/get_presets/", before), c.pages) << c.fromEnd << " pixels from the end";
        if (c.pages > 0)
            EXPECT_EQ (service.getRequests ("presets/get_presets/").getLast().field ("page"), "2");
    }

    // Busy: a request in flight, nothing more.
    ASSERT_TRUE (service.script ("held/", Answer::json ("{}").withDelay (1500)));
    pagedQuery (2, 1, 5);
    // The delayed answer keeps the client busy long enough for the scroll below to fall into that
    // time.
    client().sendRequest (API_Adaptor::endpoint ("held/"), false);
    ASSERT_TRUE (pumpUntil ([this] { return client().isBusy(); }));
    const auto before = service.countRequests ("presets/get_presets/");
    // The bar still stands 10 pixels from the end, where an idle client would page, so being busy
    // is what holds the request back.
    cols->scrollBarMoved (&bar, bar.getCurrentRangeStart());
    // The count waits for the client to finish, so this also shows that the page was not merely
    // put off until later.
    EXPECT_EQ (sentSince ("presets/get_presets/", before), 0);

    // A list of 30 pixels or less never pages by scrolling.
    pagedQuery (2, 1, 5);
    bar.setRangeLimits (0.0, 30.0, dontSendNotification);
    // The bar shows 10 to 30 of 30 and so touches its end; the short list alone must prevent
    // paging. Notifications are off so that the direct call below is the one trigger.
    bar.setCurrentRange (10.0, 20.0, dontSendNotification);
    cols->scrollBarMoved (&bar, 10.0);
    EXPECT_EQ (sentSince ("presets/get_presets/", before), 0);
}

TEST_F (SearchColsFixture, LoadMoreShowsOnlyWhileTheListIsIncompleteAndCannotScroll)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json ("{}")));
    // 24 rows need 24 x 24 + 44 = 620 pixels and fit into 700, so there is no scroll bar; 48 rows
    // need 1196 and bring one.
    cols->setBounds (0, 0, 600, 700);
    auto& button = cols->getPresetColumn().getLoadMoreButton();

    // 48 promised, 24 shown, no scroll bar: shown, and the next page asked at once.
    pagedQuery (2, 1, 2);
    // The same id as the pack filed below, so the request continues this pack at page 2 instead of
    // starting it again.
    query().packId = 5;
    // Taken before the pack is filed, because the rebuild inside addPack() already sends the
    // request.
    auto before = service.countRequests ("presets/get_presets/");
    auto pack = addPack (makePack ({ { "name", "Core" }, { "id", 5 }, { "preset_count", 48 } }, 24));
    EXPECT_FALSE (cols->getPresetViewport().getVerticalScrollBar().isVisible());
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (sentSince ("presets/get_presets/", before), 1);
    EXPECT_EQ (service.getRequests ("presets/get_presets/").getLast().field ("page"), "2");

    // All 48 shown: hidden (and now the list scrolls, which hides it as well).
    for (int i = 24; i < 48; ++i)
        pack.getChildWithName ("presets").appendChild (makeItem ({ { "name", "More " + String (i) } }), nullptr);
    test::deliverPending();
    cols->updateLoadMoreButton();
    EXPECT_FALSE (button.isVisible());

    // Scrollable, even though incomplete: hidden.
    pack.setProperty ("preset_count", 100, nullptr);
    cols->updateLoadMoreButton();
    EXPECT_TRUE (cols->getPresetViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (button.isVisible());

    // No count counts as 1: an empty pack asks.
    cols->getPackColumn().clear();
    auto empty = makePack ({ { "name", "Empty" }, { "id", 6 } });
    // The pack gets a list without items: 0 shown against an assumed count of 1 is incomplete.
    empty.getOrCreateChildWithName ("presets", nullptr);
    before = service.countRequests ("presets/get_presets/");
    addPack (empty);
    cols->getPackColumn().setSelectedPack (empty);
    cols->getPresetColumn().setPresets (empty.getChildWithName ("presets"));
    cols->updateLoadMoreButton();
    EXPECT_TRUE (button.isVisible());
    // At least one, since the count was taken before addPack() and a request from its rebuild is
    // included along with one from the direct call.
    EXPECT_GE (sentSince ("presets/get_presets/", before), 1);
}

TEST_F (SearchColsFixture, OnePressOfLoadMoreAsksForOnePage)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json ("{}")));
    cols->setBounds (0, 0, 600, 700);
    pagedQuery (2, 1, 5);
    query().packId = 5;
    addPack (makePack ({ { "name", "Core" }, { "id", 5 }, { "preset_count", 48 } }, 24));
    auto& button = cols->getPresetColumn().getLoadMoreButton();
    ASSERT_TRUE (button.isVisible());
    // This waits for the request that the button's appearance set off for page 2, and counts it,
    // so that it is not taken for the result of the press.
    const auto before = sentSince ("presets/get_presets/", 0);

    // A real click reaches both the view's mouse listener and the button's own handler. Both are
    // run here, and together they may ask for one page.
    cols->mouseDown (makeMouseEvent (button, { 10, 10 }));
    button.onClick();
    EXPECT_EQ (sentSince ("presets/get_presets/", before), 1);
    // Page 2 was fetched when the button appeared, so the press goes on with 3.
    EXPECT_EQ (service.getRequests ("presets/get_presets/").getLast().field ("page"), "3");
}

TEST_F (SearchColsFixture, LoadMorePagesTheSearchOrThePackItShowsElseAsksForThePackAgain)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json ("{}")));
    // Six rows need 6 x 24 + 44 = 188 pixels, more than the 100 given here.
    cols->setBounds (0, 0, 600, 100);   // the lists scroll: no paging from the button's visibility
    auto all = addPack (makePack ({ { "name", "All" }, { "id", -1 } }, 6));
    auto core = addPack (makePack ({ { "name", "Core" }, { "id", 5 } }, 6));
    auto other = addPack (makePack ({ { "name", "Other" }, { "id", 6 } }, 6));

    struct Case
    {
        ValueTree pack;
        const char* text;
        int packId;
        const char* page, *packField;
    };
    const Case cases[] = {
        { all, "bass", -1, "2", "" },     // the search's next page
        { core, "", 5, "2", "5" },        // the pack's next page
        { other, "", 5, "1", "6" },       // another pack: its contents again
        { all, "", -1, "2", "" },         // "All" of the current query without a text: its next page
    };
    // In the third case the query is at page 1 of pack 5 while the pack with id 6 is selected.
    // Going on to page 2 would mix two packs, so the search starts over with page 1 and pack_id 6.
    // In the cases with "All", id -1 is not sent as a pack.
    for (const auto& c : cases)
    {
        // The query is filled in again for every case, since a press changes it.
        pagedQuery (2, 1, 3);
        query().searchText = c.text;
        query().packId = c.packId;
        cols->getPackColumn().setSelectedPack (c.pack);
        const auto before = service.countRequests ("presets/get_presets/");
        cols->getPresetColumn().getLoadMoreButton().onClick();
        ASSERT_EQ (sentSince ("presets/get_presets/", before), 1) << c.pack["name"].toString();
        const auto request = service.getRequests ("presets/get_presets/").getLast();
        EXPECT_EQ (request.field ("page"), c.page) << c.pack["name"].toString();
        EXPECT_EQ (request.field ("pack_id"), c.packField) << c.pack["name"].toString();
        EXPECT_EQ (request.field ("search"), c.text) << c.pack["name"].toString();
    }
}

TEST_F (SearchColsFixture, PressingAPackSelectsItAndRestartsTheSearchForItsIdElseItsName)
{
    ASSERT_TRUE (service.script ("audioclip/search_audio/", Answer::json ("{}")));
    auto named = addPack (makePack ({ { "name", "Vinyl" } }, 2));
    auto withId = addPack (makePack ({ { "name", "Beats" }, { "id", 12 } }, 3));
    query().kind = 0;
    // Left over from an earlier search, to show that picking a pack does not carry its paging
    // along.
    query().page = 4;
    query().pages = 9;

    press (tile (1), { 100, 50 });
    EXPECT_EQ (cols->getPackColumn().getSelectedPack(), withId);
    EXPECT_EQ (cols->getPresetColumn().getNumRows(), 3);
    // The id is enough to identify the pack, so the name stays empty; the two are alternatives.
    EXPECT_EQ (query().packId, 12);
    EXPECT_TRUE (query().packName.isEmpty());
    ASSERT_TRUE (service.waitForRequests ("audioclip/search_audio/", 1, 10000));
    EXPECT_EQ (service.getRequests ("audioclip/search_audio/").getLast().field ("pack_id"), "12");

    press (tile (0), { 100, 20 });
    EXPECT_EQ (cols->getPackColumn().getSelectedPack(), named);
    // This pack has no id. The 12 from the press before must be cleared, or the search would still
    // be limited to that pack; the name takes its place.
    EXPECT_EQ (query().packId, -1);
    EXPECT_EQ (query().packName, "Vinyl");
    // Page and page count go back to 0, so the search begins anew instead of continuing at 4 of 9.
    EXPECT_EQ (query().page, 0);
    EXPECT_EQ (query().pages, 0);
    ASSERT_TRUE (service.waitForRequests ("audioclip/search_audio/", 2, 10000));
    const auto last = service.getRequests ("audioclip/search_audio/").getLast();
    EXPECT_EQ (last.field ("pack_name"), "Vinyl");
    EXPECT_FALSE (last.hasField ("pack_id"));

    // A press on a tile's own button selects nothing.
    press (tile (1).getViewButton(), { 5, 5 });
    EXPECT_EQ (cols->getPackColumn().getSelectedPack(), named);

    // The administrator's right click shows the pack's properties.
    std::vector<PopupMenu> menus;
    const auto previous = SearchCols::propertiesMenuShower();
    // Keeps a copy of the menu instead of opening it, since the reference is good only during the
    // call and an open popup would hold up the test.
    SearchCols::propertiesMenuShower() = [&menus] (PopupMenu& menu) { menus.push_back (menu); };
    press (tile (1), { 100, 50 }, ModifierKeys::rightButtonModifier);
    // Without the sign-in the same right click shows nothing.
    EXPECT_TRUE (menus.empty());
    signIn (true);
    press (tile (1), { 100, 50 }, ModifierKeys::rightButtonModifier);
    // The replacement refers to the local menus, so it is taken out before an ASSERT can end the
    // test.
    SearchCols::propertiesMenuShower() = previous;
    ASSERT_EQ (menus.size(), 1u);
    StringArray entries;
    for (PopupMenu::MenuItemIterator it (menus[0]); it.next();)
        entries.add (it.getItem().text);
    // The child list comes first, by its type, followed by the pack's properties as name and
    // value.
    EXPECT_EQ (entries, StringArray ({ "presets", "name : Beats", "id : 12" }));
}

TEST_F (SearchColsFixture, TheRightmostTwentyPixelsDownloadAnUncachedItemAndBuyACachedOneAfterAsking)
{
    const auto wav = fixtures::writeAudio (roots.folder().getChildFile ("clip.wav"), 48000.0, 4800, fixtures::constant (0.5f));
    ASSERT_TRUE (service.script ("media/clip.wav", Answer::bytes (fixtures::fileBytes (wav), "audio/wav")));
    ASSERT_TRUE (service.script ("media/preset.fx", Answer::bytes (MemoryBlock ("<preset/>", 9))));
    ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (R"({"clip_id": 70})")));
    ASSERT_TRUE (service.script ("presets/purchase/", Answer::json (R"({"balance": 4})")));
    signIn (false);

    auto asset = [this] (const char* path)
    {
        ValueTree a ("asset");
        a.setProperty ("download_link", service.getBaseAddress() + path, nullptr);
        return a;
    };
    auto clip = makeItem ({ { "id", 70 }, { "title", "Loop" }, { "price", 1.5 } });
    clip.appendChild (asset ("media/clip.wav"), nullptr);
    auto preset = makeItem ({ { "id", 71 }, { "name", "Pad" }, { "price", 2 } });
    preset.appendChild (asset ("media/preset.fx"), nullptr);
    auto owned = makeItem ({ { "id", 72 }, { "name", "Mine" }, { "price", 2 }, { "owned", true } });
    // It shares the clip's address, so the clip's download puts this item in the cache as well.
    // Its later press therefore reaches the point of buying, where only being owned stops it.
    owned.appendChild (asset ("media/clip.wav"), nullptr);
    auto pack = makePack ({ { "name", "Shop" }, { "id", 3 } });
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    for (auto item : { clip, preset, owned })
        list.appendChild (item, nullptr);
    addPack (pack);
    // Read from the row, because the width depends on the scroll bar's thickness.
    const auto w = row (0).getWidth();

    // Uncached: downloaded (x w - 20 is not in the zone yet).
    press (row (0), { w - 20, 10 });
    // Gives a wrongly started download the chance to be sent before it is counted.
    waitForClient();
    EXPECT_EQ (service.countRequests ("media/clip.wav"), 0);
    press (row (0), { w - 19, 10 });
    press (row (1), { w - 5, 10 });
    // The cache file's place follows from the address, so its existence shows that the download
    // has finished.
    const auto cached = [this] (const char* path) { return getLocalFileForURL (URL (service.getBaseAddress() + path)).existsAsFile(); };
    ASSERT_TRUE (pumpUntil ([&] { return cached ("media/clip.wav") && cached ("media/preset.fx"); }, 10000));
    // Both presses also selected their row, and the later one stands.
    EXPECT_EQ (cols->getPresetColumn().getSelectedPreset(), preset);
    // The same zone downloads first and buys later; the first press must cost nothing.
    EXPECT_EQ (service.countRequests ("clip/purchase/") + service.countRequests ("presets/purchase/"), 0);

    // Cached: Cancel buys nothing.
    {
        // Answers the question with no. The block ends its life before the next asker takes over.
        ScopedAsker asker (false);
        press (row (0), { w - 5, 10 });
        EXPECT_EQ (asker.questions.size(), 1);
    }
    // With 0 as the starting point this is the total: the question was asked but nothing was sent.
    EXPECT_EQ (sentSince ("clip/purchase/", 0), 0);

    // Buy: a clip (it has "title") through the clip purchase, a preset through the preset one.
    ScopedAsker asker (true);
    press (row (0), { w - 5, 10 });
    press (row (1), { w - 5, 10 });
    // The wait inside covers both purchases, which is why the second address can be counted
    // directly afterwards.
    EXPECT_EQ (sentSince ("clip/purchase/", 0), 1);
    EXPECT_EQ (service.getRequests ("clip/purchase/")[0].field ("clip_id"), "70");
    ASSERT_EQ (service.countRequests ("presets/purchase/"), 1);
    EXPECT_EQ (service.getRequests ("presets/purchase/")[0].field ("preset_id"), "71");

    // Owned (and now bought) items are not bought again: the click after a download spends nothing.
    press (row (2), { w - 5, 10 });
    press (row (1), { w - 5, 10 });
    // Two questions from the two purchases and none from the last presses: a finished purchase has
    // to mark the item as owned, or row 1 would ask again.
    EXPECT_EQ (asker.questions.size(), 2);
    EXPECT_EQ (sentSince ("presets/purchase/", 0), 1);
}

TEST_F (SearchColsFixture, APressedRowActsOnItsOwnItemWhenNamelessItemsAreSkipped)
{
    auto pack = makePack ({ { "name", "Gaps" }, { "id", 8 } });
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    // Neither name nor title, so it gets no row and the next item, child 1 of the list, becomes
    // row 0. Using the row number as a list index would select this one.
    list.appendChild (makeItem ({ { "id", 1 } }), nullptr);
    auto named = makeItem ({ { "id", 2 }, { "name", "Named" } });
    list.appendChild (named, nullptr);
    addPack (pack);
    ASSERT_EQ (cols->getPresetColumn().getNumRows(), 1);
    // Well inside the row, away from the preview zone on the left and the download zone on the
    // right.
    press (row (0), { 60, 10 });
    EXPECT_EQ (cols->getPresetColumn().getSelectedPreset(), named);
    EXPECT_TRUE (row (0).selected);
}

TEST_F (SearchColsFixture, TheItemUrlIsItsOwnPreviewElseTheAssetsDownloadElseItsPreview)
{
    auto item = makeItem ({ { "preview_link", "https://x.test/own.mp3" } });
    ValueTree asset ("asset");
    // The asset holds two links besides the item's own. Taking them away one by one below exposes
    // the order: own preview, asset download, asset preview.
    asset.setProperty ("download_link", "https://x.test/full.wav", nullptr).setProperty ("preview_link", "https://x.test/p.mp3", nullptr);
    item.appendChild (asset, nullptr);
    EXPECT_EQ (getItemURL (item).toString (true), "https://x.test/own.mp3");
    item.removeProperty ("preview_link", nullptr);
    EXPECT_EQ (getItemURL (item).toString (true), "https://x.test/full.wav");
    asset.removeProperty ("download_link", nullptr);
    EXPECT_EQ (getItemURL (item).toString (true), "https://x.test/p.mp3");
    // Without a link the result is an empty URL.
    EXPECT_TRUE (getItemURL (makeItem ({ { "name", "x" } })).isEmpty());
}

TEST_F (SearchColsFixture, DoubleClickLoadsACachedClipIntoThePadAndAPresetByNameInAPresetSearch)
{
    const auto wav = fixtures::writeAudio (roots.folder().getChildFile ("clip.wav"), 48000.0, 4800, fixtures::constant (0.5f));
    ASSERT_TRUE (service.script ("media/fresh.wav", Answer::bytes (fixtures::fileBytes (wav), "audio/wav")));
    const auto cachedUrl = service.getBaseAddress() + "media/cached.wav";
    const auto cachedFile = getLocalFileForURL (URL (cachedUrl));
    ASSERT_TRUE (cachedFile.getParentDirectory().createDirectory());
    // Copied to where a download would have put it, so the first clip counts as cached without a
    // request.
    ASSERT_TRUE (wav.copyFileTo (cachedFile));

    auto pack = makePack ({ { "name", "Drums" }, { "id", 2 } });
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (makeItem ({ { "id", 1 }, { "title", "Cached" }, { "preview_link", cachedUrl } }), nullptr);
    list.appendChild (makeItem ({ { "id", 2 }, { "title", "Fresh" }, { "preview_link", service.getBaseAddress() + "media/fresh.wav" } }),
                      nullptr);
    list.appendChild (makeItem ({ { "id", 3 }, { "name", "Warm Pad" }, { "pack", "Drums" } }), nullptr);
    addPack (pack);

    query().kind = 0;
    cols->mouseDoubleClick (makeMouseEvent (row (0), { 60, 10 }, ModifierKeys::leftButtonModifier, 2));
    // The processor is given the path of the cache file, not the web address.
    EXPECT_EQ (processor.loadedFiles, StringArray (cachedFile.getFullPathName()));
    cols->mouseDoubleClick (makeMouseEvent (row (1), { 60, 10 }, ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE (service.waitForRequests ("media/fresh.wav", 1, 10000)) << "not here yet: downloaded";
    // The first double click on a clip that is not cached starts its download but hands nothing to
    // the processor yet, so the count stays at 1.
    EXPECT_EQ (processor.loadedFiles.size(), 1);

    query().kind = 2;
    cols->mouseDoubleClick (makeMouseEvent (row (2), { 60, 10 }, ModifierKeys::leftButtonModifier, 2));
    // In a preset search the item is asked for by name. It has no link at all, and the list of
    // loaded files does not grow.
    EXPECT_EQ (processor.lastPresetRequest, "Warm Pad");
    EXPECT_EQ (processor.loadedFiles.size(), 1);
}

TEST_F (SearchColsFixture, ArtefactsOfSixPacksOneDownloadingAndTwelveRowsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    ASSERT_TRUE (service.script ("art/red.png", Answer::bytes (pngBytes (160, 160, Colour (0xffb03030)), "image/png")));
    ASSERT_TRUE (service.script ("art/teal.png", Answer::bytes (pngBytes (320, 320, Colour (0xff208080)), "image/png")));

    // The fourth pack downloads with two of its five presets handled: 40 %.
    library().updatePackInfo ("Tavrin", packAnswer (64, "Tape Echoes", 5));
    const auto elsewhere = Answer::json (R"({"pack_id": 1})");
    // The first two presets are answered at once, while the third holds back its answer for 20
    // seconds. Progress thus rests at 2 / 5 = 0.4 while the pictures are taken.
    const Array<Answer> records { elsewhere, elsewhere, elsewhere.withStall (0, 20000) };
    ASSERT_TRUE (service.script ("presets/get_preset/", records));

    addPack (makePack ({ { "name", "All" }, { "id", -1 } }, 12));
    addPack (makePack ({ { "name", "Warm Keys" }, { "id", 61 }, { "preset_count", 24 }, { "image_link", service.getBaseAddress() + "art/red.png" } }));
    addPack (makePack ({ { "name", "Drum Machines" }, { "id", 62 }, { "producer", "Bassman" }, { "artwork_link", service.getBaseAddress() + "art/teal.png" } }, 8));
    addPack (makePack ({ { "name", "Tape Echoes" }, { "id", 64 }, { "plugin", "Tavrin" } }, 5));
    addPack (makePack ({ { "name", "Field Recordings" }, { "id", 65 } }, 2));
    addPack (makePack ({ { "name", "User" } }, 3));
    ASSERT_EQ (cols->getPackColumn().getNumTiles(), 6);
    // The cover pictures have to arrive before the pack download starts; once its stalled request
    // is running, the client will not be idle again in time.
    ASSERT_TRUE (pumpUntil ([this] { return ! client().isDownloading ({}) && ! client().hasWork(); }, 10000));

    library().startPackDownload ("Tavrin", 64);
    ASSERT_TRUE (pumpUntil ([this] { return library().getPackDownloader()->getProgress() == 0.4f; }, 10000));

    // Twelve rows: presets and clips, online and local, one selected.
    auto items = results.getChildWithName ("packs").getChild (0).getChildWithName ("presets");
    for (int i = 0; i < 12; ++i)
    {
        auto item = items.getChild (i);
        // Items 0, 3, 6 and 9 get a link and so the online look; 1, 5 and 9 become clips below,
        // which makes 9 both.
        if (i % 3 == 0)
            item.setProperty ("preview_link", service.getBaseAddress() + "previews/" + String (i) + ".mp3", nullptr);
        if (i % 4 == 1)
            item.setProperty ("title", "Clip " + String (i), nullptr);
    }
    // The items were changed after their rows had been built, so the list is set again before one
    // is selected.
    cols->getPresetColumn().setPresets (items);
    cols->getPresetColumn().setSelectedPreset (items.getChild (2));

    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        Component board;
        board.setBounds (100, 100, 600, 1000);   // tall enough for all six tiles
        // The board shows the view without owning it. The view belongs to the fixture and is
        // detached again at the end of each round, before the board goes.
        board.addAndMakeVisible (*cols);
        cols->setBounds (board.getLocalBounds());
        const auto image = snapshot (board);
        writeArtefact (image, String ("store_columns_") + name);
        EXPECT_FALSE (isBlank (image));
        board.removeChildComponent (cols.get());
    }
    // The style sheet is the program's default look, so a light seed left here would colour
    // whatever is drawn afterwards.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace search_cols_test
