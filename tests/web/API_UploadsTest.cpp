/*
 * Checks the multipart uploads of API_Adaptor: audio clips, presets and thumbnails, plus the plain
 * request that puts a preset into a pack. Tests write real files into the fixture's folder, call
 * the client, then compare the recorded form fields and file part with what was expected. The
 * uploads finish before they return, so requests are read without waiting. Files that are too
 * large, missing or really folders must be refused before anything is sent.
 */
#include "WebServiceFixture.h"
#include <gtest/gtest.h>
#include <filesystem>

namespace api_uploads_test
{

using Answer = TestWebService::Answer;

namespace
{
    // Gives a file the wanted length without writing its content, which keeps tests at the size
    // limits quick. The file is created first because resize_file throws when there is none.
    juce::File sparseFile (const juce::File& file, juce::int64 size)
    {
        file.create();
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
        return file;
    }

    // Returns the first file part, or nullptr if there is none. The pointer leads into r, so the
    // request must be held in a variable for as long as the part is used.
    const TestWebService::Part* filePart (const TestWebService::Request& r)
    {
        for (auto& p : r.parts)
            if (p.isFile)
                return &p;
        return nullptr;
    }
}

class Uploads : public WebServiceTest {};

TEST_F (Uploads, theClipMemberSendsItsTitleStoresTheAnswerAndBroadcastsNothing)
{
    ASSERT_TRUE (service.script ("clip/upload_audio/", Answer::json (R"({"id": 40})")));
    processUserData().setProperty ("id", 12, nullptr);
    const auto file = roots.folder().getChildFile ("bassLine2.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF and so on"));

    API_Adaptor client;
    ChangeCounter changes (client);
    const auto reply = client.uploadAudioClip (file, {});
    EXPECT_EQ ((int) reply["id"], 40);
    EXPECT_EQ ((int) client.getResponse (url ("clip/upload_audio/")).tree["id"], 40);

    const auto r = service.getRequests ("clip/upload_audio/")[0];
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "user_id", "title" }));
    // The title is made from the file name: "bassLine2.wav" loses its extension, is split before
    // the capital and starts with one, while the digit stays attached.
    EXPECT_EQ (r.field ("title"), "Bass Line2");
    const auto* part = filePart (r);
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (part->name, "audio_file");
    EXPECT_EQ (part->contentType, "audio/wav");
    EXPECT_EQ (part->data.toString(), "RIFF and so on");

    // Change messages may still be pending when the upload returns; without delivering them first,
    // a count of 0 would prove nothing.
    test::deliverPending();
    EXPECT_EQ (changes.count, 0);
}

TEST_F (Uploads, theSizeRuleIsInclusiveAndAFolderOrAMissingFileSendsNothing)
{
    processUserData().setProperty ("id", 12, nullptr);
    // These two files differ by one byte, which pins the limit as inclusive: exactly
    // maxAudioUploadBytes is accepted, one more is not.
    const auto limit = sparseFile (roots.folder().getChildFile ("limit.wav"), API_Adaptor::maxAudioUploadBytes);
    const auto above = sparseFile (roots.folder().getChildFile ("above.wav"), API_Adaptor::maxAudioUploadBytes + 1);

    // audioUploadRequest builds the request without sending it, so the file at the limit is tested
    // without being transferred.
    EXPECT_FALSE (API_Adaptor::audioUploadRequest (limit, "Pack").isEmpty());
    EXPECT_TRUE (API_Adaptor::audioUploadRequest (above, "Pack").isEmpty());

    API_Adaptor client;
    EXPECT_FALSE (client.uploadAudioClip (above, "Pack").isValid());
    EXPECT_FALSE (client.uploadAudioClip (roots.folder(), "Pack").isValid());
    EXPECT_FALSE (client.uploadAudioClip (roots.folder().getChildFile ("missing.wav"), "Pack").isValid());
    // Comes last so that the refusals above are due to the files alone. The file accepted earlier
    // is now refused because there is no user id.
    processUserData().removeProperty ("id", nullptr);
    EXPECT_TRUE (API_Adaptor::audioUploadRequest (limit, "Pack").isEmpty());
    EXPECT_EQ (service.countRequests(), 0);
}

TEST_F (Uploads, anEmptyPackSendsNoPackField)
{
    ASSERT_TRUE (service.script ("clip/upload_audio/", Answer::json ("{}")));
    processUserData().setProperty ("id", 12, nullptr);
    const auto file = roots.folder().getChildFile ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    API_Adaptor client;
    client.uploadAudioClip (file, {});
    client.uploadAudioClip (file, "Drums");
    const auto requests = service.getRequests ("clip/upload_audio/");
    ASSERT_EQ (requests.size(), 2);
    EXPECT_FALSE (requests[0].hasField ("pack"));
    EXPECT_EQ (requests[1].field ("pack"), "Drums");
}

