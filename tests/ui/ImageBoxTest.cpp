/*
 * Tests a picture box by giving it files, addresses and damaged bytes, then reading back both the
 * image it holds and the pixels it draws. Small helpers make pictures of known colours and encode
 * them, and the fixture turns them into files on disk or addresses of a scripted web service. A
 * script has to be in place before the box gets its address, because setting the address starts
 * the request. Downloads run on while the test pumps, so such tests wait for a state of the box or
 * its client before judging. A finished download lies in a local file, from which later boxes are
 * served.
 */
#include "UiTestKit.h"
#include "support/DamagedPictures.h"
#include "web/WebServiceFixture.h"
#include "ui/widgets/ImageBox.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

namespace image_box_test
{

using namespace juce;
using namespace test::ui;
using Answer = TestWebService::Answer;

namespace
{
    /** A w x h picture in three bands: red top quarter, green middle half, blue bottom quarter. */
    Image bandedImage (int w, int h)
    {
        Image im (Image::RGB, w, h, true);
        Graphics g (im);
        g.setColour (Colours::red);
        g.fillRect (0, 0, w, h / 4);
        g.setColour (Colours::lime);
        g.fillRect (0, h / 4, w, h / 2);
        g.setColour (Colours::blue);
        // The last band takes its height from what is left, so it reaches the bottom row for any
        // h. For h = 10 it starts at row 7 and is 3 rows high.
        g.fillRect (0, 3 * h / 4, w, h - 3 * h / 4);
        return im;
    }

    // One flat colour survives scaling, cropping and tiling, so a single pixel in the middle of a
    // box tells which picture is shown.
    Image plainImage (Colour c)
    {
        Image im (Image::RGB, 40, 40, true);
        Graphics (im).fillAll (c);
        return im;
    }

    // The format comes by non-const reference because writing an image is a non-const operation of
    // ImageFileFormat.
    MemoryBlock encode (const Image& im, ImageFileFormat& format)
    {
        MemoryOutputStream out;
        format.writeImageToStream (im, out);
        return out.getMemoryBlock();
    }

    // PNG loses nothing, so the decoded pixels have the colours that were drawn.
    MemoryBlock png (const Image& im)
    {
        PNGImageFormat f;
        return encode (im, f);
    }

    /** A 1 x 1 GIF. */
    MemoryBlock gif()
    {
        const uint8 bytes[] = { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
                                0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b };
        return MemoryBlock (bytes, sizeof (bytes));
    }

    // The margin of 60 leaves room for JPEG loss and for blending when a picture is scaled. (200,
    // 139, 0) counts as red, (200, 140, 0) does not.
    bool isRedDominant (Colour c) { return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; }
    bool isGreenDominant (Colour c) { return c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60; }
    bool isBlueDominant (Colour c) { return c.getBlue() > c.getRed() + 60 && c.getBlue() > c.getGreen() + 60; }

    class ImageBoxes : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            // This override replaces the base version, so the service and folder of the base
            // fixture are only set up if it is called here.
            WebServiceTest::SetUp();
            ensureStyleSheet();
        }

        // Passing false leaves out any GET parameters, so the text is the plain address that
        // setImage receives.
        String address (const String& path) const { return url (path).toString (false); }

        File writePng (const Image& im, const String& name)
        {
            auto f = roots.folder().getChildFile (name);
            // Data and size come from two encodings of the same image, which agree; both temporary
            // blocks live until the call has returned.
            f.replaceWithData (png (im).getData(), png (im).getSize());
            return f;
        }
    };
}

TEST_F (ImageBoxes, NewBoxShowsATransparentPlaceholder)
{
    ImageBox box;
    box.setSize (100, 50);
    box.resized();
    ASSERT_TRUE (box.getImage().isValid());
    // The placeholder has its own fixed size, 400 x 80, whatever the size of the box, here 100 x
    // 50.
    EXPECT_EQ (box.getImage().getWidth(), 400);
    EXPECT_EQ (box.getImage().getHeight(), 80);
    EXPECT_TRUE (isBlank (box.getImage()));

    ImageBox empty;
    empty.setSize (100, 50);
    // A path to a missing file drops the placeholder, and the empty text after it does not bring
    // it back. With or without the blank placeholder the box must look the same.
    empty.setImage ("/no/such/picture.png");
    empty.setImage ("");
    EXPECT_FALSE (empty.getImage().isValid());
    EXPECT_EQ (countDifferences (snapshot (box), snapshot (empty), 1), 0);
}

