/*
 * Tests pack tiles and the column that stacks them: what a tile shows for a pack tree, how it
 * keeps a picture of itself, how artwork is fetched and drawn, and what dropping, exploring and
 * downloading ask of the service. Tiles follow their tree live, so several cases change it and
 * compare the tile with one drawn afresh. Network cases script the answers first, then wait until
 * the client is idle or a cache file exists, and paint the tile again before they look at its
 * artwork. Download cases hold chosen answers back so that a pass can be watched while it is still
 * running.
 */
#include "online/SearchColsPackItem.h"
#include "online/StoreTestFixture.h"
#include "support/DamagedPictures.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>
#include <thread>

namespace search_cols_pack_item_test
{

using namespace juce;
using namespace test::ui;
using test::online::makeItem;
using Answer = TestWebService::Answer;
using PackColumn = SearchCols::PackColumn;
using PackItem = SearchCols::PackColumn::PackItem;

namespace
{
    class PackTileFixture : public test::online::StoreFixture
    {
    protected:
        std::unique_ptr<PackItem> makeTile (const ValueTree& pack, int w = 200, int h = 200)
        {
            auto tile = std::make_unique<PackItem> (pack);
            tile->setSize (w, h);
            return tile;
        }

        String link (const String& path) const { return service.getBaseAddress() + path; }

        // Where the client stores what it fetched from a service path. The cases take the file's
        // existence as the sign that a download is over.
        File cacheFile (const String& path) const { return getLocalFileForURL (URL (link (path))); }

        /** A pack of n presets the library lists for "Tavrin", each answered as one of the pack;
            the records from stallFrom on are held by the service. Returns the result-tree node. */
        ValueTree scriptPack (int id, const String& name, int n, int stallFrom = -1)
        {
            auto pack = makePack ({ { "id", id }, { "name", name }, { "plugin", "Tavrin" } }, n);
            // The library gets an entry with the same id, name and count as the returned node, so
            // a download started by id and the tile made from the node speak of the same pack.
            library().updatePackInfo ("Tavrin", packAnswer (id, name, n));
            Array<Answer> records;
            for (int i = 0; i < n; ++i)
            {
                auto answer = Answer::json ("{\"pack_id\": " + String (id) + ", \"name\": \"Preset " + String (i + 1) + "\"}");
                // The index counts from 0 while the names count from 1: for two presets and
                // stallFrom 1, "Preset 1" is answered at once and "Preset 2" is held. The default
                // of -1 holds none.
                records.add (stallFrom >= 0 && i >= stallFrom ? answer.withStall (0, 20000) : answer);
            }
            EXPECT_TRUE (service.script ("presets/get_preset/", records));
            // 9 is the length of the text without its terminating zero.
            EXPECT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9))));
            return pack;
        }
    };
}

TEST_F (PackTileFixture, LocalGroupsShowNoButtonsAndCountsComeFromTheListWhenTheServiceGivesNone)
{
    struct Case
    {
        ValueTree pack;
        bool buttons;
        int count;
    };
    // An id of -1, or none at all, marks a local group without buttons. A preset_count of 0 counts
    // as not given, so "Core" shows its three listed presets, while "Big" shows 48 although only
    // three are listed.
    const Case cases[] = {
        { makePack ({ { "name", "All" }, { "id", -1 } }, 4), false, 4 },
        { makePack ({ { "name", "User" } }, 2), false, 2 },
        { makePack ({ { "name", "Core" }, { "id", 5 }, { "preset_count", 0 } }, 3), true, 3 },
        { makePack ({ { "name", "Empty" }, { "id", 6 } }), true, 0 },
        { makePack ({ { "name", "Big" }, { "id", 7 }, { "preset_count", 48 } }, 3), true, 48 },
    };
    for (const auto& c : cases)
    {
        auto tile = makeTile (c.pack);
        EXPECT_EQ (tile->getViewButton().isVisible(), c.buttons) << tile->getPackName();
        EXPECT_EQ (tile->getDownloadButton().isVisible(), c.buttons) << tile->getPackName();
        EXPECT_EQ (tile->getPresetCount(), c.count) << tile->getPackName();
        EXPECT_FALSE (isBlank (snapshot (*tile)));
    }

    // A nameless pack shows its "pack_name"; the buttons sit below the middle, s = w / 6.
    auto tile = makeTile (makePack ({ { "pack_name", "Vinyl" }, { "id", 8 } }), 180, 90);
    EXPECT_EQ (tile->getPackName(), "Vinyl");
    // For w = 180, s is 30 and the middle is at x 90: this button ends 2 before it, the other
    // starts 2 after it. The y is h / 2 + w / 2 - s - 4 = 45 + 90 - 30 - 4 = 101, so it depends on
    // the width as well, and in a tile as flat as this one it falls below the lower edge.
    EXPECT_EQ (tile->getViewButton().getBounds(), Rectangle<int> (90 - 30 - 2, 45 + 90 - 30 - 4, 30, 30));
    EXPECT_EQ (tile->getDownloadButton().getBounds(), Rectangle<int> (92, 45 + 90 - 30 - 4, 30, 30));
}

