// Saving, loading and stepping presets of a processor, its preset lists and the store item
// of its current preset.

#include "presets_library/PresetFiles.h"
#include "presets_library/LibraryManager.h"
#include "PresetTestProcessor.h"
#include "support/TestEnvironment.h"
#include "core/MySharedData.h"
#include "core/Constants.h"
#include "web/WebCache.h"
#include <gtest/gtest.h>

namespace preset_save_load_test
{

namespace
{
    using test::PresetProcessor;

    juce::File productFolder() { return userPresetsFolder.getChildFile ("PassThrough"); }

    // Separators are turned into "/" so that one table of expected paths fits each platform; the
    // sort makes the lists comparable.
    juce::StringArray relativeFiles (const juce::File& folder)
    {
        juce::StringArray names;
        for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
        names.sort (false);
        return names;
    }

    // A failed ASSERT leaves just this helper: the failure is recorded, but the calling test goes
    // on.
    void settle (InternalPlugin& p)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    }

    /** Saves the processor's current state under name, with param 0 at value. */
    juce::File saveAs (PresetProcessor& p, const juce::String& name, float value)
    {
        p.getParam (0)->applyValue (value, false);
        p.getPresetMeta().setProperty ("name", name, nullptr);
        EXPECT_TRUE (p.savePreset());
        // The path is computed, not looked up. It holds when the name is already in its readable
        // form and the file goes to the "User" pack.
        return productFolder().getChildFile ("User").getChildFile (name + ".fx");
    }

    // Makes the user an admin by putting the same e-mail into the user data and the list of admin
    // identities, and takes it out of the user data at the end of the scope. The shared data is
    // held by reference, so declare this after the processor that supplies it.
    struct AdminScope
    {
        AdminScope (MySharedData& shared, bool admin) : data (shared)
        {
            if (admin)
            {
                data.userData.setProperty ("email", "boss@example.org", nullptr);
                data.getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@example.org", nullptr);
            }
            else
            {
                data.userData.removeProperty ("email", nullptr);
            }
        }
        ~AdminScope() { data.userData.removeProperty ("email", nullptr); }
        MySharedData& data;
    };
}

class PresetSaving : public test::DataRootsTest {};

TEST_F (PresetSaving, packFolderFollowsTheUserAndOtherCopiesGo)
{
    // An admin's save follows the preset's pack, with "Core" when it has none. Another user's save
    // goes to "User" even though the pack says "Drums".
    const struct { bool admin; const char* pack; const char* folder; } cases[] = {
        { true, "Drums", "Drums" },
        { true, nullptr, "Core" },
        { false, "Drums", "User" },
    };
    for (auto& c : cases)
    {
        productFolder().deleteRecursively();
        PresetProcessor p;
        AdminScope admin (p.getSharedData(), c.admin);
        // Copies of the same name elsewhere, differing only in case, and one loose in the product folder.
        for (auto* other : { "Keys/kick.fx", "Old/KICK.fx", "Kick.fx" })
            productFolder().getChildFile (other).create();
        // Shares its first letters with "Kick" and must survive, since copies are matched by the
        // whole name.
        productFolder().getChildFile ("Keys/Kicker.fx").create();

        auto meta = p.getPresetMeta();
        meta.setProperty ("name", "Kick", nullptr);
        if (c.pack != nullptr)
            meta.setProperty ("pack", c.pack, nullptr);
        ASSERT_TRUE (p.savePreset()) << c.folder;

        const auto expected = juce::String (c.folder) + "/Kick.fx";
        juce::StringArray wanted (expected, "Keys/Kicker.fx");
        wanted.sort (false);
        EXPECT_EQ (relativeFiles (productFolder()), wanted) << c.folder;
        auto tree = readXmlTreeFile (productFolder().getChildFile (expected));
        EXPECT_EQ (tree.getProperty ("pack").toString(), juce::String (c.pack == nullptr ? "" : c.pack))
            << "the file keeps the pack it had";
    }
}

TEST_F (PresetSaving, ownershipIsStrippedAtEveryDepth)
{
    PresetProcessor p;
    auto meta = p.getPresetMeta();
    // "owned" is set in three spellings on three levels, the preset, its item and a part inside
    // that, because the filter must ignore case and walk the whole tree.
    meta.setProperty ("name", "Owned Things", nullptr).setProperty ("OWNED", true, nullptr);
    auto asset = p.getAssetNode();
    asset.setProperty ("id", 12, nullptr).setProperty ("owned", true, nullptr);
    juce::ValueTree deeper ("part");
    deeper.setProperty ("Owned", 1, nullptr);
    asset.appendChild (deeper, nullptr);

    ASSERT_TRUE (p.savePreset());
    const auto text = productFolder().getChildFile ("User/Owned Things.fx").loadFileAsString();
    EXPECT_TRUE (text.contains ("id=\"12\"")) << text;
    // The search includes the equals sign because the preset's name, "Owned Things", contains the
    // word itself.
    EXPECT_FALSE (text.containsIgnoreCase ("owned=")) << text;
    EXPECT_TRUE ((bool) asset.getProperty ("owned")) << "the processor's own ownership stays";
}

