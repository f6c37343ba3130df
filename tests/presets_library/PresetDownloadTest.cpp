// A processor's presets against the service: missing presets are downloaded and loaded on
// arrival, newer versions replace a local file only once they are complete, one immediate
// repeat of a download is dropped; preset and item records are asked for as the file and the
// item need, the message thread never waiting for them.

#include "presets_library/PresetFiles.h"
#include "PresetTestProcessor.h"
#include "presets_library/LibraryManager.h"
#include "web/WebCache.h"
#include "web/WebServiceFixture.h"
#include "core/Constants.h"
#include <gtest/gtest.h>

namespace preset_download_test
{

namespace
{
    using Answer = TestWebService::Answer;
    const juce::String downloadPath ("presets/download_preset/");

    using test::PresetProcessor;

    // The text carries the current state of source, so loading the file gives a processor the
    // parameter values source has now. An empty version still writes the attribute, with no value.
    juce::String presetText (InternalPlugin& source, const juce::String& name, const juce::String& version)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);
        juce::ValueTree meta ("meta");
        meta.setProperty ("name", name, nullptr).setProperty ("product_name", "PassThrough", nullptr)
            .setProperty ("product_version", version, nullptr);
        return makePresetFileTree (meta, state).toXmlString();
    }

    /** A field of the form body or, for a download (a GET), of the query. */
    juce::String fieldOf (const TestWebService::Request& r, const juce::String& name)
    {
        for (auto& kv : r.queryFields)
            if (kv.first == name)
                return kv.second;
        return r.field (name);
    }

    // The byte count leaves out the terminating zero, so the served body is exactly the text.
    juce::MemoryBlock bytesOf (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // Holds no plugin state, only what is needed to compare a version with that of the local
    // preset; the file itself has to be downloaded.
    juce::ValueTree record (const juce::String& name, const juce::String& version)
    {
        return juce::ValueTree ("preset").setProperty ("name", name, nullptr).setProperty ("product_name", "PassThrough", nullptr)
                                         .setProperty ("product_version", version, nullptr);
    }

    class PresetDownload : public WebServiceTest
    {
    protected:
        juce::File localFile (const juce::String& name)
        {
            return userPresetsFolder.getChildFile ("PassThrough").getChildFile ("User").getChildFile (name + ".fx");
        }

        /** A local 9.07 file of the name whose state sets the first parameter to value. */
        juce::File placeLocal (PresetProcessor& p, const juce::String& name, float value)
        {
            // The value is set on a separate processor, so p keeps its own and a later match in p
            // shows that the file was loaded.
            PresetProcessor source;
            source.getParam (0)->applyValue (value, false);
            auto file = localFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (presetText (source, name, "9.07"));
            // Reading the file makes the preset known to p with version 9.07, which later records
            // are measured against.
            p.readPresetFile (file);
            return file;
        }

        // Looks at the queue, then the request at work, then the transfers, so that work moving on
        // between two reads is still seen. Returns false after 10 s.
        static bool downloadsIdle (PresetProcessor& p)
        {
            return test::pumpUntil ([&] { return p.getWebClient().getNumQueued() == 0 && ! p.getWebClient().isBusy()
                                                 && ! p.getWebClient().isDownloading ({}); }, 10000);
        }
    };
}

TEST_F (PresetDownload, aNewerVersionIsFetchedBesideTheFileWhichLoadsMeanwhile)
{
    // Four bytes arrive and then nothing for 60 s, so the transfer stays open and incomplete for
    // the checks below.
    ASSERT_TRUE (service.script (downloadPath, Answer::bytes (bytesOf ("<Preset name=\"x\"/>")).withStall (4, 60000)));
    PresetProcessor p;
    const auto file = placeLocal (p, "Stall Pad", 0.7f);

    // 9.5 counts as newer than 9.07. Versions are thus not compared part by part, where 5 would be
    // less than 7.
    p.setPresetMeta (record ("Stall Pad", "9.5"));
    ASSERT_TRUE (service.waitForRequests (downloadPath, 1));
    EXPECT_EQ (fieldOf (service.getRequests (downloadPath)[0], "preset_name"), "Stall Pad");
    // Loading has to happen while the transfer is open; otherwise the test wouldn't show that the
    // two get along.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getWebClient().isDownloading ({}); }));

    // The service stalls: the local file is still there and loads.
    EXPECT_TRUE (file.existsAsFile());
    p.loadPreset ("Stall Pad", false);
    EXPECT_EQ (p.getCurrentPresetName(), "Stall Pad");
    // The name changes at once but the state is applied later, so the parameter may be read only
    // after this wait.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.7f, 1e-6f);
    test::pumpFor (200);
    // Loading the preset during its own download must not ask for it a second time.
    EXPECT_EQ (service.countRequests (downloadPath), 1);
}