TEST_F (PackTileFixture, ATileFollowsItsPacksNameAndCountAndIsCopiedWhileNothingChanged)
{
    auto pack = makePack ({ { "name", "Core" }, { "id", 5 } }, 3);
    auto tile = makeTile (pack);
    // The tile above its buttons, whose looks are the buttons' own.
    const auto settled = [] (PackItem& t) { return snapshot (t).getClippedImage ({ 0, 0, 200, 150 }); };
    const auto before = settled (*tile);
    // Equal pixels alone cannot tell a copy from a second drawing, so the number of renders is
    // compared as well.
    const auto renders = tile->getTileRenderCount();
    EXPECT_EQ (countDifferences (before, settled (*tile)), 0);
    EXPECT_EQ (tile->getTileRenderCount(), renders) << "an unchanged tile is copied";

    // Each change draws what a tile made for the changed pack from the start draws.
    const auto sameAsFresh = [this, &tile, &pack, &settled] {
        // A tile that missed a change would go on copying its old picture and differ from the
        // fresh one, so no expected pixels have to be written down.
        return countDifferences (settled (*tile), settled (*makeTile (pack))) == 0;
    };
    pack.setProperty ("name", "Core Two", nullptr);
    EXPECT_TRUE (sameAsFresh()) << "renamed";
    // The pack has no preset_count yet, so the shown count follows the list from 3 to 4. The
    // property set further down then takes over with 40.
    pack.getChildWithName ("presets").appendChild (makeItem ({ { "name", "Fourth" } }), nullptr);
    EXPECT_TRUE (sameAsFresh()) << "a preset more";

    // A change filed from another thread shows once the message thread has it.
    std::thread ([pack]() mutable { pack.setProperty ("preset_count", 40, nullptr); }).join();
    // The join has already ended the write, so two threads do not touch the tree at once. What is
    // left is the news of the change, which reaches the tile when messages are delivered.
    test::deliverPending();
    EXPECT_TRUE (sameAsFresh()) << "a count from the service";
}

