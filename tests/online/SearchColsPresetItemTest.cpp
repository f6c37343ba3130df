/*
 * Drives a column of preset rows, and single rows on their own, without the two-column view around
 * them. Column tests hand over a list tree and read back row count, geometry and which item a row
 * holds; row tests build a row over a hand-made item and compare painted pictures, the preview
 * player's state or recorded drags. Items are shared tree handles, so a property set by a test is
 * seen by the row holding that item. The preview player and the drag starter are shared between
 * rows, so a test that uses them stops or restores them itself.
 */
#include "online/SearchColsPresetItem.h"
#include "online/StoreTestFixture.h"
#include "core/Constants.h"
#include "engine/AudioFixtures.h"
#include "engine/AudioPlayer.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace search_cols_preset_item_test
{

using namespace juce;
using namespace test::ui;
using test::online::makeItem;
using Answer = TestWebService::Answer;
using PresetColumn = SearchCols::PresetColumn;
using PresetItem = SearchCols::PresetColumn::PresetItem;

namespace
{
    // The items are handles to the caller's nodes, not copies, which is why tests can compare a
    // row's tree with the item they passed in. A node has one parent at most, so an item must not
    // already sit in another list.
    ValueTree listOf (std::initializer_list<ValueTree> items)
    {
        ValueTree list ("presets");
        for (auto item : items)
            list.appendChild (item, nullptr);
        return list;
    }

    class PresetRowFixture : public test::online::StoreFixture
    {
    protected:
        // The pixel positions in the tests rest on this size: the icon square lies at 4 to 16 in a
        // height of 20, and the mark is looked for 20 pixels from the right edge of the default
        // width.
        std::unique_ptr<PresetItem> makeRow (const ValueTree& item, int w = 240)
        {
            auto row = std::make_unique<PresetItem> (item);
            row->setSize (w, 20);
            return row;
        }

        /** The icon square of a row as painted. */
        static Image iconOf (PresetItem& row) { return snapshot (row).getClippedImage ({ 4, 4, 12, 12 }); }
    };
}

TEST_F (PresetRowFixture, RowsSkipNamelessItemsAndAreReusedForAnotherList)
{
    PresetColumn column;
    column.setBounds (0, 0, 240, 10);
    auto list = listOf ({ makeItem ({ { "name", "One" } }), makeItem ({ { "title", "Two" } }), makeItem ({ { "id", 3 } }),
                          makeItem ({ { "name", "Four" } }), makeItem ({ { "name", "Five" } }) });
    column.setPresets (list);
    ASSERT_EQ (column.getNumRows(), 4);
    // A row takes 24 pixels and 44 follow the last one: 4 x 24 + 44 = 140. The button starts 8
    // pixels below the rows, at 4 x 24 + 8 = 104.
    EXPECT_EQ (column.getHeight(), 140);
    EXPECT_EQ (column.getLoadMoreButton().getY(), 104);
    EXPECT_EQ (column.getRow (3)->getBounds(), Rectangle<int> (0, 72, 240, 20));
    EXPECT_EQ (column.getRow (1)->getText(), "Two") << "a clip row shows its title";
    // Row numbers and list positions part after a skipped item: the third child has neither name
    // nor title, so row 2 holds child 3.
    EXPECT_EQ (column.getRow (2)->tree, list.getChild (3));

    // A shorter list switches the first rows to its items and deletes the rest.
    auto* first = column.getRow (0);
    auto shorter = listOf ({ makeItem ({ { "name", "Alpha" } }), makeItem ({ { "name", "Beta" } }) });
    column.setPresets (shorter);
    ASSERT_EQ (column.getNumRows(), 2);
    // The same pointer as before the switch shows that the row object was kept and only its tree
    // replaced. The height follows the new count: 2 x 24 + 44 = 92.
    EXPECT_EQ (column.getRow (0), first);
    EXPECT_EQ (first->tree, shorter.getChild (0));
    EXPECT_EQ (column.getNumChildComponents(), 3) << "two rows and the button";
    EXPECT_EQ (column.getHeight(), 92);

    // An added item gets a row at its place unless a row shows its name; a removed one none.
    auto gamma = makeItem ({ { "name", "Gamma" } });
    // The item goes into the list before the column hears of it, because its index there decides
    // the row's place: 1, between Alpha and Beta.
    shorter.addChild (gamma, 1, nullptr);
    column.addPreset (gamma);
    ASSERT_EQ (column.getNumRows(), 3);
    EXPECT_EQ (column.getRow (1)->tree, gamma);
    // A different id does not make it a new entry; the name alone already has a row.
    auto twin = makeItem ({ { "name", "Beta" }, { "id", 9 } });
    shorter.appendChild (twin, nullptr);
    column.addPreset (twin);
    auto gone = makeItem ({ { "name", "Gone" } });
    shorter.appendChild (gone, nullptr);
    // No row shows this name, so its absence from the list is the one thing that can keep it out.
    shorter.removeChild (gone, nullptr);
    column.addPreset (gone);
    EXPECT_EQ (column.getNumRows(), 3);

    column.setSelectedPreset (gamma);
    EXPECT_TRUE (column.getRow (1)->selected);
    EXPECT_FALSE (column.getRow (0)->selected);

    column.setPresets (ValueTree ("presets"));
    EXPECT_EQ (column.getNumRows(), 0);
    column.clear();
    EXPECT_EQ (column.getNumChildComponents(), 0);
    EXPECT_FALSE (column.getSelectedPreset().isValid());
}

TEST_F (PresetRowFixture, AnAddedItemIsComparedWithTheNamesShownNowCaseSensitivelyAndTitlesApartFromNames)
{
    PresetColumn column;
    column.setBounds (0, 0, 240, 10);
    auto first = listOf ({ makeItem ({ { "name", "Alpha" } }), makeItem ({ { "name", "Beta" } }) });
    column.setPresets (first);
    auto second = listOf ({ makeItem ({ { "name", "Gamma" } }) });
    // Replacing the list must also replace the set of names that additions are compared with; a
    // leftover "Alpha" would block the item added below.
    column.setPresets (second);

    const auto append = [&second] (ValueTree item)
    {
        second.appendChild (item, nullptr);
        return item;
    };
    // "Alpha" left with the first list; "gamma" differs by case; a title is not a name.
    const auto alpha = append (makeItem ({ { "name", "Alpha" } }));
    const auto lower = append (makeItem ({ { "name", "gamma" } }));
    const auto twin = append (makeItem ({ { "name", "Gamma" } }));
    const auto titled = append (makeItem ({ { "title", "Gamma" } }));
    const auto again = append (makeItem ({ { "title", "Gamma" }, { "id", 2 } }));
    // Starting from the row "Gamma", alpha and lower get rows, twin is dropped for its name,
    // titled gets a row, and again is dropped for its title despite the new id: 1 + 3 = 4 rows.
    column.addPresets ({ alpha, lower, twin, titled, again });
    ASSERT_EQ (column.getNumRows(), 4);
    EXPECT_EQ (column.getRow (1)->tree, alpha);
    EXPECT_EQ (column.getRow (2)->tree, lower);
    EXPECT_EQ (column.getRow (3)->tree, titled);
    EXPECT_EQ (column.getHeight(), 24 * 4 + 44);

    // After clear() nothing is shown, so the names come back.
    column.clear();
    // The item is still a child of second, and the column accepts it without a new setPresets().
    column.addPreset (alpha);
    EXPECT_EQ (column.getNumRows(), 1);
}

TEST_F (PresetRowFixture, APresetInItsPacksFolderShowsNoOnlineMarkAndAnswerNamesStayInsidePresets)
{
    auto item = makeItem ({ { "name", "Warm Pad" }, { "product_name", "Tavrin" }, { "pack", "Core" },
                            { "preview_link", service.getBaseAddress() + "previews/warm.mp3" } });
    auto row = makeRow (item);
    // Painted before the file exists, as the reference for the online mark.
    const auto online = snapshot (*row);
    EXPECT_FALSE (row->getLocalFile().existsAsFile());

    const auto fx = userPresetsFolder.getChildFile ("Tavrin").getChildFile ("Core").getChildFile ("Warm Pad.fx");
    ASSERT_TRUE (fx.getParentDirectory().createDirectory());
    ASSERT_TRUE (fx.replaceWithText ("<preset/>"));
    // The same row finds the file without being told, so the lookup has to happen again after the
    // first one failed. The path is product, pack, then the name with ".fx".
    EXPECT_EQ (row->getLocalFile(), fx);
    const auto local = snapshot (*row);
    const Rectangle<int> mark (240 - 20, 2, 16, 16);
    EXPECT_GT (countDifferences (online.getClippedImage (mark), local.getClippedImage (mark), 8), 10);
    writeArtefact (online, "preset_row_online");

    // Names from an answer never reach outside Presets.
    const auto outside = userDataRoot.getChildFile ("Core").getChildFile ("Evil.fx");
    // The file really exists, so a lookup that followed the names out of the folder would have
    // something to return.
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    ASSERT_TRUE (outside.replaceWithText ("<preset/>"));
    for (auto* product : { "..", "../..", "/" })
    {
        auto evil = makeItem ({ { "name", "Evil" }, { "product_name", product }, { "pack", "Core" } });
        const auto file = makeRow (evil)->getLocalFile();
        // Either outcome is fine: no file at all, or one below the presets folder.
        EXPECT_TRUE (file == File() || file.isAChildOf (userPresetsFolder)) << product << " -> " << file.getFullPathName();
    }
}

TEST_F (PresetRowFixture, ARowFollowsItsItemsChangesAndIsCopiedWhileNothingChanged)
{
    auto item = makeItem ({ { "name", "Warm Pad" } });
    auto row = makeRow (item);
    const auto plain = snapshot (*row);
    // Read after the first paint, so the second snapshot must leave the count as it is.
    const auto renders = row->getPictureRenderCount();
    EXPECT_EQ (countDifferences (plain, snapshot (*row)), 0);
    EXPECT_EQ (row->getPictureRenderCount(), renders) << "an unchanged row is copied";

    // Each change draws what a row made for the changed item from the start draws.
    const auto sameAsFresh = [this, &row] (const ValueTree& wanted) {
        // The fresh row has no earlier picture to reuse, which makes it the reference for what the
        // long-lived row should show.
        return countDifferences (snapshot (*row), snapshot (*makeRow (wanted))) == 0;
    };
    item.setProperty ("preview_link", service.getBaseAddress() + "previews/warm.mp3", nullptr);
    EXPECT_TRUE (sameAsFresh (item)) << "a preview link brings the play icon and the online mark";
    // Rules out that the two rows agreed merely because neither drew the change.
    EXPECT_GT (countDifferences (plain.getClippedImage ({ 4, 4, 12, 12 }), iconOf (*row)), 0);

    // The link sits in a child node here, and a title stands beside a name, so the row has to look
    // further than the item's "name" and own link.
    auto clip = makeItem ({ { "title", "Clip" }, { "name", "Other" } });
    ValueTree asset ("asset");
    asset.setProperty ("preview_link", service.getBaseAddress() + "previews/clip.mp3", nullptr);
    clip.appendChild (asset, nullptr);
    row->tree = clip;
    EXPECT_TRUE (sameAsFresh (clip)) << "a row switched to another item";
    // A change after the switch shows that the row follows the new tree, not just its state at
    // assignment.
    clip.setProperty ("title", "Renamed Clip", nullptr);
    EXPECT_TRUE (sameAsFresh (clip));
    EXPECT_GT (row->getPictureRenderCount(), renders);
}

TEST_F (PresetRowFixture, ThePressZoneIsTheLeftTwentyPixelsAndOnlyThePlayingRowShowsStop)
{
    const auto wav = fixtures::writeAudio (roots.folder().getChildFile ("loop.wav"), 48000.0, 48000, fixtures::constant (0.5f));
    const auto upper = fixtures::writeAudio (roots.folder().getChildFile ("loud.WAV"), 48000.0, 48000, fixtures::constant (0.5f));
    ASSERT_TRUE (service.script ("previews/web.wav", Answer::bytes (fixtures::fileBytes (wav), "audio/wav")));
    auto& player = shared->getPreviewPlayer();
    player.prepareToPlay (512, 48000.0);

    auto local = makeRow (makeItem ({ { "name", "Local" }, { "path", wav.getFullPathName() } }));
    // Its file does not exist and it is never pressed, so it serves as the idle row throughout.
    auto other = makeRow (makeItem ({ { "name", "Other" }, { "path", roots.folder().getChildFile ("none.wav").getFullPathName() } }));
    auto web = makeRow (makeItem ({ { "title", "Web" }, { "preview_link", service.getBaseAddress() + "previews/web.wav" } }));
    const auto idleIcon = iconOf (*other);

    sendMouseDown (*local, { 20, 10 });
    // Time for a wrongly started preview to show itself before the check.
    pumpFor (100);
    EXPECT_FALSE (player.isPlaying()) << "x 20 is outside the zone";
    sendMouseDown (*local, { 19, 10 });
    ASSERT_TRUE (pumpUntil ([&] { return player.isPlaying(); }));
    EXPECT_EQ (player.getLoadedFile(), wav.getFullPathName());
    EXPECT_TRUE (local->isPlayingThisItem());
    EXPECT_FALSE (web->isPlayingThisItem());
    EXPECT_GT (countDifferences (iconOf (*local), idleIcon, 8), 4) << "stop, not play";
    // The player is shared, so its playing state alone must not change a row's icon; the row has
    // to compare what is playing with its own item.
    EXPECT_EQ (countDifferences (iconOf (*other), idleIcon, 2), 0);

    // A web item previews its address.
    sendMouseDown (*web, { 5, 10 });
    ASSERT_TRUE (pumpUntil ([&] { return web->isPlayingThisItem(); }, 10000));
    // One player serves the rows, so starting the web item ends the local one.
    EXPECT_FALSE (local->isPlayingThisItem());

    // A path with an upper-case extension is not played as a file.
    auto shouting = makeRow (makeItem ({ { "name", "Loud" }, { "path", upper.getFullPathName() } }));
    // The file exists and holds the same audio as the lower-case one, leaving the case of the
    // extension as the difference.
    sendMouseDown (*shouting, { 5, 10 });
    pumpFor (100);
    EXPECT_NE (player.getLoadedFile(), upper.getFullPathName());
    player.stop();
}

TEST_F (PresetRowFixture, ADragStartsAtTenPixelsWithThePathElseTheLink)
{
    std::vector<std::pair<PresetItem*, String>> started;
    const auto previous = PresetItem::dragStarter();
    // The recorder replaces the starter for the whole program and holds a reference to started, so
    // it must be gone before started is.
    PresetItem::dragStarter() = [&started] (PresetItem& row, const String& description, const Image& image)
    {
        EXPECT_EQ (image.getBounds(), Rectangle<int> (0, 0, 200, 20));
        started.emplace_back (&row, description);
    };

    auto local = makeRow (makeItem ({ { "name", "Local" }, { "path", "/somewhere/a.wav" }, { "download_link", "https://x.test/a.wav" } }));
    auto web = makeRow (makeItem ({ { "name", "Web" }, { "preview_link", "https://x.test/b.mp3" } }));
    auto bare = makeRow (makeItem ({ { "name", "Bare" } }));

    local->mouseDrag (makeDragEvent (*local, { 30, 10 }, { 39, 10 }));
    EXPECT_TRUE (started.empty()) << "9 pixels start nothing";
    local->mouseDrag (makeDragEvent (*local, { 30, 10 }, { 40, 10 }));
    // Straight up by 10 pixels: distance counts, not direction.
    web->mouseDrag (makeDragEvent (*web, { 30, 10 }, { 30, 0 }));
    bare->mouseDrag (makeDragEvent (*bare, { 30, 10 }, { 50, 10 }));
    // Put back before the ASSERT below, which would leave the test early and keep the recorder
    // installed.
    PresetItem::dragStarter() = previous;

    ASSERT_EQ (started.size(), 3u);
    EXPECT_EQ (started[0], std::make_pair (local.get(), String ("/somewhere/a.wav")));
    EXPECT_EQ (started[1], std::make_pair (web.get(), String ("https://x.test/b.mp3")));
    // A row without a path or link still starts a drag.
    EXPECT_EQ (started[2].second, String()) << "no path and no links: an empty description";
    writeArtefact (local->makeDragImage(), "preset_row_drag_image");
}

/** Reads the live pointer (one per display): runs one at a time after the rest. */
class PresetRowHover : public PresetRowFixture
{
};

TEST_F (PresetRowHover, ARowLightsUpWhileHoveredAndFadesOutAfterTheMouseLeaves)
{
    Component window;
    window.setBounds (100, 100, 300, 60);
    auto row = makeRow (makeItem ({ { "name", "Hover" } }));
    // The row covers x 10 to 250 and y 20 to 40 of the window, so the point (5, 5) used for
    // leaving lies outside it.
    row->setTopLeftPosition (10, 20);
    window.addAndMakeVisible (*row);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }));
    EXPECT_EQ (row->fadeCount, 100) << "no highlight before the mouse came";

    // Entering repaints the row, which restarts the highlight; leaving repaints it into its fade.
    Desktop::setMousePosition (row->localPointToGlobal (Point<int> (50, 10)));
    // The pointer is moved and an event is sent as well, so that code reading the live position
    // and code receiving the event agree.
    ASSERT_TRUE (sendPeerMouse (*row, { 50, 10 }, ModifierKeys()));
    ASSERT_TRUE (pumpUntil ([&] { return row->fadeCount == 0; }, 10000));
    Desktop::setMousePosition (window.localPointToGlobal (Point<int> (5, 5)));
    ASSERT_TRUE (sendPeerMouse (window, { 5, 5 }, ModifierKeys()));
    // fadeCount runs from 0, fully lit, up to 100 at rest; half way is enough to show that the
    // fade is under way.
    EXPECT_TRUE (pumpUntil ([&] { return row->fadeCount >= 50; }, 10000));
    window.removeFromDesktop();
}

} // namespace search_cols_preset_item_test