TEST_F (Uploads, aPresetSendsItsDescriptionButNothingOfTheLocalComputer)
{
    ASSERT_TRUE (service.script ("presets/upload_preset/", Answer::json (R"({"id": 5})")));
    processUserData().setProperty ("email", "ana@example.test", nullptr);
    const auto file = roots.folder().getChildFile ("Warm Pad.fx");
    ASSERT_TRUE (file.replaceWithText ("<Preset/>"));

    // A mix of properties that may and may not leave the computer. Of these, preset_name and pack
    // are sent; the state, the owned flag, the empty comment, the bookkeeping keys and both
    // properties holding full paths are not.
    juce::ValueTree preset ("Preset");
    preset.setProperty ("state", "0a ff", nullptr)
          .setProperty ("owned", true, nullptr)
          .setProperty ("preset_name", "Warm Pad", nullptr)
          .setProperty ("comments", "", nullptr)
          .setProperty ("pack", "Core", nullptr);
    for (auto* key : { "path", "file", "source", "originalFile", "directory", "dirty", "loaded_preset" })
        preset.setProperty (key, "anything", nullptr);
    preset.setProperty ("origin", file.getFullPathName(), nullptr);
    preset.setProperty ("windowsOrigin", "C:\\Users\\ana\\Presets\\x.fx", nullptr);
    // The asset id lives in a child tree, not in a property of the preset; it is sent as the
    // asset_id field.
    preset.appendChild (juce::ValueTree ("asset").setProperty ("id", 17, nullptr), nullptr);

    API_Adaptor client;
    const auto answer = client.uploadPreset (preset, file, true);
    EXPECT_EQ ((int) answer.tree["id"], 5);
    // The upload writes the version into the caller's preset: a ValueTree is a shared handle, so
    // the change is visible here.
    EXPECT_EQ (preset["product_version"].toString(), "9.07");

    const auto r = service.getRequests ("presets/upload_preset/")[0];
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "preset_name", "pack", "product_version", "asset_id", "user_email" }));
    EXPECT_EQ (r.field ("asset_id"), "17");
    EXPECT_EQ (r.field ("user_email"), "ana@example.test");
    const auto* part = filePart (r);
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (part->name, "preset_file");
    EXPECT_EQ (part->contentType, "txt");
    EXPECT_EQ (part->fileName, "Warm Pad.fx");
    // The email belongs in the form fields; in the query string it would become part of the URL.
    EXPECT_FALSE (r.query.contains ("ana"));
}

TEST_F (Uploads, aPresetWithoutAnAssetIdSendsNoAssetField)
{
    ASSERT_TRUE (service.script ("presets/upload_preset/", Answer::json ("{}")));
    const auto file = roots.folder().getChildFile ("p.fx");
    ASSERT_TRUE (file.replaceWithText ("<Preset/>"));

    API_Adaptor client;
    // Three ways of having no asset: the id -1, an asset child without an id, and no asset child
    // at all.
    for (auto asset : { juce::ValueTree ("asset").setProperty ("id", -1, nullptr), juce::ValueTree ("asset"), juce::ValueTree() })
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("preset_name", "p", nullptr);
        if (asset.isValid())
            preset.appendChild (asset, nullptr);
        client.uploadPreset (preset, file, true);
    }
    // A folder in place of the preset file gives an answer with an empty URL and sends nothing, so
    // the count below stays at the three from the loop.
    EXPECT_TRUE (client.uploadPreset (juce::ValueTree ("Preset"), roots.folder(), true).url.isEmpty());

    const auto requests = service.getRequests ("presets/upload_preset/");
    ASSERT_EQ (requests.size(), 3);
    for (auto& r : requests)
    {
        EXPECT_FALSE (r.hasField ("asset_id"));
        EXPECT_EQ (r.field ("user_email"), "");   // signed out: sent empty
    }
}

TEST_F (Uploads, aThumbnailIsAnImageFileWithinItsLimit)
{
    ASSERT_TRUE (service.script ("clip/set_audio_thumbnail/", Answer::json ("{}")));
    ASSERT_TRUE (service.script ("presets/add_preset_to_pack/", Answer::json ("{}")));
    const auto image = roots.folder().getChildFile ("thumb.png");
    ASSERT_TRUE (image.replaceWithText ("png"));
    // One byte above the thumbnail limit, the smallest size that must be refused.
    const auto huge = sparseFile (roots.folder().getChildFile ("huge.png"), API_Adaptor::maxThumbnailBytes + 1);

    API_Adaptor client;
    // setAudioThumbnail gives no result that is checked here, so a refusal shows only in the
    // service's request count staying at 0.
    client.setAudioThumbnail (3, roots.folder());
    client.setAudioThumbnail (3, huge);
    client.setAudioThumbnail (3, roots.folder().getChildFile ("missing.png"));
    EXPECT_EQ (service.countRequests(), 0);

    client.setAudioThumbnail (3, image);
    const auto r = service.getRequests ("clip/set_audio_thumbnail/")[0];
    EXPECT_EQ (r.fieldNames(), juce::StringArray ({ "id" }));
    EXPECT_EQ (r.field ("id"), "3");
    const auto* part = filePart (r);
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (part->name, "thumb_file");
    EXPECT_EQ (part->contentType, "image/png");

    client.addPresetToPack (8, 2);
    const auto add = service.getRequests ("presets/add_preset_to_pack/")[0];
    EXPECT_EQ (add.fieldNames(), juce::StringArray ({ "preset_id", "pack_id" }));
    EXPECT_EQ (add.field ("preset_id"), "8");
    EXPECT_EQ (add.field ("pack_id"), "2");
}

} // namespace api_uploads_test