TEST_F (PresetSaving, aFailingWriteKeepsTheOldFileAndSaysSo)
{
    PresetProcessor p;
    const auto file = saveAs (p, "Keep Me", 0.3f);
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    failPresetWrites = true;
    // A changed value makes the attempted save differ from the file, so equal text proves that the
    // old file was kept.
    p.getParam (0)->applyValue (0.9f, false);
    const bool saved = p.savePreset();
    // Reset before the first check, so the switch does not stay on for later tests.
    failPresetWrites = false;

    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (relativeFiles (productFolder()), juce::StringArray ("User/Keep Me.fx")) << "no staging file left";
    EXPECT_TRUE (p.notices.contains ("Preset could not be saved")) << p.notices.joinIntoString ("|");
}

TEST_F (PresetSaving, unusableNamesAndPacksAreRefusedAndNothingIsDeleted)
{
    // Used as patterns, "a*" would match all three files placed below and "a?" the two in Core,
    // and the save would delete them as copies of the name. "../x" and the pack "../../Settings"
    // would lead out of the pack folder.
    const struct { const char* name; const char* pack; const char* refused; } cases[] = {
        { "a*", nullptr, "a*" },
        { "a?", nullptr, "a?" },
        { "../x", nullptr, "../x" },
        { "Fine", "../../Settings", "../../Settings" },
    };
    for (auto& c : cases)
    {
        productFolder().deleteRecursively();
        for (auto* keep : { "Core/aa.fx", "Core/ab.fx", "User/a.fx" })
        {
            productFolder().getChildFile (keep).create();
            productFolder().getChildFile (keep).replaceWithText ("keep");
        }
        PresetProcessor p;
        // An admin is needed for the last row: for another user the pack does not choose the
        // folder.
        AdminScope admin (p.getSharedData(), true);
        p.getPresetMeta().setProperty ("name", c.name, nullptr);
        if (c.pack != nullptr)
            p.getPresetMeta().setProperty ("pack", c.pack, nullptr);

        EXPECT_FALSE (p.savePreset()) << c.name;
        EXPECT_EQ (relativeFiles (productFolder()), juce::StringArray ("Core/aa.fx", "Core/ab.fx", "User/a.fx")) << c.name;
        EXPECT_TRUE (p.notices.contains (juce::String ("Preset name not usable: ") + c.refused)) << p.notices.joinIntoString ("|");
    }
}

// ---- loading ----------------------------------------------------------------------------

class PresetLoading : public test::DataRootsTest {};

TEST_F (PresetLoading, theSavedStateComesBackAndTheCurrentNameNeedsReload)
{
    PresetProcessor p;
    saveAs (p, "My Preset", 0.8f);
    p.getParam (0)->applyValue (0.1f, false);

    // The save left "My Preset" as the current name, so this call leaves the value at 0.1.
    p.loadPreset ("My Preset", false);
    settle (p);
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.1f, 1e-6f) << "the current preset without reload applies nothing";

    p.loadPreset ("myPreset", true); // the readable form finds "My Preset.fx"
    settle (p);
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.8f, 1e-6f);
    EXPECT_EQ (p.getCurrentPresetName(), "My Preset");
}

TEST_F (PresetLoading, anEmptyStateIsSetAsideAndNothingApplied)
{
    PresetProcessor p;
    p.getParam (0)->applyValue (0.4f, false);
    const auto file = productFolder().getChildFile ("User/Hollow.fx");
    file.getParentDirectory().createDirectory();
    // Well-formed XML with attributes, so the file passes as a preset tree. The state text holds
    // no hex digit and decodes to no bytes, which is what gets it refused.
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Hollow\" product_version=\"9.07\" state=\"-- --\"/>\n");

    p.loadPreset ("Hollow", false);
    settle (p);
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (file.getSiblingFile ("Hollow.fx.damaged").existsAsFile()) << "a hand-made file is not lost";
    EXPECT_EQ (p.notices.size(), 1) << p.notices.joinIntoString ("|");
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.4f, 1e-6f);
}

// ---- stepping ---------------------------------------------------------------------------

class PresetStepping : public test::DataRootsTest {};

