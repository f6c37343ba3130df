/*
 * Runs pack downloads through the library against a scripted web service and checks which preset
 * files and clips reach the disk, how progress moves and how much work is open at once. A pass
 * looks up the record of a preset, drops it if it belongs to another pack, and otherwise fetches
 * the preset file and the clip named by the record. The pass can end while files are still
 * arriving, so tests that look at the disk also wait for the web client to go idle. The requests
 * the service has noted show what was asked for, and in which order.
 */
#include "presets_library/PackDownloader.h"
#include "core/Constants.h"
#include "online/StoreTestFixture.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>
#include <set>

namespace pack_downloader_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    class PackDownloaderFixture : public test::online::StoreFixture
    {
    protected:
        /** Records for presets 1..n of pack id (clip 900 + i each); those listed in others
            belong to pack 99. Preset files and clips are served, each after fileDelayMs. */
        void scriptPack (int id, int n, int recordDelayMs, int fileDelayMs, std::set<int> others = {})
        {
            Array<Answer> records, infos;
            for (int i = 1; i <= n; ++i)
            {
                // A record with a different pack_id marks a preset to be passed over: with id 43
                // and others { 4 }, the fourth request is answered with pack 99 and clip 904.
                const auto pack = others.count (i) > 0 ? 99 : id;
                records.add (Answer::json ("{\"pack_id\": " + String (pack) + ", \"asset\": {\"id\": " + String (900 + i) + "}}")
                                 .withDelay (recordDelayMs));
            }
            // An array gives one answer per request, so record i reaches preset i only because the
            // pass asks in the pack's order; a single answer serves repeated requests. ASSERT
            // macros return from the enclosing function, so this helper has to return void.
            ASSERT_TRUE (service.script ("presets/get_preset/", records));
            ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9)).withDelay (fileDelayMs)));
            // All presets get the same link, so their clips share one local file. A test that must
            // tell clips apart scripts its own links.
            ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (R"({"download_link": ")" + service.getBaseAddress()
                                                                               + "clips/file.wav\"}")));
            ASSERT_TRUE (service.script ("clips/file.wav", Answer::bytes (MemoryBlock ("RIFF", 4), "audio/wav").withDelay (fileDelayMs)));
        }

        File packFolder (const String& pack) const { return userPresetsFolder.getChildFile ("Tavrin").getChildFile (pack); }

        PackDownloader& downloader() { return *library().getPackDownloader(); }

        // Returns false when timeoutMs runs out first, so callers assert the result before they
        // look at files or counts.
        bool waitUntilIdle (int timeoutMs = 20000)
        {
            // Read in the order work moves (pass, queue, transfer): a request the client moves
            // from its queue to a transfer between two reads is still seen by the later one.
            return test::pumpUntil ([this] { auto& c = downloader().getWebClient();
                                             return ! downloader().isRunning() && ! c.hasWork() && c.getNumRunningDownloads() == 0; },
                                    timeoutMs);
        }
    };
}