TEST_F (PackTileFixture, AKeptTileDrawsThePixelsOfDrawingItsTextsFramesAndGlowDirectly)
{
    struct Case
    {
        const char* name;
        ValueTree pack;
        Point<int> size, place;
        bool selected;
    };
    const Case cases[] = {
        { "plain", makePack ({ { "name", "Core" }, { "id", 5 } }, 3), { 200, 200 }, { 0, 0 }, false },
        { "selected, moved", makePack ({ { "name", "Deep Bass Kit" }, { "id", 6 } }, 12), { 300, 140 }, { 333, 157 }, true },
        { "local group", makePack ({ { "name", "All" }, { "id", -1 } }, 4), { 150, 220 }, { 41, 603 }, false },
    };
    for (const auto& c : cases)
    {
        // The tile sits in a parent so that it can be drawn at uneven offsets such as (333, 157);
        // the kept picture must match direct drawing wherever the tile is.
        Component parent;
        parent.setSize (1200, 900);
        auto tile = makeTile (c.pack, c.size.x, c.size.y);
        tile->selected = c.selected;
        parent.addAndMakeVisible (*tile);
        tile->setTopLeftPosition (c.place);
        // The tile's own area: its buttons draw themselves.
        const auto tileOnly = [&] {
            const auto image = snapshot (*tile);
            return image.getClippedImage ({ 0, 0, c.size.x, tile->getViewButton().getY() });
        };
        // Switches the kept picture off for one drawing and on again before it returns, so the
        // helper can stand beside tileOnly in one call whichever of the two runs first. The copy
        // gives the result pixels of its own, since a clipped image is only a view of the larger
        // one.
        const auto drawnDirectly = [&] {
            tile->keepsWholePicture = false;
            const auto image = tileOnly().createCopy();
            tile->keepsWholePicture = true;
            return image;
        };

        const auto direct = drawnDirectly();
        // Read after the direct drawing, so that only the two pictures below are counted: the
        // first renders the tile once, the second copies it, which makes renders + 1.
        const auto renders = tile->getTileRenderCount();
        EXPECT_EQ (countDifferences (tileOnly(), direct), 0) << c.name << ", drawn anew";
        EXPECT_EQ (countDifferences (tileOnly(), direct), 0) << c.name << ", copied";
        EXPECT_EQ (tile->getTileRenderCount(), renders + 1) << c.name;

        // The case is const, so the change goes through a second handle. Both refer to the same
        // node, so the tile sees the new name.
        ValueTree (c.pack).setProperty ("name", "Renamed", nullptr);
        EXPECT_EQ (countDifferences (tileOnly(), drawnDirectly()), 0) << c.name << ", renamed";
        // A move alone must not leave the tile with pixels that fitted its old place.
        tile->setTopLeftPosition (c.place + Point<int> (217, 31));
        EXPECT_EQ (countDifferences (tileOnly(), drawnDirectly()), 0) << c.name << ", moved";
        parent.removeChildComponent (tile.get());
    }
}

TEST_F (PackTileFixture, TheColumnShowsEachNameOnceSelectsTheFirstAndStacksSquareAndStrips)
{
    ValueTree packs ("packs");
    for (auto* name : { "A", "B", "A", "C" })
        packs.appendChild (makePack ({ { "name", name } }), nullptr);
    // The column goes by "name" only. The second "A" and this pack without a name are left out, so
    // five packs make three tiles.
    packs.appendChild (makePack ({ { "pack_name", "Nameless" } }), nullptr);

    PackColumn column;
    // The height of 50 does not last: adding the packs sets a height that fits the tiles.
    column.setBounds (0, 0, 200, 50);
    column.addPacks (packs);
    ASSERT_EQ (column.getNumTiles(), 3);
    EXPECT_EQ (column.getSelectedPack(), packs.getChild (0));

    // The selected tile is a square of the column's width, the others are strips of half that
    // height, and 2 pixels lie between them: 200 + 2 = 202, then 202 + 100 + 2 = 304. The last
    // strip ends at 404, and the column is 18 higher than that.
    const Rectangle<int> expected[] = { { 0, 0, 200, 200 }, { 0, 202, 200, 100 }, { 0, 304, 200, 100 } };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (column.getTile (i)->getBounds(), expected[i]) << i;
    EXPECT_EQ (column.getHeight(), 422);

    // Selection is by node: an equal copy selects nothing.
    column.setSelectedPack (packs.getChild (1).createCopy());
    // The copy has equal contents but is another node, so it matches no tile, and the earlier
    // selection of the first tile is gone too.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (column.getTile (i)->selected);
    // The selection moves to "B", which grows to the square while "A" shrinks to a strip.
    column.setSelectedPack (packs.getChild (1));
    EXPECT_TRUE (column.getTile (1)->selected);
    EXPECT_EQ (column.getTile (1)->getHeight(), 200);
    EXPECT_EQ (column.getTile (0)->getHeight(), 100);

    // A second call adds only new names and keeps the selection.
    packs.appendChild (makePack ({ { "name", "D" } }), nullptr);
    column.addPacks (packs);
    EXPECT_EQ (column.getNumTiles(), 4);
    EXPECT_EQ (column.getSelectedPack(), packs.getChild (1));

    column.clear();
    EXPECT_EQ (column.getNumTiles(), 0);
    // Checked apart from the tile count, as a tile left behind as a child component would still be
    // on screen.
    EXPECT_EQ (column.getNumChildComponents(), 0);
    EXPECT_FALSE (column.getSelectedPack().isValid());
}

