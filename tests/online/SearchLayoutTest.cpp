/*
 * Checks how a SearchLayout turns web answers, local matches and purchases into its results tree,
 * its next requests and its picture. Some tests hand answers straight to the view; others script
 * the web service and let the answer travel through the shared web client, which needs the message
 * thread pumped before results are read. The fixture builds the layout on a pass-through processor
 * and resets the client's requests, its current query and the library's preset list around each
 * test. Scripts and library presets have to be in place before makeLayout() when the layout's
 * first searches should meet them.
 */
#include "online/SearchLayout.h"
#include "online/SearchColsPresetColumn.h"
#include "online/BrowserTestItems.h"
#include "core/Constants.h"
#include "presets_library/LibraryManager.h"
#include "support/TestProcessors.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebServiceFixture.h"

#include <gtest/gtest.h>

namespace search_layout_test
{

using namespace juce;
using test::online::makeItem;
using Answer = TestWebService::Answer;

namespace
{
    /** A search answer as the reader makes it: a "presets" (or "clips") list and a pagination. */
    ValueTree makeAnswer (const char* listName, const Array<ValueTree>& items, int page = 0, int pages = 0)
    {
        ValueTree answer ("response");
        ValueTree list (listName);
        // A ValueTree node has one parent at a time, so the items passed in must not belong to
        // another tree already.
        for (const auto& item : items)
            list.appendChild (item, nullptr);
        answer.appendChild (list, nullptr);
        // With the default of zero pages the answer says nothing about paging.
        if (pages > 0)
        {
            ValueTree pagination ("pagination");
            pagination.setProperty ("page", page, nullptr).setProperty ("pages", pages, nullptr);
            answer.appendChild (pagination, nullptr);
        }
        return answer;
    }

    // The key is a parameter because clips carry "title" where presets carry "name". A child
    // without the property still adds an empty string, so the count stays true, and an invalid
    // list gives an empty array.
    StringArray namesOf (const ValueTree& list, const char* key = "name")
    {
        StringArray names;
        for (const auto& child : list)
            names.add (child[key].toString());
        return names;
    }

    // A miss at either step yields an invalid tree instead of a failure, so callers can chain
    // lookups and test isValid() for a pack that should not exist.
    ValueTree packNamed (const ValueTree& results, const String& name)
    {
        return results.getChildWithName ("packs").getChildWithProperty ("name", name);
    }

    ValueTree itemsOf (const ValueTree& results, const String& pack)
    {
        // The child is called "presets" for clips as well; the pack of a clip is read through this
        // same helper.
        return packNamed (results, pack).getChildWithName ("presets");
    }

    class SearchLayoutFixture : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            client().clearRequests();
            // Starting from true means that a false seen later was caused by an answer within the
            // test.
            shared->isOnline = true;
        }

        void TearDown() override
        {
            // The layout holds a pointer to the processor and follows the client, so it goes
            // before the list, the query and the service are reset beneath it.
            layout.reset();
            // Called only for its effect of emptying the list; the returned handle is not needed
            // here.
            libraryList();
            client().clearRequests();
            client().getCurrentQuery() = SearchQuery();
            WebServiceTest::TearDown();
        }

        API_Adaptor& client() { return shared->getLibraryManager().getWebClient(); }

        /** The library's own list of the processor's presets, emptied: a folder scan (which every
            local search asks for) starts from it, so presets put here stay listed. */
        ValueTree libraryList()
        {
            auto list = shared->getLibraryManager().getPresetTreeFor (processor.getName());
            // The list belongs to the shared library, so it is emptied under the library's lock.
            // The returned ValueTree is a handle to the same node, and what a test appends to it
            // lands in the library's list.
            const ScopedLock sl (shared->getLibraryManager().libraryLock);
            list.removeAllChildren (nullptr);
            return list;
        }