TEST_F (ImageBoxes, TilesAndFillsASquarePictureInAWideBox)
{
    const auto file = writePng (bandedImage (400, 400), "banded.png");
    ImageBox box;
    box.setSize (100, 50);
    box.setImage (file.getFullPathName());
    ASSERT_TRUE (box.getImage().isValid());
    // Tiling first scales the picture to the height of the box: 400 x 400 into 100 x 50 gives 50 x
    // 50.
    EXPECT_EQ (box.getScaledImage().getWidth(), 50);
    EXPECT_EQ (box.getScaledImage().getHeight(), 50);

    // Tiled: two 50 x 50 copies side by side, each with its red top band.
    auto tiled = snapshot (box);
    EXPECT_TRUE (isRedDominant (tiled.getPixelAt (25, 5)));
    EXPECT_TRUE (isRedDominant (tiled.getPixelAt (75, 5)));
    EXPECT_TRUE (isBlueDominant (tiled.getPixelAt (75, 45)));

    // Filling: scaled to 100 x 100 and cropped to its middle band.
    box.drawMode = 0;
    // Row y of the box shows row 25 + y of the 100 x 100 picture. The sampled rows 3 to 46 are
    // thus rows 28 to 71, inside the green band from 25 to 75.
    auto filled = snapshot (box);
    for (auto p : { Point<int> (5, 3), Point<int> (50, 25), Point<int> (95, 46) })
        EXPECT_TRUE (isGreenDominant (filled.getPixelAt (p.x, p.y))) << p.toString();

    // Stretched: the whole picture squeezed into the box.
    box.drawMode = 3;
    // Squeezed to 50 rows, red ends at 12.5 and blue starts at 37.5, so rows 3 and 47 lie well
    // inside their bands.
    auto stretched = snapshot (box);
    EXPECT_TRUE (isRedDominant (stretched.getPixelAt (50, 3)));
    EXPECT_TRUE (isBlueDominant (stretched.getPixelAt (50, 47)));
}

TEST_F (ImageBoxes, AnUncachedAddressShowsDotsThenThePicture)
{
    ASSERT_TRUE (service.script ("media/art.png", Answer::bytes (png (plainImage (Colours::red)), "image/png").withDelay (400)));
    // A box without a source serves as the reference: whatever differs from it while the download
    // runs must be the dots.
    ImageBox idle;
    idle.setSize (120, 60);
    const auto idleShot = snapshot (idle);

    ImageBox box;
    box.setSize (120, 60);
    box.setImage (address ("media/art.png"));
    EXPECT_FALSE (box.getImage().isValid());
    EXPECT_TRUE (box.isWaitingForPicture());

    // Every frame from the request on shows the dots until the picture is there.
    int frames = 0;
    Image lastDots;
    ASSERT_TRUE (pumpUntil ([&]
    {
        // The state is read before the snapshot, so each frame is judged by what the box held when
        // its drawing began. The frame in which the picture is found ends the wait and is not
        // counted.
        const bool pictured = box.getImage().isValid();
        const auto shot = snapshot (box);
        if (pictured)
            return true;
        ++frames;
        EXPECT_GT (countDifferences (shot, idleShot, 8), 20) << "frame " << frames << " shows neither dots nor picture";
        lastDots = shot;
        return false;
    }, 10000));
    EXPECT_GE (frames, 2) << "the 400 ms answer delay spans several frames";
    writeArtefact (lastDots, "ImageBox_downloading");
    EXPECT_FALSE (box.isWaitingForPicture());
    EXPECT_TRUE (isRedDominant (snapshot (box).getPixelAt (60, 30)));

    // Now cached: a second box shows it at once, without a request.
    const int requests = service.countRequests ("media/art.png");
    ImageBox second;
    second.setSize (120, 60);
    second.setImage (address ("media/art.png"));
    EXPECT_TRUE (second.getImage().isValid());
    EXPECT_EQ (service.countRequests ("media/art.png"), requests);
}

