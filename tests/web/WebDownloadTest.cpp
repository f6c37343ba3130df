/*
 * Runs a client's downloads against the scripted test service and checks the files, the recorded
 * requests and the client's own state. A download is asked for with a link alone, whose target
 * follows from the cache mapping, or with a link and a target path. Its end shows as a response
 * carrying the target's path, and the tests pump messages until that appears. Throughout, a target
 * file exists only once its download has succeeded, and no temporary file may remain. Calls that
 * must be refused are checked through the queue and the request count.
 */
#include "WebServiceFixture.h"
#include "core/Constants.h"
#include "web/WebCache.h"

namespace web_download_test
{

using Answer = TestWebService::Answer;

namespace
{
    // A pattern starting 7, 38, 69 that repeats after 256 bytes, so lost or shifted data shows up
    // in a comparison where a constant fill would hide it.
    juce::MemoryBlock someBytes (int size)
    {
        juce::MemoryBlock block ((size_t) size);
        for (int i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char) (i * 31 + 7);
        return block;
    }

    /** Files below folder whose names mark an unfinished download. */
    int leftoverTemporaries (const juce::File& folder)
    {
        // The first search leaves out hidden files and the second asks for names with a leading
        // dot, so where such names are hidden, no file is counted twice.
        return folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*.part").size()
             + folder.findChildFiles (juce::File::findFiles, true, ".*.part").size();
    }

    // True once the download has ended, whether it worked or failed: both kinds of response carry
    // the target's path. Success has to be checked separately.
    bool hasFileAnswer (const API_Adaptor& client, const juce::File& target)
    {
        for (auto& r : client.getResponses())
            if (r.url.toString (false).startsWith ("file") && r.text == target.getFullPathName())
                return true;
        return false;
    }
}

TEST_F (WebServiceTest, downloadsIntoTheCacheAndReportsTheFile)
{
    auto bytes = someBytes (200000);
    ASSERT_TRUE (service.script ("media/7310/Drum%20Loop.wav", Answer::bytes (bytes, "audio/wav")));

    API_Adaptor client;
    // Declared after the client it watches, so it is destroyed before it.
    ChangeCounter changes (client);
    auto link = url ("media/7310/Drum%20Loop.wav");
    auto target = getLocalFileForURL (link);
    // The link keeps "%20" while the file name has a real space, and the "7310" folder becomes
    // "1".
    ASSERT_EQ (target, userDownloadsFolder.getChildFile ("media/1/Drum Loop.wav"));

    client.downloadToCache (link);
    ASSERT_TRUE (test::pumpUntil ([&] { return hasFileAnswer (client, target); }, 8000));

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written == bytes);
    EXPECT_EQ (leftoverTemporaries (userDownloadsFolder), 0);

    auto answer = client.getLatestResponse();
    EXPECT_EQ (answer.status, 200);
    // The response points at the local file, not at the link that was requested.
    EXPECT_EQ (answer.url, juce::URL (target));
    // The percentage falls back to 0 when the download is over; it does not stay at 100.
    EXPECT_EQ (client.getDownloadPercentage(), 0);
    EXPECT_FALSE (client.isDownloading (target.getFullPathName()));
    EXPECT_GT (changes.count, 0);

    auto requests = service.getRequests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].method, "GET");
}

TEST_F (WebServiceTest, presetDownloadIsAGetWithItsFieldsInTheQuery)
{
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (someBytes (300), "text/xml")));

    API_Adaptor client;
    // The fields must be on the link before it is mapped, since they name the target as well as
    // forming the query.
    auto link = url ("presets/download_preset/").withParameter ("product_name", "Tavrin")
                                                .withParameter ("preset_name", "Warm Pad");
    auto target = getLocalFileForURL (link);
    ASSERT_EQ (target, userPresetsFolder.getChildFile ("Tavrin/Warm Pad.fx"));

    client.downloadToCache (link);
    ASSERT_TRUE (test::pumpUntil ([&] { return hasFileAnswer (client, target); }, 8000));
    EXPECT_EQ (target.getSize(), 300);

    auto r = service.getRequests()[0];
    EXPECT_EQ (r.method, "GET");
    // Guards the index below; the fields arrive in the order they were added.
    ASSERT_EQ (r.queryFields.size(), 2);
    EXPECT_EQ (r.queryFields[1].second, "Warm Pad");
}