        /** Builds the layout and waits until its first local search has been filed. */
        SearchLayout& makeLayout()
        {
            layout = std::make_unique<SearchLayout> (&processor);
            // At 900 by 300 the layout takes its wide form with the table. The picture tests rely
            // on this size: their boxes are centred on its middle, 450, 150.
            layout->setSize (900, 300);
            // Only the local search is awaited. A test that counts requests or reads web answers
            // must also call waitForClient().
            waitForLocalSearch();
            return *layout;
        }

        void waitForLocalSearch()
        {
            EXPECT_TRUE (test::pumpUntil ([this] { return ! layout->isLocalSearchRunning(); }, 20000));
            // The search may have ended with its result still queued for the message thread, so
            // pending messages are delivered before anything is read.
            test::deliverPending();
        }

        /** Waits until the client has nothing left to send and its answers were heard. */
        void waitForClient()
        {
            EXPECT_TRUE (test::pumpUntil ([this] { return ! client().hasWork(); }, 10000));
            test::deliverPending();
        }

        // Members are destroyed in reverse order, so the layout, declared last, goes before the
        // processor it points to and the shared data.
        SharedResourcePointer<MySharedData> shared;
        test::PassThroughProcessor processor;
        std::unique_ptr<SearchLayout> layout;
    };
}

TEST_F (SearchLayoutFixture, AnswersFileUnderTheirPacksOnceAndKnownItemsUpdateInPlace)
{
    auto& view = makeLayout();
    // Drops whatever the first searches filed, so that the pack and name lists below can be
    // compared exactly.
    view.clearResults();
    view.handleSearchResults (makeAnswer ("presets", { makeItem ({ { "id", 1 }, { "name", "One" }, { "pack", "A" } }),
                                                        makeItem ({ { "id", 2 }, { "name", "Two" }, { "pack", "B" } }),
                                                        makeItem ({ { "id", 3 }, { "name", "Three" } }) }));
    // This is a handle to the live tree, not a copy, so the checks further down see later answers
    // without fetching it again.
    const auto results = view.getResults();
    // "Three" came without a pack and is filed under "User", while "All" also holds a node for
    // each item.
    EXPECT_EQ (namesOf (results.getChildWithName ("packs")), StringArray ({ "All", "A", "B", "User" }));
    EXPECT_EQ ((int) packNamed (results, "All")["id"], -1);
    EXPECT_EQ (namesOf (itemsOf (results, "All")), StringArray ({ "One", "Two", "Three" }));
    EXPECT_EQ (namesOf (itemsOf (results, "User")), StringArray ({ "Three" }));
    // ValueTree equality means the same underlying node, so a table holding an equal copy would
    // fail here.
    EXPECT_EQ (view.getTable().getRows(), itemsOf (results, "All")) << "the table shows the current results";

    // The same id updates its node; a new id under a known name updates that node.
    view.handleSearchResults (makeAnswer ("presets", { makeItem ({ { "id", 1 }, { "name", "One" }, { "pack", "A" }, { "price", 3 } }),
                                                        makeItem ({ { "id", 9 }, { "name", "Two" }, { "pack", "B" } }) }));
    EXPECT_EQ (namesOf (itemsOf (results, "All")), StringArray ({ "One", "Two", "Three" }));
    EXPECT_EQ ((int) itemsOf (results, "A").getChild (0)["price"], 3);
    // Id 9 is new but the name "Two" is known, so the second node keeps its place and its id
    // changes from 2 to 9.
    EXPECT_EQ ((int) itemsOf (results, "All").getChild (1)["id"], 9);

    // A local match leaves existing nodes as they are; local presets without ids each get a node.
    view.addItemToPacks ("A", makeItem ({ { "id", 1 }, { "name", "One" }, { "price", 7 } }), false);
    // The third argument, false, marks the item as local: its price of 7 must not replace the 3
    // that came from the web.
    EXPECT_EQ ((int) itemsOf (results, "All").getChild (0)["price"], 3);
    view.addItemToPacks ("Core", makeItem ({ { "name", "Local A" } }), false);
    view.addItemToPacks ("Core", makeItem ({ { "name", "Local B" } }), false);
    EXPECT_EQ (namesOf (itemsOf (results, "Core")), StringArray ({ "Local A", "Local B" }));
    // One, Two and Three plus the two local presets make five. A missing id must not count as an
    // id that both locals share.
    EXPECT_EQ (itemsOf (results, "All").getNumChildren(), 5);

    // A web item never brings a local path of its own.
    view.handleSearchResults (makeAnswer ("presets", { makeItem ({ { "id", 4 }, { "name", "Four" }, { "path", "/etc/passwd" },
                                                                   { "source", "/etc" }, { "originalFile", "/etc/hosts" } }) }));
    const auto four = itemsOf (results, "All").getChildWithProperty ("name", "Four");
    ASSERT_TRUE (four.isValid());
    for (auto* key : { "path", "source", "originalFile" })
        EXPECT_FALSE (four.hasProperty (key)) << key;
}