TEST_F (PackTileFixture, ArtworkComesFromEitherLinkIsNeverEnlargedAndDamagedArtworkLeavesNoImage)
{
    ASSERT_TRUE (service.script ("art/small.png", Answer::bytes (pngBytes (40, 40, Colours::red), "image/png")));
    ASSERT_TRUE (service.script ("art/bad.png", Answer::bytes (MemoryBlock ("not a picture at all", 20), "image/png")));
    // Held for 1500 ms, so that a tile can be painted while its artwork is still on the way.
    ASSERT_TRUE (service.script ("art/slow.png", Answer::bytes (pngBytes (40, 40, Colours::red), "image/png").withDelay (1500)));
    // Requests left from the set-up have to finish first, or they would be counted against the
    // tile that must not ask for anything.
    waitForClient();
    const auto before = service.countRequests();

    // Neither link: the black placeholder and no request.
    auto plain = makeTile (makePack ({ { "id", 1 } }));
    snapshot (*plain);
    // A request made by mistake would get time to reach the service before the count is compared.
    pumpFor (300);
    EXPECT_EQ (service.countRequests(), before);
    EXPECT_EQ (plain->getImage().getWidth(), 200);
    EXPECT_TRUE (regionIs (Image (plain->getImage()), { 0, 0, 200, 200 }, Colours::black, 0));

    // "artwork_link" alone is used; "image_link" wins over it.
    auto art = makeTile (makePack ({ { "id", 2 }, { "artwork_link", link ("art/small.png") } }));
    // The address in "artwork_link" has no scripted answer; the check that it is never requested
    // shows which link won.
    auto both = makeTile (makePack ({ { "id", 3 }, { "image_link", link ("art/small.png") }, { "artwork_link", link ("art/other.png") } }));
    auto damaged = makeTile (makePack ({ { "id", 4 }, { "image_link", link ("art/bad.png") } }));
    // The damaged file is cached like the good one, because its bytes are not decoded until a tile
    // paints them.
    ASSERT_TRUE (pumpUntil ([&] { return cacheFile ("art/small.png").existsAsFile() && cacheFile ("art/bad.png").existsAsFile(); }, 10000));
    EXPECT_EQ (service.countRequests ("art/other.png"), 0);
    EXPECT_EQ (service.countRequests ("art/small.png"), 1) << "one download for both tiles";

    // The paths are read after a paint, since that is when a tile loads its cached file.
    const auto artImage = snapshot (*art);
    snapshot (*both);
    EXPECT_EQ (art->getLoadedImagePath(), cacheFile ("art/small.png").getFullPathName());
    EXPECT_EQ (both->getLoadedImagePath(), cacheFile ("art/small.png").getFullPathName());
    EXPECT_EQ (art->getImage().getWidth(), 40);

    // Besides its own checks, this picture stands for a tile without artwork in the pixel
    // comparisons below.
    const auto damagedImage = snapshot (*damaged);
    EXPECT_TRUE (damaged->getLoadedImagePath().isEmpty());
    EXPECT_FALSE (damaged->getImage().isValid());
    EXPECT_FALSE (isBlank (damagedImage)) << "the tile is drawn without an image";
    snapshot (*damaged);
    EXPECT_EQ (service.countRequests ("art/bad.png"), 1) << "a cached file is read again, not fetched again";

    // 40 x 40 stays 40 x 40 in the middle: the red shows inside it and nowhere else.
    EXPECT_GT (channelDistance (artImage.getPixelAt (100, 90), damagedImage.getPixelAt (100, 90)), 20);
    // Centred in a tile 200 wide, the artwork covers x 80 to 120, so 100 lies inside it and 60
    // outside.
    EXPECT_LE (channelDistance (artImage.getPixelAt (60, 90), damagedImage.getPixelAt (60, 90)), 2);

    // Links the client may not fetch (plain http off the loopback, local files) are never asked for.
    for (auto* refused : { "http://example.test/a.png", "file:///etc/hosts.png", "ftp://example.test/a.png" })
    {
        auto tile = makeTile (makePack ({ { "id", 6 }, { "image_link", refused } }));
        snapshot (*tile);
        // Looked at straight after the paint: a refused link must not even enter the queue.
        EXPECT_EQ (client().getNumQueued() + client().getNumRunningDownloads(), 0) << refused;
        EXPECT_TRUE (tile->getLoadedImagePath().isEmpty()) << refused;
    }

    // Slow artwork: drawn without it until it arrives.
    auto slow = makeTile (makePack ({ { "id", 5 }, { "image_link", link ("art/slow.png") } }));
    snapshot (*slow);
    EXPECT_TRUE (slow->getLoadedImagePath().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return cacheFile ("art/slow.png").existsAsFile(); }, 10000));
    // The arrival of the file alone is not enough for the check; this paint takes it up.
    snapshot (*slow);
    EXPECT_EQ (slow->getImage().getWidth(), 40);
}

