/*
 * Checks which fields the lookups for clips, packs and presets send, and where the downloads that
 * follow from them are written. Several tests script an echo, so the answer's tree shows the
 * values as the service received them. The email in the shared user data decides whether an extra
 * field is sent, so tests that compare it set or remove it before the call. Downloads finish in
 * the background and are recognised by the record they leave among the client's responses. Refused
 * input is checked by counting requests, which must not grow.
 */
#include "WebServiceFixture.h"
#include "core/Constants.h"
#include "web/API_Clips.h"
#include "web/WebCache.h"
#include <gtest/gtest.h>

namespace api_lookups_test
{

using Answer = TestWebService::Answer;

namespace
{
    juce::MemoryBlock bytes (int n)
    {
        juce::MemoryBlock b ((size_t) n);
        b.fillWith (0x5a);
        return b;
    }

    // A finished download is stored as a response with a file URL and the target's full path as
    // its text. All responses are searched, because the latest one may belong to a lookup.
    bool hasFileAnswer (const API_Adaptor& client, const juce::File& target)
    {
        for (auto& r : client.getResponses())
            if (r.url.toString (false).startsWith ("file") && r.text == target.getFullPathName())
                return true;
        return false;
    }
}

class Lookups : public WebServiceTest {};

TEST_F (Lookups, clipInfoByFileNameKeepsOnlyTheProtocolsCharacters)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::echo()));
    struct Case { const char* name; const char* pack; bool emailStored; juce::StringArray fields; const char* sentName; };
    // Brackets and backslashes are removed from the name, while spaces and the characters _ = + -
    // : / are kept. So C:\Loops\a.wav is sent as C:Loopsa.wav, with its folder names run together.
    // An empty pack is left out.
    const Case cases[] = {
        { "My Loop (1).wav", "", false, { "filename" }, "My Loop 1.wav" },
        { "C:\\Loops\\a.wav", "Drums", true, { "pack", "email", "filename" }, "C:Loopsa.wav" },
        { "x_y=z+1-2:/w.wav", "", true, { "email", "filename" }, "x_y=z+1-2:/w.wav" },
    };

    API_Adaptor client;
    ChangeCounter changes (client);
    for (auto& c : cases)
    {
        // For clip lookups the presence of the property counts, not its value: an empty email is
        // still sent as an empty field.
        if (c.emailStored)
            processUserData().setProperty ("email", "", nullptr);   // present, though empty
        else
            processUserData().removeProperty ("email", nullptr);
        const int changesBefore = changes.count;
        const auto answer = client.getAudioInfoByFilename (c.name, c.pack, true);
        // Change messages are delivered later, so they have to be let through before counting. A
        // blocking lookup by file name must cause exactly one.
        test::deliverPending();
        EXPECT_EQ (changes.count, changesBefore + 1) << c.name;
        EXPECT_EQ (answer.tree["filename"].toString(), c.sentName) << c.name;
        const auto r = service.getRequests ("clip/get_audio_info/").getLast();
        EXPECT_EQ (r.fieldNames(), c.fields) << c.name;
        if (c.emailStored)
            EXPECT_EQ (r.field ("email"), "");
    }

    // Empty: nothing; queued: an empty record at once.
    EXPECT_TRUE (client.getAudioInfoByFilename ({}, "Drums", true).url.isEmpty());
    EXPECT_TRUE (client.getAudioInfoByFilename ("b.wav", {}, false).url.isEmpty());
    // The three cases and the queued b.wav make four requests; the empty name added none. The
    // pause below gives a fifth the time to show up.
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 4));
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests ("clip/get_audio_info/"), 4);
}

TEST_F (Lookups, clipInfoByIdIsStoredWithoutAChangeMessageAndNeverForIdZero)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::echo()));
    processUserData().setProperty ("email", "me@example.test", nullptr);
    API_Adaptor client;
    ChangeCounter changes (client);

    // Zero and negative ids are refused with an empty record, so the single request counted below
    // is the one for id 5.
    EXPECT_TRUE (client.getAudioInfoById (0, true, false).url.isEmpty());
    EXPECT_TRUE (client.getAudioInfoById (-3, true, false).url.isEmpty());
    const auto answer = client.getAudioInfoById (5, true, true);
    EXPECT_EQ (answer.tree["id"].toString(), "5");
    EXPECT_EQ (client.getLatestResponse().tree["id"].toString(), "5");
    test::deliverPending();
    // The answer is stored, but listeners are not told, unlike with the lookup by file name. A
    // caller has to use the returned answer or ask the store.
    EXPECT_EQ (changes.count, 0);

    const auto requests = service.getRequests ("clip/get_audio_info/");
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "id", "owned", "email" }));
}