TEST_F (SearchLayoutFixture, EachPageAsksForTheNextUpToPageTwenty)
{
    auto& view = makeLayout();
    // The request made by the new layout has to be finished first, or it would be counted in the
    // first case.
    waitForClient();

    struct Case
    {
        int page, pages;
        bool asks;
    };
    // Page 3 of 5 leads to page 4. Page 20 of 40 stops at the cap although more pages exist, and
    // page 5 of 5 has no successor.
    for (const auto c : { Case { 3, 5, true }, Case { 20, 40, false }, Case { 5, 5, false } })
    {
        const auto before = service.countRequests ("presets/get_presets/");
        view.handleSearchResults (makeAnswer ("presets", { makeItem ({ { "id", 1 }, { "name", "One" } }) }, c.page, c.pages));
        // Read before the client is waited for, so it shows what handling the answer did by
        // itself: the page becomes 4, stays 20 and stays 5.
        EXPECT_EQ (view.getQuery().page, c.asks ? c.page + 1 : c.page) << c.page << " of " << c.pages;
        // Also needed in the cases that expect no request, since an unwanted one must have time to
        // arrive and be counted.
        waitForClient();
        const auto requests = service.getRequests ("presets/get_presets/");
        EXPECT_EQ (requests.size() - before, c.asks ? 1 : 0) << c.page << " of " << c.pages;
        if (c.asks)
            EXPECT_EQ (requests.getLast().field ("page"), String (c.page + 1));
    }
}

TEST_F (SearchLayoutFixture, APurchaseAnswerMarksEveryNodeOfTheItemOwnedAndAsksForItsRecord)
{
    ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (R"({"clip_id": 17, "balance": 3})")));
    processUserData().setProperty ("id", 12, nullptr);
    auto& view = makeLayout();
    waitForClient();
    const auto infoBefore = service.countRequests ("clip/get_audio_info/");

    // addClips() takes the list itself, not the whole answer, hence the step down to the "clips"
    // child.
    view.addClips (makeAnswer ("clips", { makeItem ({ { "id", 17 }, { "title", "Loop" }, { "pack", "Drums" } }),
                                          makeItem ({ { "id", 18 }, { "title", "Other" }, { "pack", "Drums" } }) })
                       .getChildWithName ("clips"));
    const auto results = view.getResults();
    EXPECT_EQ (results["searchtype"].toString(), "clips");
    ASSERT_TRUE (client().purchaseClip (17));
    // The record is requested in response to the purchase answer, so this waits for that request
    // to reach the service and not merely for the client to fall idle.
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", infoBefore + 1, 10000));
    waitForClient();

    for (const auto& pack : { "All", "Drums" })
    {
        // Clip 17 has separate nodes under "All" and "Drums", and both must be marked. Clip 18
        // must lack the property altogether, not just hold false.
        EXPECT_TRUE ((bool) itemsOf (results, pack).getChildWithProperty ("id", 17)["owned"]) << pack;
        EXPECT_FALSE (itemsOf (results, pack).getChildWithProperty ("id", 18).hasProperty ("owned")) << pack;
    }
    // The view asks once for all its marked nodes; the library asks for the record too, and the
    // client sends the two as one only when the second comes while the first still waits.
    const auto info = service.getRequests ("clip/get_audio_info/");
    // Collects the requested ids for the failure messages below.
    juce::String asked;
    for (int i = infoBefore; i < info.size(); ++i)
        asked << " id=" << info[i].field ("id");
    ASSERT_GE (info.size() - infoBefore, 1);
    EXPECT_LE (info.size() - infoBefore, 2) << asked;
    for (int i = infoBefore; i < info.size(); ++i)
        EXPECT_EQ (info[i].field ("id"), "17") << asked;
}

