/*
 * Runs the batch uploader against a scripted web service and a desktop folder below the fixture's
 * own root. Audio files in the scan folder are uploaded as clips, the id in each answer goes into
 * the pad's meta, and a preset named after the file is saved and uploaded in turn. The uploader
 * works on its own thread, so the cases pump messages until that thread has ended, or the pad has
 * let go of it, before they check the outcome. Other cases cover who may start a batch, a refused
 * upload and a pad that is deleted while an upload is in flight.
 */
#include "online/ScannerPresetUploader.h"
#include "online/StoreTestFixture.h"
#include "core/Constants.h"
#include "core/PlatformServices.h"
#include "engine/AudioFixtures.h"
#include "engine/SamplePlayer.h"

#include <gtest/gtest.h>

namespace scanner_preset_uploader_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    const String uploadPath = "clip/upload_audio/", presetPath = "presets/upload_preset/";

    class BatchUpload : public test::online::StoreFixture
    {
    protected:
        void SetUp() override
        {
            StoreFixture::SetUp();
            // The folder hook is shared state outside the fixture, so the old one is kept for
            // TearDown. The new one captures the folder by value and does not depend on the
            // fixture object.
            savedDesktop = PlatformServices::desktopFolder();
            const auto desktopFolder = desktop();
            PlatformServices::desktopFolder() = [desktopFolder] { return desktopFolder; };
            // These are the default answers. A case may script the same path again to replace one,
            // as the refusal case does.
            ASSERT_TRUE (service.script (uploadPath, Answer::json (R"({"id": 42})")));
            ASSERT_TRUE (service.script (presetPath, Answer::json (R"({"id": 7})")));
        }

        void TearDown() override
        {
            // Messages still queued are delivered first, while the hook still points at the test
            // desktop and the base fixture is still up.
            test::deliverPending();
            PlatformServices::desktopFolder() = savedDesktop;
            StoreFixture::TearDown();
        }

        File desktop() const { return roots.folder().getChildFile ("Desktop"); }
        File scanFolder() const { return desktop().getChildFile ("Sample Player"); }

        // The path may name subfolders, as "Loops/a.wav" does; the loop case depends on that.
        File wav (const String& relativePath) const
        {
            return fixtures::writeAudio (scanFolder().getChildFile (relativePath), 44100.0, 22050, fixtures::sine (220.0, 44100.0));
        }

        /** Runs one batch on pad to its end; the notices it showed. */
        StringArray runBatch (SamplePlayer& pad, int expectedChanges = 1)
        {
            // Made before the uploader and read after its end, so notices from its construction up
            // to its destruction are collected.
            NoticeWatch notices;
            {
                // There is no separate start call: constructing the uploader is what begins the
                // batch or refuses it.
                ScannerPresetUploader uploader (pad);
                ChangeCounter changes (uploader);
                EXPECT_TRUE (test::pumpUntil ([&] { return ! uploader.isThreadRunning(); }, 30000));
                // The change message may still be queued when the thread has ended, so it is
                // delivered before the count is checked.
                test::deliverPending();
                EXPECT_EQ (changes.count, expectedChanges);
            }
            return notices.shown();
        }

        std::function<File()> savedDesktop;
    };
}

TEST_F (BatchUpload, OnlyAnAdministratorWithAScanFolderStartsABatch)
{
    SamplePlayer pad;
    // The audio file is there from the start, so the refusals that follow come from the account
    // and not from an empty folder.
    wav ("a.wav");
    signIn (false);
    EXPECT_EQ (runBatch (pad, 0), StringArray ("Not Logged in"));

    // Administrators are named exactly, not by a part of their e-mail.
    shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "oss@tavrin.test", nullptr);
    EXPECT_EQ (runBatch (pad, 0), StringArray ("Not Logged in"));

    signIn (true);
    scanFolder().deleteRecursively();
    EXPECT_EQ (runBatch (pad, 0), StringArray ("NO SCAN DIR"));
    // A plain file in the folder's place counts as no folder. It has to be deleted again before
    // the directory of that name can be made.
    scanFolder().replaceWithText ("a file, not a folder");
    EXPECT_EQ (runBatch (pad, 0), StringArray ("NO SCAN DIR"));
    scanFolder().deleteFile();

    scanFolder().createDirectory();
    // A file that is not audio is passed over without a notice.
    scanFolder().getChildFile ("notes.txt").replaceWithText ("not audio");
    EXPECT_TRUE (runBatch (pad).isEmpty()) << "an empty batch sends its change message only";
    EXPECT_EQ (service.countRequests (uploadPath), 0);
}

