/*
 * Checks the box that shows a user's picture and lets the signed-in user choose a new one, against
 * scripted answers of a local service. A chosen file is read, cut, written to disk and uploaded; a
 * picture from the service comes the other way, from the link in the information answer through a
 * download into the cache. The box takes the signed-in user's id when it is built, so signIn has
 * to come before it. Images of different widths serve as marks of which one is shown.
 */
#include "online/UserImageBox.h"
#include "online/AccountTestFixture.h"
#include "web/WebCache.h"

#include <gtest/gtest.h>

namespace user_image_box_test
{

using namespace juce;
using Answer = TestWebService::Answer;
using test::ui::pixelIs;

namespace
{
    class UserImageBoxFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            AccountFixture::SetUp();
            ASSERT_TRUE (service.script ("registration/upload_profile_image/", Answer::json (R"({"ok": 1})")));
            // The empty object names no picture, so a box keeps its placeholder unless a test
            // scripts another answer.
            ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json ("{}")));
        }

        /** Waits until the box's client has sent everything it holds and its answers arrived. */
        static void settle (UserImageBox& box)
        {
            // An empty queue is not enough, since a picture may still be loading. A test that
            // expects no request needs this wait first: a count of zero taken too early would
            // prove nothing.
            EXPECT_TRUE (test::pumpUntil ([&box] { return ! box.getWebClient().hasWork()
                                                          && box.getWebClient().getNumRunningDownloads() == 0; }, 10000));
            test::deliverPending();
        }

        using Chooser = test::online::ScopedChooser<UserImageBox>;
    };
}

TEST_F (UserImageBoxFixture, AChosenPictureIsCutToItsCentredSquareScaledWrittenAndUploaded)
{
    signIn (7, "ana@tavrin.test");
    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_EQ (box.getUserId(), 7);

    // The square cut from 300 x 200 is 200 wide and begins at column 50. Scaling it to 80
    // multiplies by 0.4, so the red edge at 100 lands on (100 - 50) * 0.4 = 20.
    const auto chosen = writeFixture ("wide.png", encode (thirdsImage (300, 200), PNGImageFormat()));
    Chooser chooser (chosen);
    test::ui::sendMouseDown (box, { 40, 40 });
    ASSERT_EQ (chooser.opened, 1);

    const auto file = box.getImageFile();
    EXPECT_EQ (file.getFileName(), "Profile Image.jpeg");
    EXPECT_EQ (file.getParentDirectory(), userSettingsFolder);
    const auto written = ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written.getBounds(), Rectangle<int> (0, 0, 80, 80));
    // Columns 50..250 of the thirds: red to 20, green to 60, blue after. Squashing the whole
    // picture would put red at 24 and blue at 57.
    EXPECT_TRUE (pixelIs (written, 8, 40, Colours::red, 40));
    EXPECT_TRUE (pixelIs (written, 24, 40, Colours::lime, 40));
    EXPECT_TRUE (pixelIs (written, 57, 40, Colours::lime, 40));
    EXPECT_TRUE (pixelIs (written, 72, 40, Colours::blue, 40));
    EXPECT_EQ (box.getImage().getBounds(), written.getBounds());

    const auto uploads = service.getRequests ("registration/upload_profile_image/");
    ASSERT_EQ (uploads.size(), 1);
    EXPECT_EQ (uploads[0].field ("user_email"), "ana@tavrin.test");
    ASSERT_EQ (uploads[0].parts.size() >= 1, true);
    const auto part = uploads[0].parts.getLast();
    EXPECT_EQ (part.name, "profile_image");
    EXPECT_EQ (part.contentType, "image/jpeg");
    // The upload must carry the very bytes of the written file, not a second encoding of the
    // image.
    MemoryBlock onDisk;
    file.loadFileAsData (onDisk);
    EXPECT_EQ (part.data, onDisk);

    test::ui::writeArtefact (test::ui::snapshot (box), "user_image_box_chosen");
}

TEST_F (UserImageBoxFixture, AChoiceThatIsNoReadablePictureChangesNothingAndSendsNothing)
{
    signIn (7, "ana@tavrin.test");
    UserImageBox box;
    const auto oldBytes = encode (thirdsImage (80, 80), JPEGImageFormat());
    box.getImageFile().replaceWithData (oldBytes.getData(), oldBytes.getSize());
    // The width of 10 marks the shown image. The stored picture is 80 wide and the pictures
    // offered below are made 40 wide, so a replacement would show.
    box.setImage (thirdsImage (10, 10));
    const auto filesBefore = userSettingsFolder.findChildFiles (File::findFiles, false).size();

    MemoryBlock pngStart = encode (thirdsImage (40, 40), PNGImageFormat());
    // A true PNG start followed by text, and below it a JPEG cut after a third: both begin
    // correctly, so a look at the first bytes is not enough to refuse them.
    MemoryBlock headerAndJunk (pngStart.getData(), 16);
    headerAndJunk.append ("this is not the rest of a picture", 33);
    const auto jpegStart = encode (thirdsImage (40, 40), JPEGImageFormat());
    MemoryBlock cutJpeg (jpegStart.getData(), jpegStart.getSize() / 3);

    const std::pair<const char*, MemoryBlock> cases[] = {
        { "junk.jpg", MemoryBlock ("\x01\x02garbage bytes", 15) },
        { "cut.png", headerAndJunk },
        { "half.jpg", cutJpeg },
        { "notes.txt", encode (thirdsImage (40, 40), PNGImageFormat()) },   // a picture, but no image extension
        { "empty.jpeg", MemoryBlock() },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        box.setProfileImageFile (writeFixture (name, bytes));
        MemoryBlock now;
        box.getImageFile().loadFileAsData (now);
        EXPECT_EQ (now, oldBytes);
        EXPECT_EQ (box.getImage().getWidth(), 10);
    }
    box.setProfileImageFile (File());
    box.setProfileImageFile (roots.folder().getChildFile ("missing.png"));

    // Lets a wrongly queued upload arrive before the count is taken.
    settle (box);
    EXPECT_EQ (service.countRequests ("registration/upload_profile_image/"), 0);
    EXPECT_EQ (userSettingsFolder.findChildFiles (File::findFiles, false).size(), filesBefore)
        << "no temporary file is left beside the picture";
}