TEST_F (PackTileFixture, DamagedArtworkOfEveryKindDrawsTheTileWithoutItAndGoodArtworkDraws)
{
    // Two good pictures join the damaged ones and go through the same steps, so a tile that drew
    // no artwork at all would fail here.
    auto cases = test::damagedPictures();
    cases.push_back ({ "good.png", test::encodePlainPicture (Colours::red, PNGImageFormat()) });
    cases.push_back ({ "good.jpg", test::encodePlainPicture (Colours::blue, JPEGImageFormat()) });
    int id = 10;
    for (const auto& c : cases)
    {
        const String name (c.name);
        SCOPED_TRACE (name);
        const bool good = name.startsWith ("good");
        const auto path = "damaged-art/" + name;
        ASSERT_TRUE (service.script (path, Answer::bytes (c.bytes, name.endsWith (".png") ? "image/png" : "image/jpeg")));

        // Each picture gets a pack id and a path of its own, so no case can be served from the
        // cache file of another.
        auto tile = makeTile (makePack ({ { "id", ++id }, { "image_link", link (path) } }));
        snapshot (*tile);
        // A damaged picture leaves nothing on the tile to wait for, so the wait is for the request
        // to have been counted and the client to have nothing queued or running.
        ASSERT_TRUE (pumpUntil ([&] { return service.countRequests (path) == 1 && client().getNumRunningDownloads() == 0
                                             && client().getNumQueued() == 0; }, 10000));
        test::deliverPending();
        const auto after = snapshot (*tile);
        snapshot (*tile);   // a damaged file is read again at each paint
        EXPECT_EQ (tile->getImage().isValid(), good);
        EXPECT_EQ (tile->getLoadedImagePath().isNotEmpty(), good);
        EXPECT_FALSE (isBlank (after)) << "the tile is drawn";
        if (good)
        {
            EXPECT_EQ (tile->getImage().getWidth(), 40);
            const auto centre = after.getPixelAt (100, 90);
            // Only a clear lead of the right colour is asked for and not an exact value, since
            // JPEG is lossy.
            EXPECT_TRUE (name.endsWith (".png") ? centre.getRed() > centre.getBlue() + 60
                                                : centre.getBlue() > centre.getRed() + 60) << centre.toString();
        }
        else
        {
            // The artwork's 40 x 40 middle looks like the tile beside it (the shading varies a little).
            EXPECT_LE (channelDistance (after.getPixelAt (100, 90), after.getPixelAt (60, 90)), 12);
        }
    }
}

