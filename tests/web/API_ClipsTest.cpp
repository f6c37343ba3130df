/*
 * Checks downloading a clip by its name and uploading an audio file, both through API_Clips and a
 * scripted service. A download first looks the clip up, takes a link from the answer, maps its
 * path to a file below userDownloadsFolder and returns that file while the transfer still runs. An
 * upload sends the file with a title and the user's id and returns the service's answer. The email
 * and id come from the shared user data, so they have to be set before the call that needs them.
 */
#include "web/WebServiceFixture.h"
#include "web/WebCache.h"
#include "web/API_Clips.h"
#include "core/Constants.h"
#include <gtest/gtest.h>
#include <filesystem>

namespace api_clips_test
{

namespace
{
    // Gives a repeatable pattern that runs through all 256 byte values. The product is cut to one
    // byte, so index 40 gives 280 - 256 = 24.
    juce::MemoryBlock someBytes (int n)
    {
        juce::MemoryBlock b ((size_t) n);
        for (int i = 0; i < n; ++i)
            b[i] = (char) (i * 7);
        return b;
    }
}

class ApiClipsTest : public WebServiceTest {};

TEST_F (ApiClipsTest, aClipByNameIsLookedUpAndItsLinkDownloadedBelowItsFirstComponent)
{
    processUserData().setProperty ("email", "a@b.c", nullptr);
    const auto link = service.getBaseAddress() + "media/x/y.wav";
    ASSERT_TRUE (service.script ("/clip/get_audio_info/", TestWebService::Answer::json ("{\"download_link\": \"" + link + "\"}")));
    ASSERT_TRUE (service.script ("/media/x/y.wav", TestWebService::Answer::bytes (someBytes (300), "audio/wav")));

    API_Adaptor client;
    // The link's path is media/x/y.wav; its first component is dropped, which leaves x/y.wav below
    // the downloads folder.
    const auto target = API_Clips::downloadClipByName (client, "two words", "Vexmire");
    EXPECT_EQ (target, userDownloadsFolder.getChildFile ("x/y.wav"));
    // The target is known before its content has arrived, so the size is read only once the file
    // exists and no download is running.
    ASSERT_TRUE (test::pumpUntil ([&] { return target.existsAsFile() && client.getNumRunningDownloads() == 0; }, 10000));
    EXPECT_EQ (target.getSize(), 300);

    const auto request = service.getRequests ("/clip/get_audio_info/")[0];
    EXPECT_EQ (request.fieldNames(), juce::StringArray ({ "pack", "file", "email" }));
    EXPECT_EQ (request.field ("file"), "two words");
    EXPECT_EQ (client.getResponseCount(), 1); // only the download's end, never the lookup
}

TEST_F (ApiClipsTest, theLinkKeyDecidesWhatIsDownloaded)
{
    const auto base = service.getBaseAddress();
    struct Case { juce::String answer; juce::File expected; };
    // The preview is used when download_link is absent. A download_link that is present but empty
    // still wins, so nothing is fetched despite the preview. A path that climbs out with .. gives
    // no target either.
    const Case cases[] = {
        { "{\"preview_link\": \"" + base + "media/p/q_p.mp3\"}", userDownloadsFolder.getChildFile ("p/q_p.mp3") },
        { "{\"download_link\": \"\", \"preview_link\": \"" + base + "media/p/q_p.mp3\"}", {} },
        { "{\"id\": 3}", {} },
        { "{\"download_link\": \"" + base + "media/../../escape.wav\"}", {} },
    };
    API_Adaptor client;
    for (auto& c : cases)
    {
        ASSERT_TRUE (service.script ("/clip/get_audio_info/", TestWebService::Answer::json (c.answer)));
        EXPECT_EQ (API_Clips::downloadClipByName (client, "name", {}), c.expected) << c.answer;
    }
    // An empty name is refused before the lookup, so the count stays at the four from the cases.
    // An empty pack is left out of the request instead of being sent empty.
    EXPECT_EQ (API_Clips::downloadClipByName (client, {}, "Vexmire"), juce::File());
    EXPECT_EQ (service.countRequests ("/clip/get_audio_info/"), 4);
    EXPECT_FALSE (service.getRequests ("/clip/get_audio_info/")[0].hasField ("pack"));
}

TEST_F (ApiClipsTest, uploadAudioClipSendsTheFileWithItsTitleAndReturnsTheStoredAnswer)
{
    processUserData().setProperty ("id", 12, nullptr);
    ASSERT_TRUE (service.script ("/clip/upload_audio/", TestWebService::Answer::json ("{\"id\": 40, \"title\": \"My Loop Take\"}")));
    // The title is made from the file name by dropping the extension and splitting at capitals:
    // myLoopTake becomes My Loop Take.
    const auto file = roots.folder().getChildFile ("myLoopTake.wav");
    ASSERT_TRUE (file.replaceWithData (someBytes (1000).getData(), 1000));

    const auto reply = API_Clips::uploadAudioClip (file, {});
    ASSERT_TRUE (reply.isValid());
    EXPECT_EQ ((int) reply.getProperty ("id"), 40);

    const auto request = service.getRequests ("/clip/upload_audio/")[0];
    // The file part is not among the field names, and the empty pack adds no field, so two names
    // remain.
    EXPECT_EQ (request.fieldNames(), juce::StringArray ({ "user_id", "title" }));
    EXPECT_EQ (request.field ("user_id"), "12");
    EXPECT_EQ (request.field ("title"), "My Loop Take");
    bool sent = false;
    for (auto& p : request.parts)
        if (p.isFile)
            sent = p.name == "audio_file" && p.contentType == "audio/wav" && p.fileName == "myLoopTake.wav" && p.data.getSize() == 1000;
    EXPECT_TRUE (sent);
}

TEST_F (ApiClipsTest, uploadAudioClipSendsNothingWithoutAFileAUserOrBeyondTheLimit)
{
    ASSERT_TRUE (service.script ("/clip/upload_audio/", TestWebService::Answer::json ("{\"id\": 1}")));
    const auto small = roots.folder().getChildFile ("small.wav");
    ASSERT_TRUE (small.replaceWithData (someBytes (10).getData(), 10));
    const auto huge = roots.folder().getChildFile ("huge.wav");
    ASSERT_TRUE (huge.create());
    // Sets the length to one byte over the limit without writing that much data from the test.
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) API_Clips::maxClipUploadBytes + 1);

    // This file is acceptable in itself, so the missing user is what stops it. The id is set next,
    // so that the three calls after it fail because of their file.
    EXPECT_FALSE (API_Clips::uploadAudioClip (small, "Vexmire").isValid()); // nobody signed in
    processUserData().setProperty ("id", 3, nullptr);
    EXPECT_FALSE (API_Clips::uploadAudioClip (huge, "Vexmire").isValid());
    EXPECT_FALSE (API_Clips::uploadAudioClip (roots.folder(), "Vexmire").isValid());
    EXPECT_FALSE (API_Clips::uploadAudioClip ({}, "Vexmire").isValid());
    EXPECT_EQ (service.countRequests ("/clip/upload_audio/"), 0);

    // The file refused above now goes through, and it is the first upload to reach the service.
    EXPECT_TRUE (API_Clips::uploadAudioClip (small, "Vexmire").isValid());
    EXPECT_EQ (service.getRequests ("/clip/upload_audio/")[0].field ("pack"), "Vexmire");
}

} // namespace api_clips_test