TEST_F (SearchLayoutFixture, TheSearchTextStartsQueriesAndAnEmptyOneTwiceStartsNothing)
{
    auto& view = makeLayout();
    waitForClient();
    const auto before = service.countRequests ("presets/get_presets/");

    // The synchronous notification runs the listener before setText() returns, so the query can be
    // checked on the next line without pumping.
    view.getSearchBox().setText ("bass", sendNotificationSync);
    EXPECT_EQ (view.getQuery().searchText, "bass");
    waitForClient();
    ASSERT_EQ (service.countRequests ("presets/get_presets/"), before + 1);
    EXPECT_EQ (service.getRequests ("presets/get_presets/").getLast().field ("search"), "bass");

    // The word "search" in the box stands for an empty text. Coming from "bass" this is a real
    // change, so a second request goes out.
    view.getSearchBox().setText ("search", sendNotificationSync);
    EXPECT_EQ (view.getQuery().searchText, "");
    waitForClient();
    EXPECT_EQ (service.countRequests ("presets/get_presets/"), before + 2);

    const auto results = view.getResults();
    // The box is moved silently to "other", so that "search" changes the box again while the
    // query's text is already empty. The request count must stay at two more than before.
    view.getSearchBox().setText ("other", dontSendNotification);
    view.getSearchBox().setText ("search", sendNotificationSync);
    waitForClient();
    EXPECT_EQ (service.countRequests ("presets/get_presets/"), before + 2);
    // Compares the node itself, so a fresh results tree with the same content would fail.
    EXPECT_EQ (view.getResults(), results) << "no new query";
}

TEST_F (SearchLayoutFixture, EveryAnswerOfOneMessageIsFiledOnceNewestFirst)
{
    ASSERT_TRUE (service.script ("audioclip/search_audio/", Answer::json (R"({"clips": [{"id": 5, "title": "Clip", "pack": "C"}]})")));
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json (R"({"presets": [{"id": 6, "name": "Preset", "pack": "P"}]})")));
    auto& view = makeLayout();
    waitForClient();
    view.clearResults();
    client().clearRequests();

    // Both answers are stored before the message thread hears of either.
    SearchQuery query (client().getCurrentQuery());
    client().searchClips (query);
    client().searchPresets (query);
    const auto deadline = Time::getMillisecondCounter() + 10000;
    // Sleeps instead of pumping: pumping would let the message thread hear the first answer before
    // the second is stored, and the test needs one message to cover both.
    while (client().hasWork() && Time::getMillisecondCounter() < deadline)
        Thread::sleep (5);
    ASSERT_FALSE (client().hasWork());
    test::deliverPending();

    const auto all = itemsOf (view.getResults(), "All");
    EXPECT_EQ (namesOf (itemsOf (view.getResults(), "P")), StringArray ({ "Preset" }));
    EXPECT_EQ (namesOf (itemsOf (view.getResults(), "C"), "title"), StringArray ({ "Clip" }));
    // One preset and one clip, each filed once, although they come from two different requests.
    ASSERT_EQ (all.getNumChildren(), 2);

    // A later message files neither again: a mark on the filed node stays.
    all.getChildWithProperty ("id", 6).setProperty ("seen", true, nullptr);
    // A change message is delivered asynchronously, so it has to be pumped through before the mark
    // is checked.
    client().sendChangeMessage();
    test::deliverPending();
    EXPECT_TRUE ((bool) all.getChildWithProperty ("id", 6)["seen"]);
    EXPECT_EQ (all.getNumChildren(), 2);
}