TEST_F (ImageBoxes, TheDotsStopWhenTheDownloadFailsOrIsRefused)
{
    // The delay keeps the first case waiting long enough for its dots to be seen before the 404
    // arrives.
    ASSERT_TRUE (service.script ("media/missing.png", Answer::json ("{}", 404).withDelay (200)));
    ImageBox idle;
    idle.setSize (120, 60);
    const auto idleShot = snapshot (idle);

    struct Case { const char* name; String address; };
    const Case cases[] = {
        { "failed", address ("media/missing.png") },
        { "refused (plain http to another host)", "http://example.com/pictures/art.png" },
    };
    for (const auto& c : cases)
    {
        ImageBox box;
        box.setSize (120, 60);
        box.setImage (c.address);
        // Even the refused address shows dots right after setImage, so a refusal has to end the
        // waiting state just as a failed answer does.
        EXPECT_GT (countDifferences (snapshot (box), idleShot, 8), 20) << c.name << ": dots from the request on";
        ASSERT_TRUE (pumpUntil ([&] { return ! box.isWaitingForPicture(); }, 10000)) << c.name;
        EXPECT_FALSE (box.getImage().isValid()) << c.name;
        // The client may still be at work when the box has stopped waiting. Both must be over
        // before the picture is compared with the idle one.
        ASSERT_TRUE (pumpUntil ([&] { return ! box.isClientBusy(); }, 10000)) << c.name;
        EXPECT_EQ (countDifferences (snapshot (box), idleShot, 8), 0) << c.name << ": no dots once it is over";
    }
    EXPECT_EQ (service.countRequests ("pictures/art.png"), 0);
}

TEST_F (ImageBoxes, ShowsPngAndJpegWhateverTheCaseButNotGif)
{
    JPEGImageFormat jpeg;
    ASSERT_TRUE (service.script ("media/photo.jpg", Answer::bytes (encode (plainImage (Colours::blue), jpeg), "image/jpeg")));
    ASSERT_TRUE (service.script ("media/LOUD.PNG", Answer::bytes (png (plainImage (Colours::red)), "image/png")));
    ASSERT_TRUE (service.script ("media/anim.gif", Answer::bytes (gif(), "image/gif")));

    for (auto [path, shown] : { std::pair<const char*, bool> { "media/photo.jpg", true }, { "media/LOUD.PNG", true }, { "media/anim.gif", false } })
    {
        ImageBox box;
        box.setSize (60, 60);
        box.setImage (address (path));
        // Waiting for the downloaded file shows that the GIF did arrive and was then left out,
        // rather than not being fetched at all.
        const auto target = getLocalFileForURL (url (path));
        ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile() && ! box.isClientBusy(); }, 10000)) << path;
        if (shown)
            EXPECT_TRUE (pumpUntil ([&] { return box.getImage().isValid(); }, 10000)) << path;
        else
            pumpFor (100); // time enough to show a picture, were one shown
        EXPECT_EQ (box.getImage().isValid(), shown) << path;
        if (! shown)
            EXPECT_EQ (box.getClient().getResponseCount(), 1) << "left for the client to expire";
    }
}

TEST_F (ImageBoxes, ALateDownloadOfAnEarlierAddressDoesNotReplaceTheCurrentPicture)
{
    // The slow answer is red and the fast one blue, so the colour of the box tells which download
    // it took.
    ASSERT_TRUE (service.script ("media/slow.png", Answer::bytes (png (plainImage (Colours::red)), "image/png").withDelay (1200)));
    ASSERT_TRUE (service.script ("media/fast.png", Answer::bytes (png (plainImage (Colours::blue)), "image/png")));

    ImageBox box;
    box.setSize (60, 60);
    box.setImage (address ("media/slow.png"));
    // The first request must have reached the service before the address changes. Otherwise the
    // old download might not be under way, and the test would prove nothing.
    ASSERT_TRUE (service.waitForRequests ("media/slow.png", 1));
    box.setImage (address ("media/fast.png"));
    ASSERT_TRUE (pumpUntil ([&] { return box.getImage().isValid(); }, 10000));
    EXPECT_TRUE (isBlueDominant (snapshot (box).getPixelAt (30, 30)));

    // The overtaken download still runs to its end and leaves its file. The extra 200 ms then give
    // a wrong replacement time to show itself.
    const auto slowFile = getLocalFileForURL (url ("media/slow.png"));
    ASSERT_TRUE (pumpUntil ([&] { return slowFile.existsAsFile() && ! box.isClientBusy(); }, 10000));
    pumpFor (200);
    EXPECT_TRUE (isBlueDominant (snapshot (box).getPixelAt (30, 30)));
}