TEST_F (WebServiceTest, existingTargetIsNotDownloadedAgain)
{
    ASSERT_TRUE (service.script ("media/a.wav", Answer::bytes (someBytes (100))));

    auto link = url ("media/a.wav");
    auto target = getLocalFileForURL (link);
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // The content differs from the scripted bytes on purpose: being present is enough, and a
    // damaged file is neither checked nor replaced.
    ASSERT_TRUE (target.replaceWithText ("damaged but present"));

    API_Adaptor client;
    client.downloadToCache (link);
    client.downloadFile (link, target.getFullPathName());
    // Read before messages are pumped, so both calls must have been turned down on the spot and
    // not queued for later.
    EXPECT_EQ (client.getNumQueued(), 0);

    test::pumpFor (300);
    EXPECT_EQ (service.countRequests(), 0);
    // The caller gets no response for a file that already exists, so it has to look at the disk
    // itself.
    EXPECT_EQ (client.getResponseCount(), 0);
    EXPECT_EQ (target.loadFileAsString(), "damaged but present");
}

TEST_F (WebServiceTest, failedDownloadsLeaveNoTargetFile)
{
    // Three ways to fail: an error status with a body, a connection closed after part of the data,
    // and a transfer that stops moving.
    ASSERT_TRUE (service.script ("media/missing.wav", Answer::json (R"({"error": "gone"})", 404)));
    ASSERT_TRUE (service.script ("media/cut.wav", Answer::bytes (someBytes (50000)).withEarlyClose (1000)));
    ASSERT_TRUE (service.script ("media/stall.wav", Answer::bytes (someBytes (50000)).withStall (50, 20000)));

    API_Adaptor client;
    // The scripted stall of 20000 outlasts the 10000 allowed for each wait below, so this shorter
    // limit has to end that download.
    client.setDownloadStallTimeout (1000);

    juce::Array<juce::File> targets;
    for (auto name : { "media/missing.wav", "media/cut.wav", "media/stall.wav" })
    {
        auto link = url (name);
        targets.add (getLocalFileForURL (link));
        client.downloadToCache (link);
    }

    for (auto& target : targets)
    {
        // The response must come even for a failure; by then the target must not exist, not even
        // with the error body in it.
        ASSERT_TRUE (test::pumpUntil ([&] { return hasFileAnswer (client, target); }, 10000)) << target.getFileName();
        EXPECT_FALSE (target.exists()) << target.getFileName();
    }

    for (auto& r : client.getResponses())
        EXPECT_FALSE (r.succeeded()) << r.text;
    EXPECT_EQ (leftoverTemporaries (userDownloadsFolder), 0);
    EXPECT_FALSE (client.isDownloading ({}));
}

TEST_F (WebServiceTest, destroyingAClientStopsItsStalledDownloads)
{
    ASSERT_TRUE (service.script ("media/stall.wav", Answer::bytes (someBytes (50000)).withStall (2000, 30000)));

    auto client = std::make_unique<API_Adaptor>();
    auto link = url ("media/stall.wav");
    auto target = getLocalFileForURL (link);
    client->downloadToCache (link);

    ASSERT_TRUE (service.waitForRequests ("media/stall.wav", 1));
    // Makes sure a transfer is under way, otherwise the reset below would have nothing to stop.
    ASSERT_TRUE (test::pumpUntil ([&] { return client->isDownloading (target.getFullPathName()); }));
    test::pumpFor (300);
    // Part of the data may have arrived by now, but it must not show under the target's name.
    EXPECT_FALSE (target.exists());

    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    // Far below the scripted stall of 30000, so the destructor has to break off the transfer and
    // cannot wait it out. The unsigned difference also holds when the counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);

    EXPECT_FALSE (target.exists());
    EXPECT_EQ (leftoverTemporaries (userDownloadsFolder), 0);
}