TEST_F (PresetStepping, nextAndPreviousWrapAndStartFromTheListsEnds)
{
    // The step works as if an absent name had index -1, and it wraps. Next from -1 gives 0, "A";
    // previous gives -2, which plus 3 is 1, "B". With one entry both lead back to "A".
    const struct { const char* list; const char* current; const char* next; const char* previous; } cases[] = {
        { "A,B,C", "C", "A", "B" },
        { "A,B,C", "A", "B", "C" },
        { "A,B,C", "c", "A", "B" },   // found ignoring case
        { "A,B,C", "", "A", "B" },    // absent: first, and the last but one
        { "A,B,C", "Zed", "A", "B" },
        { "A", "", "A", "A" },
    };
    for (auto& c : cases)
        for (const bool forward : { true, false })
        {
            PresetProcessor p;
            p.setPresetNames (juce::StringArray::fromTokens (c.list, ",", ""));
            p.getPresetMeta().setProperty ("name", c.current, nullptr);
            if (forward)
                p.loadNextPreset();
            else
                p.loadPreviousPreset();
            EXPECT_EQ (p.lastPresetRequest, juce::String (forward ? c.next : c.previous))
                << c.list << " from '" << c.current << "' " << (forward ? "next" : "previous");
        }
}

// ---- lists ------------------------------------------------------------------------------

class PresetLists : public test::DataRootsTest {};

TEST_F (PresetLists, aScanAddsEachNameOnceIgnoringCaseAndSortsIt)
{
    PresetProcessor p;
    p.setPresetNames ({ "Zither" });
    juce::ValueTree list ("presets");
    // "deep_pad" and "Deep Pad" share the readable form, and "ZITHER" meets the "Zither" already
    // listed, so four names add two entries. The spelling listed first stays.
    for (auto* name : { "deep_pad", "Deep Pad", "alpha", "ZITHER" })
        list.appendChild (juce::ValueTree ("Preset").setProperty ("name", name, nullptr), nullptr);
    p.setPresetList (list);
    EXPECT_EQ (p.presetNames, juce::StringArray ("Alpha", "Deep Pad", "Zither"));
    // The == of ValueTree asks whether both handles share one object, so an equal copy would fail.
    EXPECT_EQ (p.getPresetsTree(), list) << "the scan's tree is kept, not copied";
}

TEST_F (PresetLists, importingADownloadFilesItIntoItsPack)
{
    PresetProcessor p;
    const auto loose = productFolder().getChildFile ("Bass Line.fx");
    loose.getParentDirectory().createDirectory();
    loose.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"Bass Line\" pack=\"Drums\" state=\"01\"/>\n");

    p.importPresetFile ("Nothing Here");
    EXPECT_TRUE (p.presetNames.isEmpty());

    // The pack in the file chooses the folder here, without an admin, unlike a save.
    p.importPresetFile ("Bass Line");
    EXPECT_FALSE (loose.existsAsFile());
    EXPECT_TRUE (productFolder().getChildFile ("Drums/Bass Line.fx").existsAsFile());
    EXPECT_EQ (p.presetNames, juce::StringArray ("Bass Line"));
}

// ---- the store item -----------------------------------------------------------------------

class PresetAssets : public test::DataRootsTest {};

TEST_F (PresetAssets, linkPreferenceAndTheRetiredMediaHost)
{
    // The order is download_link, audio_link, preview_link, and the first one present wins. In a
    // media link the number after "api/media", found in either case, is replaced: 7310 turns into
    // 1 and the rest keeps its spelling.
    const struct { const char* download; const char* audio; const char* preview; const char* expected; } cases[] = {
        { "https://h/d", nullptr, "https://h/p", "https://h/d" },
        { nullptr, nullptr, "https://h/p", "https://h/p" },
        { nullptr, "https://h/a", "https://h/p", "https://h/a" },
        { "https://h/API/Media/7310/x.flac", nullptr, nullptr, "https://h/API/Media/1/x.flac" },
        { "https://h/api/media/7310/x.flac", nullptr, nullptr, "https://h/api/media/7310/x.flac" },
        { nullptr, nullptr, nullptr, "" },
    };
    for (auto& c : cases)
    {
        PresetProcessor p;
        auto asset = p.getAssetNode();
        if (c.download != nullptr) asset.setProperty ("download_link", c.download, nullptr);
        if (c.audio != nullptr) asset.setProperty ("audio_link", c.audio, nullptr);
        if (c.preview != nullptr) asset.setProperty ("preview_link", c.preview, nullptr);
        EXPECT_EQ (p.getAssetUrl().toString (false), juce::String (c.expected));
    }
}

