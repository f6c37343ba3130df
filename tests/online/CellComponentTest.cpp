/*
 * Checks the cell of the online results table: its buy button, preview playback, administrator
 * menu and text colour. A cell is built on a real table for one item and one column, and both
 * share the item's tree, so a change made by either side is seen by the other. The purchase
 * question and the menu are reached through replaceable static hooks, which scoped helpers take
 * over and give back, so no dialog blocks a test. What a press really caused is read from the
 * requests the local service received and from the item and user data afterwards.
 */
#include "online/CellComponent.h"
#include "online/BrowserTestItems.h"
#include "online/PurchaseConfirmation.h"
#include "online/ValueTreeTable.h"
#include "core/Constants.h"
#include "engine/AudioFixtures.h"
#include "engine/AudioPlayer.h"
#include "presets_library/LibraryManager.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"
#include "web/WebServiceFixture.h"

#include <gtest/gtest.h>

namespace cell_component_test
{

using namespace juce;
using test::online::makeItem;
using test::online::ScopedAsker;
using Answer = TestWebService::Answer;

namespace
{
    /** Records the administrator menus shown instead of showing them. */
    struct ScopedMenuWatch
    {
        ScopedMenuWatch()
            : previous (CellComponent::adminMenuShower())
        {
            // The menu is copied, so its entries can still be examined after the cell's own menu
            // has gone. The hook holds a pointer to this object, and the destructor therefore has
            // to put the previous one back.
            CellComponent::adminMenuShower() = [this] (PopupMenu& menu, CellComponent&) { menus.push_back (menu); };
        }
        ~ScopedMenuWatch() { CellComponent::adminMenuShower() = previous; }

        std::function<void (PopupMenu&, CellComponent&)> previous;
        std::vector<PopupMenu> menus;
    };

    class CellFixture : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            table = std::make_unique<ValueTreeTable> (rows);
            // The table needs no window, but a size gives it a real layout for the cells that
            // refer to it.
            table->setSize (600, 300);
        }

        void TearDown() override
        {
            // Cells hold a reference to the table. The tests keep them as locals, so they are gone
            // by now.
            table.reset();
            // Settings and user data are shared by the process; an administrator left signed in
            // would change what later tests see.
            shared->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
            shared->userData.removeProperty ("email", nullptr);
            shared->userData.removeProperty ("id", nullptr);
            WebServiceTest::TearDown();
        }

        std::unique_ptr<CellComponent> makeCell (const ValueTree& item, const String& column, int width = 150)
        {
            auto cell = std::make_unique<CellComponent> (*table, item, column);
            cell->setSize (width, 22);
            return cell;
        }

        void signInAsAdmin()
        {
            // The loop copies ValueTree handles, not their contents, so the properties land in the
            // real trees.
            for (auto data : { processUserData(), shared->userData })
                data.setProperty ("email", "boss@tavrin.test", nullptr).setProperty ("id", 3, nullptr);
            // The same address as the user's email goes into the list, which is what makes this
            // user an administrator.
            shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
        }

        SharedResourcePointer<MySharedData> shared;
        ValueTree rows { "presets" };
        std::unique_ptr<ValueTreeTable> table;
    };
}

TEST_F (CellFixture, TheBuyButtonIsPressableForUnownedItemsPricedAboveZero)
{
    struct Case
    {
        ValueTree item;
        const char* text;
        bool enabled;
    };
    // A whole price shows no decimals and a broken one shows two: 5 gives "$5", 0.5 gives "$0.50".
    // A price of 0 counts as owned, and the owned flag wins over a price of 1.99.
    const Case cases[] = {
        { makeItem ({ { "price", 1.99 } }), "$1.99", true },
        { makeItem ({ { "price", 5 } }), "$5", true },
        { makeItem ({ { "price", 0.5 } }), "$0.50", true },
        { makeItem ({ { "price", 0 } }), "Owned", false },
        { makeItem ({ { "price", 1.99 }, { "owned", true } }), "Owned", false },
    };

    for (const auto& c : cases)
    {
        auto cell = makeCell (c.item, "price");
        EXPECT_TRUE (cell->getBuyButton().isVisible());
        // The picture itself is dropped; the cell is painted once before the button's enabled
        // state is read, as after the purchase further down.
        test::ui::snapshot (*cell);
        EXPECT_EQ (cell->getBuyButton().isEnabled(), c.enabled) << c.item.toXmlString();
        EXPECT_EQ (CellComponent::getShownText (c.item, "price"), c.text);
    }
    // A priced item alone is not enough: the button belongs to the price column.
    EXPECT_FALSE (makeCell (makeItem ({ { "price", 1 } }), "name")->getBuyButton().isVisible());
}