TEST_F (WebServiceTest, eleventhConcurrentDownloadIsDropped)
{
    juce::Array<juce::File> targets;
    for (int i = 0; i < 11; ++i)
    {
        auto path = "media/s" + juce::String (i) + ".bin";
        // The stall keeps each download running, so none of them ends and frees a place for the
        // eleventh.
        ASSERT_TRUE (service.script (path, Answer::bytes (someBytes (10000)).withStall (100, 30000)));
        targets.add (userDownloadsFolder.getChildFile (path));
    }

    auto client = std::make_unique<API_Adaptor>();
    for (int i = 0; i < 11; ++i)
        client->downloadFile (url ("media/s" + juce::String (i) + ".bin"), targets[i].getFullPathName());

    ASSERT_TRUE (service.waitForRequests ({}, 10, 8000));
    // An empty queue shows that the eleventh was taken up and dropped, and is not still waiting
    // its turn.
    ASSERT_TRUE (test::pumpUntil ([&] { return client->getNumQueued() == 0 && ! client->isBusy(); }, 5000));
    test::pumpFor (400);

    EXPECT_EQ (service.countRequests(), 10);
    EXPECT_EQ (client->getNumRunningDownloads(), 10);
    EXPECT_TRUE (client->isDownloading (targets[0].getFullPathName()));
    EXPECT_FALSE (client->isDownloading (targets[10].getFullPathName()));
    // The drop is silent: no response tells the caller about it.
    EXPECT_FALSE (hasFileAnswer (*client, targets[10]));

    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    // Ten stalled transfers must end within 4 seconds together, so their waits must not add up.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 4000u);
    for (auto& t : targets)
        EXPECT_FALSE (t.exists());
    EXPECT_EQ (leftoverTemporaries (userDownloadsFolder), 0);
}

TEST_F (WebServiceTest, oneTargetIsWrittenByOneDownloadAtATime)
{
    // Keeps the first download running while the others ask for the same file.
    ASSERT_TRUE (service.script ("media/a.bin", Answer::bytes (someBytes (5000)).withStall (10, 30000)));
    ASSERT_TRUE (service.script ("mirror/a.bin", Answer::bytes (someBytes (5000))));

    auto target = userDownloadsFolder.getChildFile ("shared/a.bin");
    API_Adaptor client;
    client.downloadFile (url ("media/a.bin"), target.getFullPathName());
    // The later calls must meet a download that is running, not one that is still queued.
    ASSERT_TRUE (test::pumpUntil ([&] { return client.isDownloading (target.getFullPathName()); }));

    // The link differs and the target is the same, so the target path decides. Both the queued way
    // and the direct startDownload have to respect it.
    client.downloadFile (url ("mirror/a.bin"), target.getFullPathName());
    client.startDownload (url ("mirror/a.bin"), target.getFullPathName());
    test::pumpFor (400);
    EXPECT_EQ (service.countRequests ("mirror/a.bin"), 0);
    EXPECT_EQ (client.getNumRunningDownloads(), 1);
}

TEST_F (WebServiceTest, downloadTargetsStayInsideTheUserFolders)
{
    // A working answer is scripted so that a request let through by mistake would succeed and be
    // noticed.
    ASSERT_TRUE (service.script ("media/x.wav", Answer::bytes (someBytes (10))));

    auto outside = roots.folder().getChildFile ("outside.wav");
    API_Adaptor client;
    // Four refusals: an absolute path outside the user folders, a relative path, a link whose
    // decoded ".." climbs out, and an empty link.
    client.downloadFile (url ("media/x.wav"), outside.getFullPathName());
    client.downloadFile (url ("media/x.wav"), "relative/x.wav");
    client.downloadToCache (url ("%2e%2e/%2e%2e/x.wav"));
    client.downloadToCache (juce::URL());

    // Checked right after the calls: a refused target does not even enter the queue.
    EXPECT_EQ (client.getNumQueued(), 0);
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests(), 0);
    EXPECT_FALSE (outside.exists());
}

} // namespace web_download_test