TEST_F (ImageBoxes, SameSourceTwiceAndTextsThatAreNeitherDoNothing)
{
    const auto file = writePng (plainImage (Colours::red), "red.png");
    ImageBox box;
    box.setSize (40, 40);
    box.setImage (file.getFullPathName());
    ASSERT_TRUE (box.getImage().isValid());
    // With the file gone, a second read would lose the picture, so a picture that stays shows that
    // equal text is ignored.
    file.deleteFile();
    box.setImage (file.getFullPathName()); // same text: not read again
    EXPECT_TRUE (box.getImage().isValid());
    // Text that is neither a path nor an address leaves the picture alone, unlike a well-formed
    // path to a missing file, which clears it.
    box.setImage ("not a path");
    EXPECT_TRUE (box.getImage().isValid());
    box.loadImageFile (file.getFullPathName()); // gone: no picture
    EXPECT_FALSE (box.getImage().isValid());
}

TEST_F (ImageBoxes, ADamagedPictureFromAFileOrTheWebShowsNothingAndAGoodOneDraws)
{
    ImageBox empty;
    empty.setSize (60, 60);
    empty.setImage ("/no/such/picture.png");
    const auto nothing = snapshot (empty);

    // The two good pictures run through the same loop as a counter-check, so a box that showed
    // nothing at all would fail too. The loop knows them by the start of their names, so no
    // damaged one may be called "good...".
    auto cases = test::damagedPictures();
    cases.push_back ({ "good.png", test::encodePlainPicture (Colours::red, PNGImageFormat()) });
    cases.push_back ({ "good.jpg", test::encodePlainPicture (Colours::blue, JPEGImageFormat()) });
    for (const auto& c : cases)
    {
        const String name (c.name);
        const bool good = name.startsWith ("good");
        const auto local = roots.folder().getChildFile (name);
        ASSERT_TRUE (local.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto path = "media/" + name;
        ASSERT_TRUE (service.script (path, Answer::bytes (c.bytes, name.endsWith (".png") ? "image/png" : "image/jpeg")));

        ImageBox fromFile, loaded, downloaded, cached;
        fromFile.setImage (local.getFullPathName());
        loaded.loadImageFile (local.getFullPathName());
        downloaded.setImage (address (path));
        ASSERT_TRUE (pumpUntil ([&] { return ! downloaded.isWaitingForPicture() && ! downloaded.isClientBusy(); }, 10000)) << name;
        // Set only after the first download has ended, so this box reads the local file. The count
        // of 1 holds for damaged pictures as well: they are not fetched again.
        cached.setImage (address (path));
        EXPECT_EQ (service.countRequests (path), 1) << name;

        for (auto [route, box] : { std::pair<const char*, ImageBox*> { "file", &fromFile }, { "loaded file", &loaded },
                                   { "download", &downloaded }, { "cache", &cached } })
        {
            SCOPED_TRACE (name + " from the " + route);
            // The boxes get their size only now, so the pictures were loaded while the boxes had
            // none.
            box->setSize (60, 60);
            EXPECT_EQ (box->getImage().isValid(), good);
            const auto shot = snapshot (*box);
            if (! good)
                EXPECT_EQ (countDifferences (shot, nothing, 1), 0) << "drawn as a box without a picture";
            else if (name.endsWith (".png"))
                EXPECT_TRUE (isRedDominant (shot.getPixelAt (30, 30)));
            else
                EXPECT_TRUE (isBlueDominant (shot.getPixelAt (30, 30)));
        }
    }
}

TEST_F (ImageBoxes, GradientFrameNeedsEightPixels)
{
    // 7 pixels is one short of the limit, and a height of 30 does not make up for it.
    Component small, big;
    small.setSize (7, 30);
    big.setSize (30, 30);
    EXPECT_TRUE (isBlank (render (7, 30, [&] (Graphics& g) { paintGradientFrame (g, small); })));
    const auto framed = render (30, 30, [&] (Graphics& g) { paintHoverFrame (g, big); });
    EXPECT_FALSE (isBlank (framed));
    // The frame leaves the middle fully transparent and marks the edge, so it can lie over other
    // content.
    EXPECT_TRUE (pixelIs (framed, 15, 15, Colours::transparentBlack, 0));
    EXPECT_GT (framed.getPixelAt (0, 15).getAlpha(), 0);
}

} // namespace image_box_test