TEST_F (CellFixture, BuyingAsksFirstAndCancelSendsNothing)
{
    processUserData().setProperty ("id", 12, nullptr);
    auto item = makeItem ({ { "id", 31 }, { "name", "Warm Pad" }, { "price", 1.99 } });
    rows.appendChild (item, nullptr);
    auto cell = makeCell (item, "price");

    {
        // The inner scope ends this asker, and so restores the hook, before another with the
        // opposite answer takes over.
        ScopedAsker asker (false);
        cell->buttonClicked (&cell->getBuyButton());
        ASSERT_EQ (asker.questions.size(), 1);
        // The escapes are UTF-8 bytes of curly quotes. They go through CharPointer_UTF8 because a
        // String made from a plain char pointer expects ASCII.
        EXPECT_EQ (asker.questions[0], String (CharPointer_UTF8 ("Buy \xe2\x80\x9cWarm Pad\xe2\x80\x9d for $1.99?")));
    }
    // Absence can't be waited for, so a stray request gets 200 ms to arrive. Both addresses are
    // checked, since the item could have been taken for either kind.
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests ("presets/purchase/"), 0);
    EXPECT_EQ (service.countRequests ("clip/purchase/"), 0);

    // An item the user may use already is never offered.
    item.setProperty ("owned", true, nullptr);
    // This asker would say yes, so an empty list of questions shows that the owned flag stopped
    // the purchase before the question. The cell sees the flag without being rebuilt.
    ScopedAsker asker (true);
    cell->buttonClicked (&cell->getBuyButton());
    EXPECT_TRUE (asker.questions.isEmpty());
}

TEST_F (CellFixture, BuyOnAPresetBuysItAtOnceAndMarksItOwned)
{
    StringPairArray prices;
    prices.set ("preset:31", "2");
    // The ids have to line up: account 3 is the user signed in below, and the price key carries
    // preset 31, the item's id. The account starts with 10.0.
    ASSERT_TRUE (service.setAccounts ({ { "cy@example.test", "cy", "pw", "Cy", 3, 10.0 } }, prices));
    processUserData().setProperty ("id", 3, nullptr);

    auto item = makeItem ({ { "id", 31 }, { "name", "Warm Pad" }, { "price", 2 } });
    rows.appendChild (item, nullptr);
    auto cell = makeCell (item, "price");

    ScopedAsker asker (true);
    cell->buttonClicked (&cell->getBuyButton());
    // Counted straight after the click with no waiting, so a preset purchase must be finished when
    // buttonClicked returns.
    ASSERT_EQ (service.countRequests ("presets/purchase/"), 1);
    EXPECT_EQ (service.getRequests ("presets/purchase/")[0].field ("preset_id"), "31");
    EXPECT_TRUE ((bool) item["owned"]);
    // 10.0 less the price of 2 leaves 8.0, and the new balance must reach the local user data.
    EXPECT_DOUBLE_EQ ((double) processUserData()["balance"], 8.0);
    test::ui::snapshot (*cell);
    EXPECT_FALSE (cell->getBuyButton().isEnabled());
    EXPECT_EQ (service.countRequests ("clip/purchase/"), 0);
}

TEST_F (CellFixture, TheKindBoughtComesFromTheResultsRootElseFromTheTitle)
{
    ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (R"({"clip_id": 8})")));
    ASSERT_TRUE (service.script ("presets/purchase/", Answer::json (R"({"balance": 1})")));
    processUserData().setProperty ("id", 12, nullptr);
    ScopedAsker asker (true);

    // A preset in a clip search's results is bought as a clip; a titled item alone as a clip.
    ValueTree root ("Results");
    // The item itself has a name and no title, so the search type at the root, several levels
    // above it, is the one sign that it is a clip.
    root.setProperty ("searchtype", "clips", nullptr);
    auto list = root.getOrCreateChildWithName ("packs", nullptr).getOrCreateChildWithName ("pack", nullptr)
                    .getOrCreateChildWithName ("presets", nullptr);
    auto inClips = makeItem ({ { "id", 8 }, { "name", "Loop" }, { "price", 1 } });
    list.appendChild (inClips, nullptr);
    auto cell = makeCell (inClips, "price");
    cell->buttonClicked (&cell->getBuyButton());
    // Unlike the preset purchase, this request is waited for before its fields are read.
    ASSERT_TRUE (service.waitForRequests ("clip/purchase/", 1));
    EXPECT_EQ (service.getRequests ("clip/purchase/")[0].field ("clip_id"), "8");

    // This item has no parent, so there is no root to ask and the title decides.
    auto titled = makeItem ({ { "id", 9 }, { "title", "Beat" }, { "price", 1 } });
    auto titledCell = makeCell (titled, "price");
    titledCell->buttonClicked (&titledCell->getBuyButton());
    ASSERT_TRUE (service.waitForRequests ("clip/purchase/", 2));
    EXPECT_EQ (service.getRequests ("clip/purchase/")[1].field ("clip_id"), "9");
    EXPECT_EQ (service.countRequests ("presets/purchase/"), 0);
    EXPECT_EQ (asker.questions.size(), 2);
}