TEST_F (PackDownloaderFixture, AThreePresetPackBringsThreePresetFilesIntoItsFolderWithProgressByPreset)
{
    library().updatePackInfo ("Tavrin", packAnswer (41, "Deep", 3));
    // Each record takes 400 ms so that the polling below can catch every progress step; with
    // instant answers a step could pass between two readings and be missing from the set.
    scriptPack (41, 3, 400, 0);
    EXPECT_FALSE (library().isPackDownloading (41));
    library().startPackDownload ("Tavrin", 41);
    EXPECT_TRUE (library().isPackDownloading (41)) << "from the start";
    EXPECT_FALSE (library().isPackDownloading (42));

    std::set<float> seen;
    int mostHeld = 0;
    test::pumpUntil ([&]
    {
        // The condition doubles as a sampler: it takes its readings before it asks whether the
        // pass still runs, so there is at least one reading even if the pass is already over.
        seen.insert (downloader().getProgress());
        auto& c = downloader().getWebClient();
        mostHeld = jmax (mostHeld, c.getNumQueued() + c.getNumRunningDownloads());
        return ! downloader().isRunning();
    }, 20000);
    ASSERT_TRUE (waitUntilIdle());
    // Progress is the number of presets dealt with over the total: 0/3, 1/3, 2/3, and no reading
    // of 1. The set compares floats exactly, so the quotients must match to the last bit.
    EXPECT_EQ (seen, (std::set<float> { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }));
    EXPECT_LE (mostHeld, 10);
    // This is a second, tighter limit: the downloader's own peak stays within maxHeldTasks, while
    // the count sampled from the client may go above that, up to 10.
    EXPECT_LE (downloader().getPeakHeldTasks(), PackDownloader::maxHeldTasks);
    EXPECT_FALSE (library().isPackDownloading (41));

    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (packFolder ("Deep").getChildFile ("Preset " + String (i) + ".fx").existsAsFile()) << i;
    EXPECT_EQ (packFolder ("Deep").findChildFiles (File::findFiles, false, "*.fx").size(), 3);
    EXPECT_TRUE (getLocalFileForURL (URL (service.getBaseAddress() + "clips/file.wav")).existsAsFile());

    const auto records = service.getRequests ("presets/get_preset/");
    ASSERT_EQ (records.size(), 3);
    EXPECT_EQ (records[0].field ("preset_name"), "Preset 1");
    EXPECT_EQ (records[0].field ("product_name"), "Tavrin");
    StringArray clips;
    for (const auto& r : service.getRequests ("clip/get_audio_info/"))
        clips.add (r.field ("id"));
    // The clip id travels from the record's asset to the request for its link, and the order shows
    // that the presets are worked through in turn.
    EXPECT_EQ (clips, StringArray ({ "901", "902", "903" }));
    EXPECT_EQ (service.countRequests ("presets/get_pack/"), 1) << "the library asks for the pack's record once";
}

TEST_F (PackDownloaderFixture, SlowFilesHoldThePassBackSoEveryFileArrivesWithinTenTasks)
{
    library().updatePackInfo ("Tavrin", packAnswer (43, "Wide", 12));
    // Records come at once while files take 2 s, so a pass without a limit would pile up the
    // transfers of the whole pack.
    scriptPack (43, 12, 0, 2000, { 4 });
    library().startPackDownload ("Tavrin", 43);

    int mostHeld = 0;
    test::pumpUntil ([&]
    {
        auto& c = downloader().getWebClient();
        mostHeld = jmax (mostHeld, c.getNumQueued() + c.getNumRunningDownloads());
        return ! downloader().isRunning();
    }, 30000);
    ASSERT_TRUE (waitUntilIdle (30000));
    EXPECT_LE (mostHeld, 10);
    // Without this lower bound the limit of 10 could hold simply because little was ever open, and
    // the test would prove nothing about holding back.
    EXPECT_GT (mostHeld, PackDownloader::maxHeldTasks) << "the pass ran ahead of the files and was held";
    EXPECT_LE (downloader().getPeakHeldTasks(), PackDownloader::maxHeldTasks);

    // A record of another pack brings nothing; every other file arrives.
    const auto files = packFolder ("Wide").findChildFiles (File::findFiles, false, "*.fx");
    EXPECT_EQ (files.size(), 11);
    EXPECT_FALSE (packFolder ("Wide").getChildFile ("Preset 4.fx").exists());
    // The foreign record is recognised before its file is asked for: 12 presets less one give 11
    // requests, not 12 with one result thrown away.
    EXPECT_EQ (service.countRequests ("presets/download_preset/"), 11);
}