TEST_F (PresetDownload, theReplacementTakesTheFilesPlaceOnlyWhenComplete)
{
    PresetProcessor source;
    source.getParam (0)->applyValue (0.2f, false);
    // The three ways a transfer can end here: whole, refused with status 500, and broken off after
    // 20 bytes. The last starts like a good answer, so its beginning alone can't justify the swap.
    const struct { const char* what; Answer answer; bool replaced; } cases[] = {
        { "complete", Answer::bytes (bytesOf (presetText (source, "Swap Pad", "9.5")), "application/xml"), true },
        { "refused", Answer::json ("{}", 500), false },
        { "cut short", Answer::bytes (bytesOf (presetText (source, "Swap Pad", "9.5"))).withEarlyClose (20), false },
    };
    for (auto& c : cases)
    {
        // Clears the noted requests, so the wait for one request below can't be met by the
        // previous case.
        ASSERT_TRUE (service.reset());
        ASSERT_TRUE (service.script (downloadPath, c.answer));
        // The last download is remembered beyond a single processor. Without this the second case,
        // asking for the same name, could be dropped as a repeat.
        InternalPlugin::forgetLastPresetDownload();
        PresetProcessor p;
        const auto file = placeLocal (p, "Swap Pad", 0.9f);
        const auto before = file.loadFileAsString();

        p.setPresetMeta (record ("Swap Pad", "9.5"));
        ASSERT_TRUE (service.waitForRequests (downloadPath, 1)) << c.what;
        ASSERT_TRUE (downloadsIdle (p)) << c.what;
        // The end of the transfer is not yet the swap: pending messages have to be delivered
        // before the file is compared.
        ASSERT_TRUE (test::deliverPending());

        ASSERT_TRUE (file.existsAsFile()) << c.what;
        EXPECT_EQ (file.loadFileAsString() != before, c.replaced) << c.what;
        // The replacement is first written beside the file, and nothing of it may remain, whether
        // it was moved into place or given up.
        EXPECT_FALSE (replacementFileFor (file).exists()) << c.what;
        if (c.replaced)
            EXPECT_EQ (p.getPresetNode ("Swap Pad").getProperty ("product_version").toString(), "9.5");
        file.getParentDirectory().deleteRecursively();
    }
}

TEST_F (PresetDownload, anOlderRecordFetchesNothing)
{
    PresetProcessor p;
    placeLocal (p, "Old Pad", 0.5f);
    // Only the version in the preset's node is raised; the file still says 9.07. The record is
    // compared with the node, so 9.07 against 9.5 fetches nothing.
    p.getPresetNode ("Old Pad").setProperty ("product_version", "9.5", nullptr);
    p.setPresetMeta (record ("Old Pad", "9.07"));
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (downloadPath), 0);
}

TEST_F (PresetDownload, aRepeatedRequestIsDroppedOnceThenSentAgain)
{
    // With 404 no file ever arrives, so the third call below can't be answered from disk.
    ASSERT_TRUE (service.script (downloadPath, Answer::json ("{}", 404)));
    PresetProcessor p;
    InternalPlugin::forgetLastPresetDownload();
    p.downloadPresetFile ("Twice Pad");
    // This repeat is dropped, and dropping it uses up the memory of the first call, which lets the
    // third through: three calls, two requests.
    p.downloadPresetFile ("Twice Pad");
    ASSERT_TRUE (service.waitForRequests (downloadPath, 1));
    ASSERT_TRUE (downloadsIdle (p));
    p.downloadPresetFile ("Twice Pad");
    ASSERT_TRUE (service.waitForRequests (downloadPath, 2));
    ASSERT_TRUE (downloadsIdle (p));
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests (downloadPath), 2);
    const auto requests = service.getRequests (downloadPath);
    EXPECT_EQ (fieldOf (requests[1], "product_name"), "PassThrough");
}