TEST_F (Lookups, aClipDownloadTakesItsLinkOrItsPreview)
{
    const auto base = service.getBaseAddress();
    ASSERT_TRUE (service.script ("media/x/y.wav", Answer::bytes (bytes (200), "audio/wav")));
    ASSERT_TRUE (service.script ("media/x/y_p.mp3", Answer::bytes (bytes (100), "audio/mpeg")));
    struct Case { juce::String answer; juce::File target; };
    // An empty download_link blocks the preview here too. The targets keep the link's whole path,
    // media included.
    const Case cases[] = {
        { "{\"download_link\": \"\", \"preview_link\": \"" + base + "media/x/y_p.mp3\"}", {} },
        { "{\"preview_link\": \"" + base + "media/x/y_p.mp3\"}", userDownloadsFolder.getChildFile ("media/x/y_p.mp3") },
        { "{\"download_link\": \"" + base + "media/x/y.wav\"}", userDownloadsFolder.getChildFile ("media/x/y.wav") },
    };

    API_Adaptor client;
    for (auto& c : cases)
    {
        ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (c.answer)));
        client.downloadClip (0, {}, false);   // only -1 is refused
        // The first case starts no download, so there is nothing to wait for; the counts after the
        // loop show that it fetched nothing.
        if (c.target != juce::File())
            EXPECT_TRUE (test::pumpUntil ([&] { return hasFileAnswer (client, c.target) && c.target.existsAsFile(); }, 8000)) << c.answer;
    }
    test::deliverPending();
    EXPECT_EQ (service.countRequests ("clip/get_audio_info/"), 3);
    // Two cases name this preview but one fetch is expected, since the first of them must not
    // download it.
    EXPECT_EQ (service.countRequests ("media/x/y_p.mp3"), 1);
    EXPECT_EQ (service.countRequests ("media/x/y.wav"), 1);

    // The by-name download maps the same link below its first component.
    EXPECT_EQ (API_Clips::downloadClipByName (client, "y.wav", {}), userDownloadsFolder.getChildFile ("x/y.wav"));

    const auto first = service.getRequests ("clip/get_audio_info/")[0];
    EXPECT_EQ (first.fieldNames(), juce::StringArray ({ "id" }));
    client.downloadClip (-1, {}, false);
    EXPECT_EQ (service.countRequests ("clip/get_audio_info/"), 4);
}

TEST_F (Lookups, hostileLinksFetchNothingAndWriteNothingOutsideDownloads)
{
    const auto base = service.getBaseAddress();
    // Covers a file URL, plain http to a host that is not loopback, a script URL, and a user name
    // in an https address. The two links on the service itself hide their climb: %2e is an encoded
    // dot and %2f an encoded slash, so a check of the raw text for ../ would miss it.
    const juce::String links[] = { "file:///etc/passwd", "http://192.0.2.1/a.wav", "javascript:x",
                                   base + "media/%2e%2e/%2e%2e/%2e%2e/evil.wav", base + "media/..%2f..%2fevil.wav",
                                   "https://user:pw@192.0.2.1/a.wav" };
    API_Adaptor client;
    for (auto& link : links)
    {
        ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{\"download_link\": \"" + link + "\"}")));
        client.downloadClip (3, {}, false);
        EXPECT_EQ (API_Clips::downloadClipByName (client, "a.wav", {}), juce::File()) << link;
    }
    test::deliverPending();
    EXPECT_EQ (client.getNumQueued() + client.getNumRunningDownloads(), 0);
    // Both download calls look the clip up for each of the six links, which makes 12 requests; any
    // more would mean a link was followed.
    EXPECT_EQ (service.countRequests(), 2 * (int) std::size (links));   // the lookups only

    // Walks everything below the test's root folder, so a file written beside the downloads folder
    // is found wherever it landed.
    for (auto& entry : juce::RangedDirectoryIterator (roots.folder(), true, "*", juce::File::findFiles))
        EXPECT_TRUE (entry.getFile().isAChildOf (userDownloadsFolder)) << entry.getFile().getFullPathName();
}

TEST_F (Lookups, aPresetDownloadLandsInProductPackAndWordedName)
{
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (bytes (50), "text/xml")));
    API_Adaptor client;
    client.downloadPreset ("warm_pad", "OB Reverb", "Core");
    // The product loses its OB prefix, and the preset name is turned into words: warm_pad becomes
    // Warm Pad. Product and pack become folders.
    const auto target = userPresetsFolder.getChildFile ("Reverb/Core/Warm Pad.fx");
    EXPECT_EQ (API_Adaptor::presetDownloadTarget ("warm_pad", "OB Reverb", "Core"), target);
    ASSERT_TRUE (test::pumpUntil ([&] { return hasFileAnswer (client, target) && target.existsAsFile(); }, 8000));

    const auto r = service.getRequests ("presets/download_preset/")[0];
    // This request carries its fields in the query. The names are sent in the same cleaned form as
    // in the path, and the pack is used for the folder but not sent.
    ASSERT_EQ (r.queryFields.size(), 2);
    EXPECT_EQ (r.queryFields[0], std::make_pair (juce::String ("preset_name"), juce::String ("Warm Pad")));
    EXPECT_EQ (r.queryFields[1], std::make_pair (juce::String ("product_name"), juce::String ("Reverb")));
}