TEST_F (PackDownloaderFixture, ANewStartOrAStopAbandonsTheHeldRequestAtOnce)
{
    library().updatePackInfo ("Tavrin", packAnswer (51, "Held", 3));
    library().updatePackInfo ("Tavrin", packAnswer (52, "Next", 1));
    // The first request is held with no byte sent and belongs to pack 51; the second answer is
    // meant for pack 52, so the order of the two matters.
    ASSERT_TRUE (service.script ("presets/get_preset/", { Answer::json (R"({"pack_id": 51})").withStall (0, 30000),
                                                           Answer::json (R"({"pack_id": 52})") }));
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9))));
    // At the normal scale the request would give up after 5 s, within the 10 s waits below, and
    // the test would pass even if nothing had been abandoned.
    API_Adaptor::setTimeoutScale (10.0);   // a held request would keep its pass for 50 s

    library().startPackDownload ("Tavrin", 51);
    // The request must have reached the service before the next start, or the test would replace a
    // pass that isn't being held yet.
    ASSERT_TRUE (service.waitForRequests ("presets/get_preset/", 1, 10000));
    library().startPackDownload ("Tavrin", 52);
    EXPECT_TRUE (library().isPackDownloading (52));
    EXPECT_FALSE (library().isPackDownloading (51));

    // B runs once A has let go of its held request, long before that request would time out.
    ASSERT_TRUE (waitUntilIdle (10000));
    // An abandoned pass counts as ended too: one for pack 51, one for pack 52.
    EXPECT_EQ (downloader().getPassesEnded(), 2);
    EXPECT_TRUE (packFolder ("Next").getChildFile ("Preset 1.fx").existsAsFile());
    EXPECT_FALSE (packFolder ("Held").exists());

    // A stop: the same.
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json (R"({"pack_id": 51})").withStall (0, 30000)));
    library().startPackDownload ("Tavrin", 51);
    // The count runs on from above: one request for 51, one for 52, and this is the third.
    ASSERT_TRUE (service.waitForRequests ("presets/get_preset/", 3, 10000));
    library().stopPackDownload();
    EXPECT_FALSE (library().isPackDownloading (51));
    EXPECT_TRUE (test::pumpUntil ([this] { return downloader().getPassesEnded() == 3; }, 10000));

    // And while the pass asks for a clip's links.
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json (R"({"pack_id": 52, "asset": {"id": 5}})")));
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{}").withStall (0, 30000)));
    library().startPackDownload ("Tavrin", 52);
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 1, 10000));
    library().stopPackDownload();
    EXPECT_TRUE (test::pumpUntil ([this] { return downloader().getPassesEnded() == 4; }, 10000));
}

TEST_F (PackDownloaderFixture, APackKnownOnlyByIdIsAskedForItsPresetsFirst)
{
    // No pack info is stored beforehand, so both the folder name and the preset names can only
    // come from this answer.
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json (R"({"id": 61, "name": "Fresh", "presets": ["Only One"]})")));
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json (R"({"pack_id": 61})")));
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9))));
    library().startPackDownload ("Tavrin", 61);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (packFolder ("Fresh").getChildFile ("Only One.fx").existsAsFile());
    EXPECT_EQ (service.getRequests ("presets/get_preset/")[0].field ("preset_name"), "Only One");
    EXPECT_TRUE (library().getPackById ("Tavrin", 61).getChildWithName ("presets").getChildWithProperty ("name", "Only One").isValid());
}

TEST_F (PackDownloaderFixture, ATwentyFivePresetPackBringsEveryFileOfItsOwnPresetsWithinTenOpenRequests)
{
    library().updatePackInfo ("Tavrin", packAnswer (45, "Large", 25));
    const std::set<int> others { 5, 12, 20 };
    Array<Answer> records, clips;
    for (int i = 1; i <= 25; ++i)
    {
        const auto pack = others.count (i) > 0 ? 99 : 45;
        records.add (Answer::json ("{\"pack_id\": " + String (pack) + ", \"asset\": {\"id\": " + String (900 + i) + "}}"));
        // Presets of another pack don't ask for a clip, so they must not take up an answer. If
        // preset 5 had one, preset 6 would be given the link of c5 and later clips would shift as
        // well.
        if (others.count (i) == 0)
        {
            clips.add (Answer::json (R"({"download_link": ")" + service.getBaseAddress() + "clips/c" + String (i) + ".wav\"}"));
            ASSERT_TRUE (service.script ("clips/c" + String (i) + ".wav", Answer::bytes (MemoryBlock ("RIFF", 4), "audio/wav").withDelay (600)));
        }
    }
    ASSERT_TRUE (service.script ("presets/get_preset/", records));
    ASSERT_TRUE (service.script ("clip/get_audio_info/", clips));
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9)).withDelay (600)));

    library().startPackDownload ("Tavrin", 45);
    Array<float> seen;
    bool runningSeen = false;
    test::pumpUntil ([&]
    {
        if (seen.isEmpty() || seen.getLast() != downloader().getProgress())
            seen.add (downloader().getProgress());
        runningSeen = runningSeen || library().isPackDownloading (45);
        return ! downloader().isRunning();
    }, 60000);
    EXPECT_TRUE (runningSeen);
    EXPECT_FALSE (library().isPackDownloading (45)) << "not once the pass has ended";
    ASSERT_TRUE (waitUntilIdle (30000));

    EXPECT_EQ (packFolder ("Large").findChildFiles (File::findFiles, false, "*.fx").size(), 22);
    for (int i = 1; i <= 25; ++i)
        EXPECT_EQ (getLocalFileForURL (URL (service.getBaseAddress() + "clips/c" + String (i) + ".wav")).existsAsFile(), others.count (i) == 0) << i;
    ASSERT_FALSE (seen.isEmpty());
    EXPECT_EQ (seen.getFirst(), 0.0f);
    // Skipped presets count towards progress as well: the last reading is 24/25 with the 25th
    // preset in hand, not 21/25.
    EXPECT_EQ (seen.getLast(), 24.0f / 25.0f);
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GT (seen[i], seen[i - 1]);

    const auto asked = service.getRequests ("presets/get_preset/");
    ASSERT_EQ (asked.size(), 25);
    // The limit is checked here from what the service noted for each request, not from samples of
    // the client that could miss a short peak.
    for (const auto& r : asked)
        EXPECT_LE (r.openBefore, 10) << r.field ("preset_name");
}