TEST_F (BatchUpload, AFileBecomesAClipAndAPresetNamedAfterIt)
{
    signIn (true);
    SamplePlayer pad;
    // Looping starts switched on, so the check for one-shot below shows that the batch changed the
    // mode.
    pad.setLooping (true);
    // The # tells two uses of the name apart: the notice keeps "kick#1", while the meta, the
    // preset file and the uploaded preset are named "kick1".
    const auto file = wav ("kick#1.wav");
    const auto shown = runBatch (pad);

    EXPECT_EQ (shown, StringArray ("Uploading kick#1"));
    EXPECT_NE (pad.getPlayMode(), (int) SamplePlayer::loopMode) << "not a loop: one-shot";
    ASSERT_EQ (service.countRequests (uploadPath), 1);
    EXPECT_EQ (service.getRequests (uploadPath)[0].field ("pack"), "Sample Player");

    const auto meta = pad.getPresetMeta();
    // 42 is the id from the clip answer, not the 7 that the preset upload gets.
    EXPECT_EQ ((int) meta["id"], 42);
    EXPECT_EQ (meta["name"].toString(), "kick1");
    EXPECT_EQ (meta["tags"].toString(), "clean");
    EXPECT_EQ (meta["preset_group"].toString(), "default");
    EXPECT_EQ (meta["product_version"].toString(), "9.07");
    const auto preset = ScannerPresetUploader::findSavedPreset (pad, "kick1");
    EXPECT_TRUE (preset.existsAsFile());
    EXPECT_TRUE (preset.getFileName().equalsIgnoreCase ("kick1.fx"));
    EXPECT_TRUE (preset.isAChildOf (userPresetsFolder.getChildFile (pad.getName())));

    // The preset upload may reach the service after the batch thread has ended, so it gets a wait
    // of its own.
    ASSERT_TRUE (service.waitForRequests (presetPath, 1, 10000));
    const auto upload = service.getRequests (presetPath)[0];
    // The saved preset travels as a file part, which a look at the plain fields would miss.
    bool hasFile = false;
    for (auto& part : upload.parts)
        hasFile = hasFile || (part.isFile && part.name == "preset_file");
    EXPECT_TRUE (hasFile);
    EXPECT_EQ (upload.field ("name"), "kick1");
}

TEST_F (BatchUpload, AFileBelowALoopsFolderIsLoadedAsALoop)
{
    signIn (true);
    SamplePlayer pad;
    // The opposite start to the one-shot case, so loop mode can come from the folder name alone.
    pad.setLooping (false);
    wav ("Loops/a.wav");
    const auto shown = runBatch (pad);
    EXPECT_EQ (shown, StringArray ({ "LOOP FOUND ", "Uploading a" }));
    EXPECT_EQ (pad.getPlayMode(), (int) SamplePlayer::loopMode);
}

TEST_F (BatchUpload, ARefusedClipUploadMakesNoPreset)
{
    signIn (true);
    ASSERT_TRUE (service.script (uploadPath, Answer::json (R"({"error": "refused"})")));
    SamplePlayer pad;
    // An id is planted beforehand, so a failed upload that cleared or replaced it would show.
    pad.getPresetMeta().setProperty ("id", 5, nullptr);
    wav ("kick#1.wav");
    const auto shown = runBatch (pad);
    EXPECT_EQ (shown, StringArray ({ "Uploading kick#1", "FAILED kick#1" }));
    EXPECT_EQ ((int) pad.getPresetMeta()["id"], 5) << "the meta stays";
    EXPECT_FALSE (ScannerPresetUploader::findSavedPreset (pad, "kick1").exists());
    EXPECT_EQ (service.countRequests (presetPath), 0);
}

TEST_F (BatchUpload, TheMenuEntryIsTheAdministratorsAndThePadOwnsItsUploaderUntilDone)
{
    SamplePlayer pad;
    // The menu is built anew at each call because its entries depend on who is signed in at that
    // moment. The search goes into submenus and checks the text of the entry as well as its id.
    const auto hasEntry = [&pad]
    {
        auto menu = pad.createLoadMenu();
        for (PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == SamplePlayer::batchUploadMenuId)
                return it.getItem().text == "Batch Upload Desktop Folder";
        return false;
    };
    EXPECT_FALSE (hasEntry());
    signIn (true);
    EXPECT_TRUE (hasEntry());

    wav ("kick.wav");
    pad.handleLoadMenuResult (SamplePlayer::batchUploadMenuId);
    auto* first = pad.getBatchUploader();
    ASSERT_NE (first, nullptr);
    // Picked again before any messages are pumped, while the pad still holds the first uploader.
    // The unchanged pointer, and the single upload counted at the end, show that no second batch
    // began.
    pad.handleLoadMenuResult (SamplePlayer::batchUploadMenuId);
    EXPECT_EQ (pad.getBatchUploader(), first) << "one at a time";
    EXPECT_TRUE (test::pumpUntil ([&] { return pad.getBatchUploader() == nullptr; }, 30000)) << "it goes when done";
    EXPECT_EQ (service.countRequests (uploadPath), 1);
}

TEST_F (BatchUpload, APadDeletedMidBatchStopsTheUploader)
{
    signIn (true);
    // The answer is held back long enough for the first upload to be in flight when the pad goes.
    // The second file would show up as another request if the batch carried on.
    ASSERT_TRUE (service.script (uploadPath, Answer::json (R"({"id": 42})").withDelay (20000)));
    wav ("a.wav");
    wav ("b.wav");
    auto pad = std::make_unique<SamplePlayer>();
    pad->startBatchUpload();
    ASSERT_TRUE (service.waitForRequests (uploadPath, 1, 30000));

    const auto start = Time::getMillisecondCounter();
    pad.reset();
    // The limit is half of the 20000 ms for which the answer is held, so passing means that the
    // destructor did not sit out the wait.
    EXPECT_LT (Time::getMillisecondCounter() - start, 10000u) << "the upload in flight is closed";
    // Gives a stray request or message time to appear before the counts are taken.
    test::pumpFor (300);
    EXPECT_EQ (service.countRequests (uploadPath), 1);
    EXPECT_EQ (service.countRequests (presetPath), 0);
}

} // namespace scanner_preset_uploader_test