TEST_F (Lookups, presetDownloadNamesThatAreNotPlainFileNamesFetchNothing)
{
    struct Case { const char* name; const char* product; const char* pack; };
    // Each case spoils one of the three names and leaves the others usable, so every name is
    // checked by itself. Separators, .. and empty names are refused outright; they are not
    // stripped to make a usable name.
    const Case cases[] = {
        { "Warm Pad", "Reverb", "../../Settings" }, { "Warm Pad", "Reverb", "" }, { "Warm Pad", "..", "Core" },
        { "../../user", "Reverb", "Core" }, { "a/b", "Reverb", "Core" }, { "", "Reverb", "Core" },
        { "Warm Pad", "Reverb", "C:\\Windows" }, { "Warm Pad", "Re/verb", "Core" },
    };
    API_Adaptor client;
    for (auto& c : cases)
    {
        // An empty File stands for no target, and downloadPreset must then neither queue nor start
        // anything.
        EXPECT_EQ (API_Adaptor::presetDownloadTarget (c.name, c.product, c.pack), juce::File()) << c.name << " " << c.pack;
        client.downloadPreset (c.name, c.product, c.pack);
    }
    EXPECT_EQ (client.getNumQueued() + client.getNumRunningDownloads(), 0);
    test::pumpFor (200);
    EXPECT_EQ (service.countRequests(), 0);
}

TEST_F (Lookups, presetLookupsSendTheEmailOnlyForARealUser)
{
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json ("{}")));
    API_Adaptor client;
    // The placeholder for a signed-out user and a missing email both leave the field out. This is
    // stricter than the clip lookups, which send an email that is present but empty.
    processUserData().setProperty ("email", MySharedData::signedOutEmail, nullptr);
    client.getPresetByName ("Reverb", "Hall", true);
    processUserData().removeProperty ("email", nullptr);
    client.getPresetById (4, true);
    processUserData().setProperty ("email", "me@example.test", nullptr);
    client.getPresetByName ("OB Reverb", "Hall", true);

    const auto requests = service.getRequests ("presets/get_preset/");
    ASSERT_EQ (requests.size(), 3);
    EXPECT_EQ (requests[0].fieldNames(), juce::StringArray ({ "preset_name", "product_name" }));
    EXPECT_EQ (requests[1].fieldNames(), juce::StringArray ({ "preset_id" }));
    EXPECT_EQ (requests[2].fieldNames(), juce::StringArray ({ "preset_name", "product_name", "user_email" }));
    EXPECT_EQ (requests[2].field ("product_name"), "OB Reverb");   // passed on unchanged
}

TEST_F (Lookups, queuedLookupsSendTheirSingleField)
{
    for (auto* p : { "clip/get_pack_info/", "presets/list_packs/", "presets/get_pack/", "updates/get_all_current_versions/" })
        ASSERT_TRUE (service.script (p, Answer::json ("{}")));

    API_Adaptor client;
    client.getClipPackInfo (3);
    client.getClipPackInfoByName ("Deep House");
    // The call only queues, so it returns an empty record at once.
    EXPECT_TRUE (client.listPresetPacks ("OB Compressor").url.isEmpty());
    client.listPresetPacks ("Limiter");
    // The prefix is matched by case: OB Compressor is sent as Compressor, but ob Compressor stays
    // as it is. The three product values therefore differ, and none is merged as a repeat of
    // another.
    client.listPresetPacks ("ob Compressor");
    client.getPresetPack (4);
    // Here the product keeps its OB prefix, unlike in listPresetPacks.
    client.getPresetPackByName ("OB Reverb", "Core");
    client.getAllCurrentVersions();
    // The empty path counts requests to every path, one for each of the eight calls above.
    ASSERT_TRUE (service.waitForRequests ({}, 8, 10000));

    // Each request becomes one line of its path and fields, so a single comparison covers the
    // content, the field order and the order of the queue.
    juce::StringArray sent;
    for (auto& r : service.getRequests())
    {
        juce::String line (r.path);
        for (auto& kv : r.fields)
            line << " " << kv.first << "=" << kv.second;
        sent.add (line);
    }
    EXPECT_EQ (sent, juce::StringArray ({ "/clip/get_pack_info/ id=3", "/clip/get_pack_info/ name=Deep House",
                                          "/presets/list_packs/ product=Compressor", "/presets/list_packs/ product=Limiter",
                                          "/presets/list_packs/ product=ob Compressor", "/presets/get_pack/ id=4",
                                          "/presets/get_pack/ product_name=OB Reverb pack_name=Core",
                                          "/updates/get_all_current_versions/ OS=Windows" }));
}

} // namespace api_lookups_test