TEST_F (PackDownloaderFixture, APackWithAnEmptyPresetListEndsAtOnceWithOneChangeMessage)
{
    library().updatePackInfo ("Tavrin", packAnswer (47, "Empty", 0));
    // The waits below take at most 1000 + 300 = 1300 ms, so an answer after 1500 ms can't add a
    // change message of its own.
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json ("{}").withDelay (1500)));   // no answer while we count
    // Messages left over from storing the pack are delivered before the counter is attached, so
    // they aren't counted.
    test::deliverPending();
    ChangeCounter heard (library());
    library().startPackDownload ("Tavrin", 47);
    ASSERT_TRUE (test::pumpUntil ([this] { return downloader().getPassesEnded() == 1; }, 1000));
    test::pumpFor (300);
    EXPECT_EQ (heard.count, 1);
    EXPECT_EQ (service.countRequests ("presets/get_preset/"), 0);
}

TEST_F (PackDownloaderFixture, AFinishedSampleClipFetchesItsQelPresetIntoUserAndOnlyByTheExactSuffix)
{
    library().updatePackInfo ("Tavrin", packAnswer (48, "Clips", 2));
    ASSERT_TRUE (service.script ("presets/get_preset/", { Answer::json (R"({"pack_id": 48, "asset": {"id": 1}})"),
                                                          Answer::json (R"({"pack_id": 48, "asset": {"id": 2}})") }));
    // The two links differ in the case of the suffix: "Bass_sample" leads to the preset "Bass",
    // "bass_SAMPLE" must lead to none.
    ASSERT_TRUE (service.script ("clip/get_audio_info/", { Answer::json (R"({"download_link": ")" + service.getBaseAddress() + "clips/Bass_sample.flac\"}"),
                                                           Answer::json (R"({"download_link": ")" + service.getBaseAddress() + "clips/bass_SAMPLE.flac\"}") }));
    for (auto path : { "clips/Bass_sample.flac", "clips/bass_SAMPLE.flac" })
        ASSERT_TRUE (service.script (path, Answer::bytes (MemoryBlock ("fLaC", 4), "audio/flac")));
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (MemoryBlock ("<preset/>", 9))));

    library().startPackDownload ("Tavrin", 48);
    // The Qel preset is fetched only after its clip has finished, so its file is awaited first;
    // the client could look idle before that request is made.
    ASSERT_TRUE (test::pumpUntil ([this] { return userPresetsFolder.getChildFile ("Qel/User/Bass.fx").existsAsFile(); }, 20000));
    ASSERT_TRUE (waitUntilIdle());
    test::deliverPending();

    // A download sends its fields in the address.
    const auto fieldOf = [] (const TestWebService::Request& r, const String& name)
    {
        for (const auto& [key, value] : r.queryFields)
            if (key == name)
                return value;
        return r.field (name);
    };
    StringArray qel;
    // The pack's own presets use the same path, so the product name tells the follow-up fetch
    // apart.
    for (const auto& r : service.getRequests ("presets/download_preset/"))
        if (fieldOf (r, "product_name") == "Qel")
            qel.add (fieldOf (r, "preset_name"));
    EXPECT_EQ (qel, StringArray ("Bass")) << "once, and nothing for the upper-case suffix";
}

} // namespace pack_downloader_test