TEST_F (SearchLayoutFixture, AFailedRequestShowsTheOfflineNoticeUntilTheNextSuccess)
{
    // Scripted before the layout exists, because the layout's own first query is the request that
    // must fail.
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json ("{}", 503)));
    auto& view = makeLayout();
    waitForClient();
    EXPECT_FALSE (shared->isOnline.load());
    const auto offline = test::ui::snapshot (view);
    test::ui::writeArtefact (offline, "search_layout_offline");

    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json (R"({"presets": []})")));
    // Sends the query again, this time to the answer with an empty list, which counts as a success
    // and turns the flag back on.
    view.restartSearch();
    waitForClient();
    EXPECT_TRUE (shared->isOnline.load());
    const auto online = test::ui::snapshot (view);
    // A box of 120 by 40 around the middle of the layout, x 390 to 510 and y 130 to 170. Comparing
    // only this area keeps changes elsewhere from satisfying the check.
    const Rectangle<int> notice (450 - 60, 150 - 20, 120, 40);
    EXPECT_GT (test::ui::countDifferences (offline.getClippedImage (notice), online.getClippedImage (notice), 8), 50);
}

TEST_F (SearchLayoutFixture, WithoutAServiceTheSearchSaysSoAtOnceAndStill)
{
    // The first layout gives the reference picture: a reachable service and an empty result list.
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json (R"({"presets": []})")));
    auto& online = makeLayout();
    waitForClient();
    const auto withService = test::ui::snapshot (online);
    layout.reset();

    ASSERT_TRUE (API_Adaptor::setServiceAddress ({}));
    // Taken after the reference layout is finished, so the last check can demand that the second
    // layout sent nothing at all.
    const int sent = service.countRequests();
    auto& view = makeLayout();
    EXPECT_FALSE (client().hasWork()) << "nothing to wait for";
    const auto first = test::ui::snapshot (view);
    test::ui::writeArtefact (first, "search_layout_no_service");
    test::pumpFor (400);
    // Two pictures 400 ms apart must match exactly, which an animated notice would not do.
    EXPECT_EQ (test::ui::countDifferences (first, test::ui::snapshot (view)), 0) << "the line does not pulse";

    const Rectangle<int> line (450 - 140, 150 - 20, 280, 40);
    EXPECT_GT (test::ui::countDifferences (first.getClippedImage (line), withService.getClippedImage (line), 8), 200)
        << "the line is drawn over the empty results";
    const auto textColour = view.findColour (StyleSheet::textColourId);
    // A difference alone could come from any drawing, so this also asks for more than 60 pixels
    // close to the style sheet's text colour inside the box.
    EXPECT_GT (test::ui::countPixels (first, line, [&] (Colour c) { return test::ui::channelDistance (c, textColour) < 60; }), 60);
    EXPECT_EQ (service.countRequests(), sent);
}