TEST_F (CellFixture, TheIconSquarePlaysTheServedPreviewAndTheNextPressStops)
{
    const auto wav = fixtures::writeAudio (roots.folder().getChildFile ("p.wav"), 48000.0, 24000, fixtures::constant (0.5f));
    ASSERT_TRUE (service.script ("audioclip/download/7", Answer::bytes (fixtures::fileBytes (wav), "audio/wav")));
    auto& player = shared->getPreviewPlayer();
    // The player must be prepared before it can play; no audio device does that here.
    player.prepareToPlay (512, 48000.0);

    auto item = makeItem ({ { "id", 7 }, { "title", "Loop" } });
    rows.appendChild (item, nullptr);
    auto name = makeCell (item, "name");
    auto user = makeCell (item, "user");
    EXPECT_EQ (name->getPreviewUrl(), service.getBaseAddress() + "audioclip/download/7");

    // x 30 is outside the icon square at the left of the 22 pixel high cell, x 5 further down is
    // inside it.
    test::ui::sendMouseDown (*name, { 30, 10 });
    test::pumpFor (100);
    EXPECT_FALSE (player.isPlaying()) << "only the icon square previews";

    test::ui::sendMouseDown (*name, { 5, 10 });
    // The file has to be fetched before it can sound, so the start is polled. Asking the cell, not
    // the player, shows that the cell knows the preview is its own.
    ASSERT_TRUE (test::pumpUntil ([&] { return name->isPreviewPlaying(); }));
    EXPECT_EQ (service.countRequests ("audioclip/download/7"), 1);

    // Another cell, and a spot outside its icon square: while a preview plays, such a press stops
    // it. The stop is checked at once, without pumping messages.
    test::ui::sendMouseDown (*user, { 60, 10 });
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (name->isPreviewPlaying());

    // No id and only local links: no preview address of the service.
    const auto local = makeItem ({ { "id", 0 }, { "path", "/tmp/a.wav" } });
    // An id of 0 counts as no id, so the path is returned as it stands.
    EXPECT_EQ (makeCell (local, "name")->getPreviewUrl(), "/tmp/a.wav");
}