// ---- a missing preset -------------------------------------------------------------------

TEST_F (PresetDownload, aMissingPresetIsDownloadedAndLoadsWhenItArrivesButNotTwice)
{
    PresetProcessor source;
    source.getParam (0)->applyValue (0.3f, false);
    // The delay leaves 1.5 s to check the waiting state before the file is there.
    ASSERT_TRUE (service.script (downloadPath, Answer::bytes (bytesOf (presetText (source, "Far Pad", "9.07")), "application/xml")
                                                   .withDelay (1500)));
    InternalPlugin::forgetLastPresetDownload();
    PresetProcessor p;
    p.getParam (0)->applyValue (0.9f, false);

    // The name is tidied before it is asked for: "far_pad" becomes "Far Pad", so both spellings
    // wait for one download.
    p.loadPreset ("far_pad", false);
    ASSERT_TRUE (service.waitForRequests (downloadPath, 1));
    EXPECT_EQ (p.awaitedPreset, "Far Pad");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getWebClient().isDownloading ({}); }));
    p.loadPreset ("Far Pad", false); // its download runs: this waits for it too
    // Neither load has touched the parameter: 0.9 stays until the file arrives and brings 0.3.
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.9f, 1e-6f);

    ASSERT_TRUE (test::pumpUntil ([&] { return p.getCurrentPresetName() == "Far Pad"; }, 10000));
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.3f, 1e-6f);
    EXPECT_TRUE (p.awaitedPreset.isEmpty());
    EXPECT_TRUE (localFile ("Far Pad").existsAsFile());
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (downloadPath), 1);
}

// ---- records of the preset and of its item ------------------------------------------------

TEST_F (PresetDownload, onlyFilesOlderThanTheFormatAskForTheirRecord)
{
    const juce::String recordPath ("presets/get_preset/");
    ASSERT_TRUE (service.script (recordPath, Answer::json (R"({"presets": []})")));
    PresetProcessor p;
    p.makeTopLevel();
    // The limit is 9.07 itself: an equal version doesn't ask, 9.06 does, and a file without a
    // version is treated as old.
    const struct { const char* name; const char* version; bool asks; } cases[] = {
        { "Current", "9.07", false }, { "Older", "9.06", true }, { "Unversioned", nullptr, true },
    };
    for (auto& c : cases)
    {
        PresetProcessor source;
        auto file = localFile (c.name);
        file.getParentDirectory().createDirectory();
        auto text = presetText (source, c.name, c.version != nullptr ? c.version : "");
        // An empty version would still leave the attribute in the text; it is cut out so that the
        // file really has none.
        if (c.version == nullptr)
            text = text.replace ("product_version=\"\"", "");
        file.replaceWithText (text);
    }
    int expected = 0;
    for (auto& c : cases)
    {
        p.loadPreset (c.name, false);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
        // The running count goes to 1 for "Older" and 2 for "Unversioned". Waiting for each
        // request before the next load fixes their order.
        if (c.asks)
            ASSERT_TRUE (service.waitForRequests (recordPath, ++expected)) << c.name;
    }
    // Requests go out in order: had the current file asked, its request would be among these.
    const auto requests = service.getRequests (recordPath);
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (fieldOf (requests[0], "preset_name"), "Older");
    EXPECT_EQ (fieldOf (requests[1], "preset_name"), "Unversioned");
}

TEST_F (PresetDownload, itemLookupsOnTheMessageThreadAreQueuedAndTheirAnswersApplied)
{
    const juce::String infoPath ("clip/get_audio_info/");
    const auto link = service.getBaseAddress() + "files/kick.flac";
    // The answer takes 1 s, so an id that is still -1 right after the call shows that the call
    // didn't wait for it.
    ASSERT_TRUE (service.script (infoPath, Answer::json (R"({"id": 42, "download_link": ")" + link + R"("})").withDelay (1000)));
    ASSERT_TRUE (service.script ("files/kick.flac", Answer::bytes (bytesOf ("fLaC"))));
    PresetProcessor p;
    p.getPresetMeta().setProperty ("SampleBankName", "Kick", nullptr);

    p.refreshAssetInfo (true); // returns before the delayed answer: nothing waits here
    EXPECT_EQ ((int) p.getAssetNode().getProperty ("id", -1), -1);
    ASSERT_TRUE (service.waitForRequests (infoPath, 1));
    // No id is known yet, so the item is asked for by a file name made from the bank name: "Kick"
    // gives "Kick_sample.flac".
    EXPECT_EQ (fieldOf (service.getRequests (infoPath)[0], "filename"), "Kick_sample.flac");

    ASSERT_TRUE (test::pumpUntil ([&] { return (int) p.getAssetNode().getProperty ("id", -1) == 42; }, 10000));
    EXPECT_EQ (p.getAssetUrl().toString (false), link);
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getAssetFile().existsAsFile(); }, 10000)) << "the item's file is fetched";
}