TEST (LocalPresetSearch, MatchesNamePackTitleOrProducerAndFilesDownloadsByTheirFolder)
{
    test::ScopedDataRoots roots;
    const auto drums = userDownloadsFolder.getChildFile ("Drums").getChildFile ("Kick.fx");
    ASSERT_TRUE (drums.getParentDirectory().createDirectory());
    ASSERT_TRUE (drums.replaceWithText ("<preset/>"));
    // This path lies under the downloads folder, but its file is never created.
    const auto gone = userDownloadsFolder.getChildFile ("Gone").getChildFile ("Bass Gone.fx");

    ValueTree presets ("presets");
    for (auto item : { makeItem ({ { "name", "Deep Bass" }, { "pack", "Core" } }),
                       makeItem ({ { "name", "Lead" }, { "pack", "Bass Pack" } }),
                       makeItem ({ { "name", "Pluck" }, { "pack", "Core" }, { "producer", "Bassman" } }),
                       makeItem ({ { "name", "Pad" }, { "pack", "Core" }, { "title", "Warm" } }),
                       makeItem ({ { "name", "bass loose" } }),
                       makeItem ({ { "name", "Kick bass" }, { "pack", "Core" }, { "path", drums.getFullPathName() } }),
                       makeItem ({ { "name", "Bass gone" }, { "pack", "Core" }, { "path", gone.getFullPathName() } }),
                       makeItem ({ { "name", "Bass elsewhere" }, { "pack", "Core" }, { "path", "/nowhere/Bass.fx" } }) })
        presets.appendChild (item, nullptr);

    ValueTree packs ("packs");
    packs.appendChild (makeItem ({ { "name", "Basslines" } }), nullptr);
    packs.appendChild (makeItem ({ { "name", "Keys" }, { "producer", "Bassman" } }), nullptr);
    packs.appendChild (makeItem ({ { "name", "Keys 2" } }), nullptr);

    // Of eight presets six remain. "Pad" has "bass" in no field, and "Bass gone" is dropped
    // because its download is missing. "Kick bass" goes under its folder "Drums" instead of its
    // pack "Core", "bass loose" falls to "User", and "Bass elsewhere", whose path is outside the
    // downloads, keeps "Core". Case is ignored.
    const auto found = SearchLayout::findLocalMatches ("bass", presets, packs, [] { return false; });
    StringArray filed;
    for (const auto& [pack, item] : found.items)
        filed.add (item["name"].toString() + " @ " + pack);
    EXPECT_EQ (filed, StringArray ({ "Deep Bass @ Core", "Lead @ Bass Pack", "Pluck @ Core", "bass loose @ User",
                                     "Kick bass @ Drums", "Bass elsewhere @ Core" }));
    StringArray packNames;
    for (const auto& pack : found.packs)
        packNames.add (pack["name"].toString());
    // "Keys" matches through its producer; "Keys 2" has neither a matching name nor a producer.
    EXPECT_EQ (packNames, StringArray ({ "Basslines", "Keys" }));

    // An empty text matches everything, so only the preset with the missing download is left out:
    // eight less one.
    EXPECT_EQ (SearchLayout::findLocalMatches ({}, presets, packs, [] { return false; }).items.size(), 7);
    // The callback tells the search to stop, and a search stopped from the start returns no items.
    EXPECT_TRUE (SearchLayout::findLocalMatches ({}, presets, packs, [] { return true; }).items.isEmpty());
}

TEST_F (SearchLayoutFixture, LocalMatchesAreFiledUnderTheirPackAndAll)
{
    auto list = libraryList();
    list.appendChild (makeItem ({ { "name", "Deep Bass" }, { "pack", "Core" } }), nullptr);
    list.appendChild (makeItem ({ { "name", "Lead" }, { "pack", "Keys" } }), nullptr);
    processor.setPresetList (list);
    test::deliverPending();
    // Set on the client before the layout is built, so the layout's very first local search
    // already looks for "bass".
    client().getCurrentQuery().searchText = "bass";

    auto& view = makeLayout();
    EXPECT_EQ (namesOf (itemsOf (view.getResults(), "Core")), StringArray ({ "Deep Bass" }));
    EXPECT_EQ (namesOf (itemsOf (view.getResults(), "All")), StringArray ({ "Deep Bass" }));
    // "Lead" does not match, and a pack node is made only when an item is filed under it.
    EXPECT_FALSE (packNamed (view.getResults(), "Keys").isValid());
}