TEST_F (CellFixture, OnlyAnAdministratorsRightClickOpensTheMenu)
{
    ASSERT_TRUE (service.script ("presets/list_packs/", Answer::json (R"({"packs": [{"id": 3, "name": "Core"}, {"id": 4, "name": "Other"}]})")));
    // The pack list is requested for this product, as the "product" field checked below shows.
    shared->getLibraryManager().getWebClient().getCurrentQuery().productName = "Tavrin";
    auto item = makeItem ({ { "id", 55 }, { "name", "Warm Pad" }, { "pack", "Core" } });
    rows.appendChild (item, nullptr);
    auto cell = makeCell (item, "name");
    auto other = makeCell (item, "user");

    ScopedMenuWatch watch;
    test::ui::sendMouseDown (*cell, { 60, 10 }, ModifierKeys::rightButtonModifier);
    // The same right click as below, but before signing in: neither a menu nor a request for the
    // packs may result.
    EXPECT_TRUE (watch.menus.empty());
    EXPECT_EQ (service.countRequests ("presets/list_packs/"), 0);

    signInAsAdmin();
    test::ui::sendMouseDown (*cell, { 60, 10 }, ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (watch.menus.empty()) << "a left click opens nothing";
    test::ui::sendMouseDown (*cell, { 60, 10 }, ModifierKeys::rightButtonModifier);
    ASSERT_EQ (watch.menus.size(), 1u);
    // The packs are fetched for the menu, so the request already exists once the menu has been
    // shown.
    EXPECT_EQ (service.getRequests ("presets/list_packs/")[0].field ("product"), "Tavrin");

    // Entries are gathered by item ID through nested menus, each with its text and tick. Items
    // with ID 0, such as separators, can't be chosen and are left out.
    std::map<int, std::pair<String, bool>> entries;
    std::function<void (const PopupMenu&)> collect = [&] (const PopupMenu& menu)
    {
        for (PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& entry = it.getItem();
            if (entry.subMenu != nullptr)
                collect (*entry.subMenu);
            else if (entry.itemID != 0)
                entries[entry.itemID] = { entry.text, entry.isTicked };
        }
    };
    collect (watch.menus[0]);
    // Pack entries are numbered 1000 plus the pack's id, so pack 3 becomes 1003. The tick marks
    // the pack named in the item, here "Core".
    EXPECT_EQ (entries[1003], std::make_pair (String ("Core"), true));
    EXPECT_EQ (entries[1004], std::make_pair (String ("Other"), false));
    EXPECT_EQ (entries[1].first, "Delete");
    EXPECT_EQ (entries[2000].first, "id: 55");

    // An information line does nothing; "Delete" deletes and blanks only this cell.
    CellComponent::menuItemChosen (2001, cell.get());
    EXPECT_TRUE (cell->getItem().isValid());
    CellComponent::menuItemChosen (1, cell.get());
    ASSERT_EQ (service.countRequests ("presets/delete/"), 1);
    const auto request = service.getRequests ("presets/delete/")[0];
    // This compares the names in order as well, so a renamed, added or moved field fails here.
    EXPECT_EQ (request.fieldNames(), StringArray ({ "id", "preset_name", "email" }));
    EXPECT_EQ (request.field ("id"), "55");
    EXPECT_EQ (request.field ("preset_name"), "Warm Pad");
    EXPECT_EQ (request.field ("email"), "boss@tavrin.test");
    EXPECT_FALSE (cell->getItem().isValid());
    EXPECT_EQ (CellComponent::getShownText (cell->getItem(), "name"), "");
    // Comparing ValueTrees asks whether both refer to the same node. The second cell keeps its
    // item and the row stays in the tree, so deleting empties just the cell that was used.
    EXPECT_EQ (other->getItem(), item);
    EXPECT_EQ (rows.getNumChildren(), 1);
}

TEST_F (CellFixture, TextColourShowsWhereTheMediaLies)
{
    const auto link = service.getBaseAddress() + "audio/cached_loop.wav";
    const auto cached = getLocalFileForURL (URL (link));
    // Checked before anything is created on disk, so that the test writes inside the downloads
    // folder.
    ASSERT_TRUE (cached.isAChildOf (userDownloadsFolder));
    ASSERT_TRUE (cached.getParentDirectory().createDirectory());

    auto web = makeItem ({ { "name", "Loop" }, { "download_link", link } });
    auto none = makeItem ({ { "name", "Loop" } });
    auto webCell = makeCell (web, "name", 200);
    auto noneCell = makeCell (none, "name", 200);
    const auto webImage = test::ui::snapshot (*webCell);
    const auto noneImage = test::ui::snapshot (*noneCell);
    test::ui::writeArtefact (webImage, "cell_web_item");
    test::ui::writeArtefact (noneImage, "cell_without_media");

    // Demanding high alpha skips the faint edges of letters. The lime tone can't pass as reddish:
    // its red of 173 is below its green of 255.
    const auto reddish = [] (Colour c) { return c.getAlpha() > 200 && c.getRed() > c.getGreen() + 30 && c.getRed() > c.getBlue() + 30; };
    const auto lime = [] (Colour c) { return test::ui::channelDistance (c, Colour (0xffadff2f)) < 40; };
    // A handful of solid pixels is enough, because thin text leaves few that are fully covered.
    EXPECT_GT (test::ui::countPixels (noneImage, noneImage.getBounds(), reddish), 5);
    EXPECT_EQ (test::ui::countPixels (webImage, webImage.getBounds(), lime), 0);
    EXPECT_FALSE (web.hasProperty ("path"));

    // Once the download is there the row's "path" is that file and the text turns lime.
    ASSERT_TRUE (cached.replaceWithText ("RIFF"));
    // The file appeared on disk without a change to the item, so the cell is given the item again
    // to make it look.
    webCell->setItem (web);
    // The path is written into the shared item, so other users of the row see it too.
    EXPECT_EQ (web["path"].toString(), cached.getFullPathName());
    const auto cachedImage = test::ui::snapshot (*webCell);
    test::ui::writeArtefact (cachedImage, "cell_cached_item");
    EXPECT_GT (test::ui::countPixels (cachedImage, cachedImage.getBounds(), lime), 5);

    // A change of the item itself shows without the cell being pointed at it again.
    none.setProperty ("path", cached.getFullPathName(), nullptr);
    // The paint must read the item afresh: the path was set after this cell was built and setItem
    // has not been called.
    const auto localImage = test::ui::snapshot (*noneCell);
    EXPECT_EQ (test::ui::countPixels (localImage, localImage.getBounds(), reddish), 0);
    EXPECT_EQ (CellComponent::getShownText (none, "name"), "Loop");
}

} // namespace cell_component_test