TEST_F (PresetAssets, assetIdFallsBackToTheMetaKeys)
{
    // -1 stands for an absent id, in the table and in the result. The item's own id wins, then
    // asset_id, then asset_clip from the preset.
    const struct { int asset, assetId, assetClip, expected; } cases[] = {
        { 5, 6, 7, 5 }, { -1, 6, 7, 6 }, { -1, -1, 7, 7 }, { -1, -1, -1, -1 },
    };
    for (auto& c : cases)
    {
        PresetProcessor p;
        if (c.asset != -1) p.getAssetNode().setProperty ("id", c.asset, nullptr);
        if (c.assetId != -1) p.getPresetMeta().setProperty ("asset_id", c.assetId, nullptr);
        if (c.assetClip != -1) p.getPresetMeta().setProperty ("asset_clip", c.assetClip, nullptr);
        EXPECT_EQ (p.getAssetId(), c.expected);
    }
}

TEST_F (PresetAssets, recordsOfTheItemRaiseOwnershipAndOthersOnlyReachTheLibrary)
{
    PresetProcessor p;
    auto& library = p.getSharedData().getLibraryManager();
    p.getPresetMeta().setProperty ("owned", true, nullptr); // the preset is available
    p.getAssetNode().setProperty ("id", 9041, nullptr).setProperty ("download_link", "https://h/keep", nullptr);
    ASSERT_TRUE (getLocalFileForURL (juce::URL ("https://h/keep")).create()) << "cached already: nothing is fetched";

    juce::ValueTree other ("response");
    other.setProperty ("id", 9042, nullptr).setProperty ("title", "Other", nullptr);
    // The id 9042 is not the item's 9041, so the item keeps its properties and the record goes to
    // the library.
    p.applyAssetInfo (other);
    EXPECT_FALSE (p.getAssetNode().hasProperty ("title"));
    {
        // The library's tree is read under its lock. The inner scope releases it before
        // applyAssetInfo runs again.
        const juce::ScopedLock sl (library.libraryLock);
        EXPECT_TRUE (library.getSamplesTree().getChildWithProperty ("id", 9042).isValid()) << "handed to the library";
    }

    juce::ValueTree same ("response");
    same.setProperty ("id", 9041, nullptr).setProperty ("owned", false, nullptr).setProperty ("title", "Mine", nullptr);
    // The record says owned false, yet the item becomes owned, because the preset itself is.
    // Properties the record lacks, such as download_link, stay.
    p.applyAssetInfo (same);
    EXPECT_TRUE ((bool) p.getAssetNode().getProperty ("owned")) << "available items count as owned";
    EXPECT_EQ (p.getAssetNode().getProperty ("title").toString(), "Mine");
    EXPECT_EQ (p.getAssetNode().getProperty ("download_link").toString(), "https://h/keep");
}

TEST_F (PresetAssets, ownershipRecordsAreBroughtIntoLine)
{
    PresetProcessor first;
    // The reference is taken through first, which lives longer than the other processors below.
    auto& library = first.getSharedData().getLibraryManager();
    {
        PresetProcessor p;
        EXPECT_TRUE (p.isAssetOwned()) << "no item: never blocked";
    }
    PresetProcessor p;
    p.getAssetNode().setProperty ("id", 9077, nullptr);
    juce::ValueTree record ("response");
    record.setProperty ("id", 9077, nullptr);
    // This gives the library a record of the item that carries no ownership, so the answer below
    // is false, unlike the case without an item.
    library.updateSampleInfo (record);
    EXPECT_FALSE (p.isAssetOwned());

    p.setAssetOwned (true);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_TRUE (library.isSampleOwned (9077)) << "the library's record is marked too";

    // The preset's version and the item's are joined by one space, which remains when both are
    // missing. With "9.07" and "2" the text is "9.07 2".
    EXPECT_EQ (p.getPresetPluginVersion(), " ");
    p.getPresetMeta().setProperty ("plugin_version", "9.07", nullptr);
    p.getAssetNode().setProperty ("plugin_version", "2", nullptr);
    EXPECT_EQ (p.getPresetPluginVersion(), "9.07 2");
}

TEST_F (PresetAssets, programNameOverrides)
{
    PresetProcessor p;
    p.setProgramNameOverride (2, "Live Set");
    // An empty override counts as none, so program 1 shows its own name.
    p.setProgramNameOverride (1, "");
    EXPECT_EQ (p.getProgramDisplayName (2), "Live Set");
    EXPECT_EQ (p.getProgramDisplayName (1), p.getProgramName (1));
    EXPECT_EQ (p.getProgramDisplayName (3), "");
}

} // namespace preset_save_load_test