TEST_F (PackTileFixture, OnlyAnAdministratorsLowerCaseImageDropUpdatesThePackImage)
{
    const auto png = roots.folder().getChildFile ("a.png");
    const auto upper = roots.folder().getChildFile ("A.PNG");
    const auto jpg = roots.folder().getChildFile ("cover.jpg");
    // The content is no picture at all, so a drop that is accepted is accepted for its file name.
    // Where file names ignore case, the first two paths are one file, which does no harm as all
    // get the same bytes.
    for (auto& f : { png, upper, jpg })
        ASSERT_TRUE (f.replaceWithData ("img", 3));
    auto clipPack = makeTile (makePack ({ { "id", 21 }, { "name", "Beats" }, { "producer", "Bassman" } }));
    auto presetPack = makeTile (makePack ({ { "id", 22 }, { "name", "Pads" } }));

    EXPECT_FALSE (clipPack->isInterestedInFileDrag ({ png.getFullPathName() }));
    // The drop is made although the tile showed no interest, because filesDropped has to check the
    // account by itself. It is tried signed out, signed in without the rights, and then as an
    // administrator with an upper-case ending.
    clipPack->filesDropped ({ png.getFullPathName() }, 10, 10);
    signIn (false);
    clipPack->filesDropped ({ png.getFullPathName() }, 10, 10);
    signIn (true);
    EXPECT_TRUE (clipPack->isInterestedInFileDrag ({ png.getFullPathName() }));
    clipPack->filesDropped ({ upper.getFullPathName() }, 10, 10);
    // The client has to be idle before zero is counted, or a request still on its way would be
    // missed.
    waitForClient();
    EXPECT_EQ (service.countRequests ("clips/pack/update/"), 0);

    // Two files in one drop make a single update with the first of them. The pack with a producer
    // goes to the clip address, the one without to the preset address.
    clipPack->filesDropped ({ png.getFullPathName(), jpg.getFullPathName() }, 10, 10);
    presetPack->filesDropped ({ jpg.getFullPathName() }, 10, 10);
    // The request that reads the preset pack back follows its update, so its arrival shows that
    // this chain got to its end; the idle client then covers the clip pack.
    ASSERT_TRUE (service.waitForRequests ("presets/get_pack/", 1, 10000));
    waitForClient();

    const auto updates = service.getRequests ("clips/pack/update/");
    ASSERT_EQ (updates.size(), 1);
    EXPECT_EQ (updates[0].field ("id"), "21");
    ASSERT_EQ (updates[0].parts.size() - updates[0].fields.size(), 1) << "one file part";
    // juce::Array::operator[] returns a copy: search one request, not two temporaries.
    const auto& update = updates.getReference (0);
    const auto filePart = std::find_if (update.parts.begin(), update.parts.end(), [] (auto& p) { return p.isFile; });
    // Stops the case before the iterator is dereferenced if there is no file part.
    ASSERT_NE (filePart, update.parts.end());
    const auto part = *filePart;
    EXPECT_EQ (part.name, "pack_image");
    EXPECT_EQ (part.fileName, "a.png");
    EXPECT_EQ (part.contentType, "image");

    const auto all = service.getRequests();
    // Gives the place of a path in the order of arrival, with both sides normalised so that
    // different spellings of one path still match.
    const auto indexOf = [&all] (const String& path)
    {
        for (int i = 0; i < all.size(); ++i)
            if (TestWebService::normalisePath (all[i].path) == TestWebService::normalisePath (path))
                return i;
        return -1;
    };
    // The pack has to be read back after the update, or the answer could still be the old state.
    // An update that was never sent would give -1 and pass here, but the single update asserted
    // above rules that out.
    EXPECT_LT (indexOf ("clips/pack/update/"), indexOf ("clip/get_pack_info/"));
    EXPECT_EQ (service.getRequests ("clip/get_pack_info/")[0].field ("id"), "21");
    EXPECT_EQ (service.getRequests ("presets/pack/update/")[0].field ("id"), "22");
    EXPECT_EQ (service.getRequests ("presets/get_pack/")[0].field ("id"), "22");
}

TEST_F (PackTileFixture, ExploreAsksForAClipPacksClipsElseAPresetPacksPresets)
{
    // One at a time: a new pack's contents abandon the request still in flight.
    makeTile (makePack ({ { "id", 31 }, { "name", "Beats" }, { "producer", "Bassman" } }))->explore();
    // The tile was a temporary and is already gone, so the request has to complete without it.
    waitForClient();
    makeTile (makePack ({ { "id", 32 }, { "name", "Pads" } }))->explore();
    waitForClient();
    // A pack without an id asks for nothing, which is why both counts below stay at one.
    makeTile (makePack ({ { "name", "User" } }))->explore();
    waitForClient();
    ASSERT_EQ (service.countRequests ("audioclip/search_audio/"), 1);
    EXPECT_EQ (service.getRequests ("audioclip/search_audio/")[0].field ("pack"), "31");
    ASSERT_EQ (service.countRequests ("presets/get_presets/"), 1);
    EXPECT_EQ (service.getRequests ("presets/get_presets/")[0].field ("pack_id"), "32");
}