TEST_F (UserImageBoxFixture, OnlyTheSignedInUsersOwnBoxOpensTheChooser)
{
    const auto chosen = writeFixture ("face.png", encode (thirdsImage (30, 30), PNGImageFormat()));
    Chooser chooser (chosen);

    // Built before signIn, so it stays nobody's box; the other one is built afterwards and then
    // given a different id. The chooser holds a good picture, so an opened chooser would lead to a
    // file and an upload.
    UserImageBox nobody;   // nobody signed in: id -1
    test::ui::sendMouseDown (nobody, { 1, 1 });

    signIn (7, "ana@tavrin.test");
    UserImageBox other;
    other.setUserId (8);
    test::ui::sendMouseDown (other, { 1, 1 });
    EXPECT_EQ (chooser.opened, 0);
    EXPECT_FALSE (other.getImageFile().existsAsFile());
    EXPECT_EQ (service.countRequests ("registration/upload_profile_image/"), 0);
}

TEST_F (UserImageBoxFixture, TheSameIdAgainNeitherClearsTheImageNorAsksAgain)
{
    UserImageBox box;
    box.setSize (40, 40);
    box.setUserId (5);
    ASSERT_TRUE (service.waitForRequests ("registration/get_user_info/", 1));
    EXPECT_TRUE (pixelIs (box.getImage(), 3, 3, Colour (0xff555555)));

    // The width of 30 shows whether the second call with the same id leaves the image alone.
    box.setImage (thirdsImage (30, 30));
    box.setUserId (5);
    settle (box);
    EXPECT_EQ (service.countRequests ("registration/get_user_info/"), 1);
    EXPECT_EQ (service.getRequests ("registration/get_user_info/")[0].field ("user_id"), "5");
    EXPECT_EQ (box.getImage().getWidth(), 30);

    box.setUserId (6);
    // The grey is back when the call returns, with no wait for an answer, so the last user's
    // picture does not stay under the new id.
    EXPECT_TRUE (pixelIs (box.getImage(), 3, 3, Colour (0xff555555)));
    EXPECT_TRUE (service.waitForRequests ("registration/get_user_info/", 2));
}

TEST_F (UserImageBoxFixture, TheProfileImageOfTheAnswerIsDownloadedIntoTheCacheAndDrawn)
{
    // The link leads back to the local service, which lets the test count the downloads.
    const auto link = service.getBaseAddress() + "media/faces/ana.png";
    ASSERT_TRUE (service.script ("registration/get_user_info/",
                                 Answer::json ("{\"id\": 5, \"profile_image\": \"" + link + "\"}")));
    juce::Image blue (juce::Image::RGB, 40, 40, true);
    blue.clear (blue.getBounds(), Colours::blue);
    ASSERT_TRUE (service.script ("media/faces/ana.png", Answer::bytes (encode (blue, PNGImageFormat()), "image/png")));

    UserImageBox box;
    box.setSize (60, 60);
    box.setUserId (5);
    ASSERT_TRUE (test::pumpUntil ([&box] { return box.getImage().getWidth() == 40; }, 10000));
    settle (box);
    EXPECT_EQ (service.countRequests ("media/faces/ana.png"), 1);
    EXPECT_TRUE (getLocalFileForURL (URL (link)).existsAsFile());

    const auto shot = test::ui::snapshot (box);
    EXPECT_TRUE (pixelIs (shot, 30, 30, Colours::blue, 8));
    test::ui::writeArtefact (shot, "user_image_box_downloaded");

    // Once cached, a new box shows it from the answer at once, without a second download.
    UserImageBox again;
    again.setUserId (5);
    ASSERT_TRUE (test::pumpUntil ([&again] { return again.getImage().getWidth() == 40; }, 10000));
    settle (again);
    // The second box learns the link from its own answer but takes the picture from the file that
    // the first one stored.
    EXPECT_EQ (service.countRequests ("media/faces/ana.png"), 1);
}

TEST_F (UserImageBoxFixture, NobodysBoxDrawsThePersonIconOnGrey)
{
    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_EQ (box.getUserId(), -1);
    const auto shot = test::ui::snapshot (box);
    // Column 5 lies outside the centre square of 20 to 60 and shows the plain background; inside
    // it, more than 50 of the 1600 pixels must differ from that grey.
    EXPECT_TRUE (pixelIs (shot, 5, 40, Colour (0xff555555)));
    const int iconPixels = test::ui::countPixels (shot, { 20, 20, 40, 40 },
                                                  [] (Colour c) { return test::ui::channelDistance (c, Colour (0xff555555)) > 20; });
    EXPECT_GT (iconPixels, 50) << "the icon covers part of the centre square";
    test::ui::writeArtefact (shot, "user_image_box_nobody");
}

}