TEST_F (SearchLayoutFixture, ManyQuickQueriesOverFiveThousandPresetsEndAsOnePass)
{
    ASSERT_TRUE (service.script ("presets/get_presets/", Answer::json (R"({"presets": [{"id": 90001, "name": "Web Bass", "pack": "Web"}]})")));
    auto list = libraryList();
    // Every seventh preset has the producer "Bassman", 715 of 5000, and those are the ones that
    // "bass" finds; no name or pack contains it.
    for (int i = 0; i < 5000; ++i)
        list.appendChild (makeItem ({ { "name", "Preset " + String (i) }, { "pack", "Pack " + String (i % 40) },
                                      { "producer", i % 7 == 0 ? "Bassman" : "Keyman" } }), nullptr);
    processor.setPresetList (list);
    test::deliverPending();

    auto& view = makeLayout();
    String text;
    for (int i = 0; i < 20; ++i)
    {
        // Even rounds search for "Preset 10" up to "Preset 118" and odd rounds for "bass". The
        // last round is 19, so "bass" is the final text.
        text = i % 2 == 0 ? "Preset 1" + String (i) : "bass";
        view.getSearchBox().setText (text, sendNotificationSync);
        // A short pump lets the layout react to each text, while the next one follows quickly.
        test::pumpFor (5);
    }
    waitForLocalSearch();
    waitForClient();
    // A new text must not start a second search beside one that still runs.
    EXPECT_EQ (view.getPeakConcurrentSearches(), 1);

    // What the model holds besides the web answer is one pass over the final text.
    const auto expected = SearchLayout::findLocalMatches (text, list, processor.getPacks(), [] { return false; });
    StringArray expectedNames, localNames;
    for (const auto& [pack, item] : expected.items)
        expectedNames.add (item["name"].toString());
    // The web item is also filed under "All", so it is skipped by name before the comparison.
    for (const auto& item : itemsOf (view.getResults(), "All"))
        if (item["name"].toString() != "Web Bass")
            localNames.add (item["name"].toString());
    EXPECT_EQ (localNames.size(), expectedNames.size());
    // The order must match too, which shows that no earlier text left items behind or between.
    EXPECT_EQ (localNames, expectedNames);
}

TEST_F (SearchLayoutFixture, BothArrangementsShowFortyResults)
{
    Array<ValueTree> items;
    // Ids and names are unique, since a repeated one would update an existing node and leave fewer
    // than 40 rows.
    for (int i = 0; i < 40; ++i)
        items.add (makeItem ({ { "id", i + 1 }, { "name", "Preset " + String (i + 1) }, { "user_name", "user" + String (i % 5) },
                               { "pack", "Pack " + String (i % 4) } }));
    auto& view = makeLayout();
    waitForClient();
    view.clearResults();
    view.handleSearchResults (makeAnswer ("presets", items));
    ASSERT_EQ (view.getTable().getNumRows(), 40);

    struct Case
    {
        int w, h;
        const char* name;
    };
    for (const auto c : { Case { 900, 300, "search_layout_wide" }, Case { 400, 600, "search_layout_tall" } })
    {
        view.setSize (c.w, c.h);
        test::deliverPending();
        const auto image = test::ui::snapshot (view);
        test::ui::writeArtefact (image, c.name);
        // The tall layout shows the pack and item columns in the table's place.
        const bool tall = c.h > c.w;
        // The cast gives both branches of the conditional a common type, as the columns and the
        // table are different classes.
        Component& results = tall ? static_cast<Component&> (view.getColumns()) : view.getTable();
        const auto area = results.getBounds();
        EXPECT_TRUE (results.isVisible()) << c.name;
        EXPECT_EQ (view.getTable().isVisible(), ! tall) << c.name;
        EXPECT_GT (area.getHeight(), 200) << c.name;
        // The search box must end either above the results or to their left, so one check covers
        // both arrangements without overlap.
        EXPECT_TRUE (view.getSearchBox().getBounds().getBottom() <= area.getY() || view.getSearchBox().getRight() <= area.getX())
            << c.name;
        EXPECT_FALSE (test::ui::isBlank (image.getClippedImage (area)));
    }
    // The loop ended with the tall size, so the columns are the visible view here.
    EXPECT_EQ (view.getColumns().getPresetColumn().getNumRows(), 40) << "the columns show \"All\"";
    EXPECT_FALSE (view.getModeButton().isVisible()) << "a processor that cannot browse audio";
}

} // namespace search_layout_test