TEST_F (PackTileFixture, DownloadPressedTwiceStartsThenStopsAndTheTileIsIdleAtTheNextTick)
{
    // Holding the records from index 0 keeps every one of them back, so the pass cannot finish
    // before the second press.
    auto tile = makeTile (scriptPack (41, "Deep", 3, 0));
    tile->getDownloadButton().triggerClick();
    pumpUntil ([&] { return service.countRequests ("presets/get_preset/") > 0; }, 10000);
    EXPECT_TRUE (tile->isDownloading());
    EXPECT_TRUE (tile->isFollowingDownload());
    // The button's look changes at a tick of the tile and not at the click, so some time has to
    // pass first.
    pumpFor (150);
    EXPECT_FALSE (tile->getViewButton().isVisible());
    EXPECT_TRUE (tile->getDownloadButton().getToggleState());
    // While the pack downloads, the button is a 20 pixel square centred on the middle: 100 - 10 =
    // 90. Its y stays that of the idle button, worked out with s = 200 / 6 = 33.
    EXPECT_EQ (tile->getDownloadButton().getBounds(), Rectangle<int> (90, 200 - 33 - 4, 20, 20));

    tile->toggleDownload();
    EXPECT_FALSE (tile->isDownloading()) << "the stop is at once";
    // The download has ended already, but the tile follows it until its next tick. The buttons are
    // checked after that tick because it brings back the idle look.
    ASSERT_TRUE (pumpUntil ([&] { return ! tile->isFollowingDownload(); }, 1000));
    EXPECT_TRUE (tile->getViewButton().isVisible());
    EXPECT_FALSE (tile->getDownloadButton().getToggleState());
    // Idle again: 100 + 2 = 102 and the full size of 33.
    EXPECT_EQ (tile->getDownloadButton().getBounds(), Rectangle<int> (102, 200 - 33 - 4, 33, 33));
    // The limit of 5000 ms is far below the 20000 for which the records are held, so the pass can
    // only end in time by giving up its open request.
    ASSERT_TRUE (pumpUntil ([&] { return library().getPackDownloader()->getPassesEnded() == 1; }, 5000))
        << "the stalled record request is abandoned";
}

TEST_F (PackTileFixture, WhileItsPackDownloadsTheTileDrawsTheBarAtTheProgress)
{
    // Two presets, the second held: progress 1/2 while it waits.
    auto tile = makeTile (scriptPack (51, "Half", 2, 1));
    // Taken before the start, as the reference for the text that appears later.
    auto idle = snapshot (*tile);
    // Started through the library and not by the tile's own button, so the tile has to notice by
    // itself that its pack is being downloaded.
    library().startPackDownload ("Tavrin", 51);
    // One of two presets done is exactly 0.5, which a float holds without rounding, so comparing
    // with == is sound here.
    ASSERT_TRUE (pumpUntil ([&] { return library().getPackDownloader()->getProgress() == 0.5f; }, 10000));
    const auto image = snapshot (*tile);
    writeArtefact (image, "pack_tile_downloading_half");

    // Frame (10, 110, 180, 15); bar from x 13, 180 x 0.5 - 6 = 84 wide, at y 113 .. 122.
    const auto bar = image.getPixelAt (50, 117), rest = image.getPixelAt (150, 117);
    EXPECT_GT (channelDistance (bar, rest), 30);
    // The bar ends at 13 + 84 = 97. At x 94 its colour must still be there and at x 100 it must be
    // gone, which pins the end to a few pixels.
    EXPECT_LE (channelDistance (image.getPixelAt (94, 117), bar), 6);
    EXPECT_GT (channelDistance (image.getPixelAt (100, 117), bar), 30);
    const Rectangle<int> middle (30, 88, 140, 24);
    EXPECT_GT (countDifferences (image.getClippedImage (middle), idle.getClippedImage (middle), 16), 50) << "\"downloading\"";
}

} // namespace search_cols_pack_item_test