TEST_F (PresetDownload, anOfflineRefreshKeepsTheLinksAndAStaleHostIsAskedOnce)
{
    const juce::String infoPath ("clip/get_audio_info/");
    ASSERT_TRUE (service.script (infoPath, Answer::json ("{}", 503)));
    PresetProcessor p;
    const juce::String stale ("https://radaz-iduver.example.org/API/Media/7310/kick.flac");
    p.getAssetNode().setProperty ("id", 9, nullptr).setProperty ("download_link", stale, nullptr);

    // The returned address has the number in its path replaced by 1, while the stored link stays
    // as it was. Three calls must not cause three requests.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.getAssetUrl().toString (false), stale.replace ("/7310/", "/1/"));
    p.getAssetFile();
    ASSERT_TRUE (service.waitForRequests (infoPath, 1));
    ASSERT_TRUE (downloadsIdle (p));
    ASSERT_TRUE (test::deliverPending());

    // An explicit refresh asks again although the stale link has already been asked about, which
    // makes the second request.
    p.refreshAssetInfo (false);
    ASSERT_TRUE (service.waitForRequests (infoPath, 2));
    ASSERT_TRUE (downloadsIdle (p));
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (p.getAssetNode().getProperty ("download_link").toString(), stale) << "no record arrived: the links stay";
    EXPECT_EQ ((int) p.getAssetNode().getProperty ("id"), 9);
    EXPECT_EQ (service.countRequests (infoPath), 2) << "one for the stale host, one for the refresh";
    // With an id known, the look-up goes by id and not by file name.
    EXPECT_EQ (fieldOf (service.getRequests (infoPath)[0], "id"), "9");
}

// ---- packs ----------------------------------------------------------------------------------

TEST_F (PresetDownload, packsAreLookedUpOncePerEntryTheLastWithAnEmptyName)
{
    const juce::String packPath ("presets/get_pack/");
    ASSERT_TRUE (service.script (packPath, Answer::json (R"({"id": 7, "name": "Core"})")));
    PresetProcessor p;
    auto& library = p.getSharedData().getLibraryManager();
    // Packs that are already recorded would not need a look-up, so the test starts from an empty
    // tree.
    library.getPacksTree().removeAllChildren (nullptr);
    for (auto* pack : { "Core", "User", "" })
    {
        // Asking for an unknown preset creates its node. The third gets no pack property at all,
        // and is looked up under the empty name.
        auto entry = p.getPresetNode (juce::String ("Entry ") + pack);
        if (juce::String (pack).isNotEmpty())
            entry.setProperty ("pack", pack, nullptr);
    }

    auto packs = p.getPacks();
    // ValueTree equality means the same shared node, so this checks that no copy is handed out.
    EXPECT_EQ (packs, p.getPacksTree());
    ASSERT_TRUE (service.waitForRequests (packPath, 3));
    juce::StringArray asked;
    for (auto& r : service.getRequests (packPath))
        asked.add (fieldOf (r, "pack_name"));
    EXPECT_EQ (asked, juce::StringArray ("Core", "User", ""));
    const auto records = library.getPacksTree().getChildWithName ("PassThrough");
    ASSERT_EQ (records.getNumChildren(), 3);
    // The scripted answer carries no preset list, yet each record has a "presets" child, so code
    // reading it needn't handle a missing one.
    for (auto record : records)
        EXPECT_TRUE (record.getChildWithName ("presets").isValid()) << record.getProperty ("name").toString();
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (packPath), 3);
}

} // namespace preset_download_test
