/*
 * Tests the echo's editor together with a scripted web service: panels, administrator-only parts,
 * the feedback alert, loading impulses and choosing the background picture. A test puts state into
 * the preset's metadata, files into the local folders and answers into the service, then builds
 * the editor, pumps the message loop and checks what is shown, written and requested. Building the
 * editor already starts the lookup of the asset's picture and decides which administrator parts
 * exist, so answers and the user's status have to be in place before that. Preset metadata is a
 * shared tree, so a handle taken earlier sees later changes.
 */
#include "EffectEditorKit.h"
#include "web/WebServiceFixture.h"
#include "effects/space/VexmireProcessor.h"
#include "effects/space/SpaceTestKit.h"
#include "ui/effect_editors/VexmireUI.h"
#include "core/Constants.h"

namespace vexmire_ui_test
{

using namespace juce;
using namespace test::ui;
using Answer = TestWebService::Answer;
using R = Rectangle<int>;

namespace
{
    // One solid colour fills the picture, so a test can recognise it on screen by its average
    // colour alone.
    MemoryBlock pngOf (Colour c, int w = 64, int h = 48)
    {
        Image im (Image::RGB, w, h, true);
        // The temporary Graphics ends with this statement, so the drawing is finished before the
        // image is encoded.
        Graphics (im).fillAll (c);
        MemoryOutputStream out;
        PNGImageFormat format;
        format.writeImageToStream (im, out);
        return out.getMemoryBlock();
    }

    /** The preset files written since the echo was made: all but the default it installs. */
    Array<File> writtenPresets()
    {
        // Searches subfolders as well, so a preset saved anywhere below the user's folder is
        // found.
        auto files = userPresetsFolder.findChildFiles (File::findFiles, true, "*.fx");
        files.removeIf ([] (const File& f) { return f.getFileNameWithoutExtension() == VexmireProcessor::defaultPresetName; });
        return files;
    }

    File writePng (const File& file, Colour c)
    {
        // The target may lie in a folder that does not exist yet, so it is created first. An
        // existing file is replaced.
        file.getParentDirectory().createDirectory();
        const auto data = pngOf (c);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }

    /** An answer of "clip/get_audio_info/" with the given "thumb_link". */
    String thumbAnswer (const String& thumbLink)
    {
        // The var made below takes a counted reference to the object and frees it, so there is
        // nothing to delete here.
        auto* o = new DynamicObject();
        o->setProperty ("thumb_link", thumbLink);
        return JSON::toString (var (o));
    }

    File pictureFolder()
    {
        // Has to match the folder the editor searches for local pictures; tests put files here and
        // expect findLocalPicture() to return them.
        return userDownloadsFolder.getChildFile ("API").getChildFile ("Media").getChildFile ("30").getChildFile ("Vexmire");
    }

    class VexmireEditor : public WebServiceTest
    {
    protected:
        void SetUp() override
        {
            WebServiceTest::SetUp();
            ensureStyleSheet();
            // The flag belongs to data shared beyond this fixture, so its old value is kept and
            // put back in TearDown().
            savedDebug = shared->debugDisplay.load();
        }

        void TearDown() override
        {
            shared->debugDisplay = savedDebug;
            // Removes the e-mail and identity entries, so a test that made the user an
            // administrator does not pass that on to the next one.
            setAdmin (false);
            WebServiceTest::TearDown();
        }

        void setAdmin (bool admin)
        {
            // Copying a ValueTree copies a handle, so writing through data changes the real trees.
            // The same address goes into both user trees and into the list of administrators.
            for (auto data : { processUserData(), shared->userData })
                if (admin)
                    data.setProperty ("email", "boss@tavrin.test", nullptr);
                else
                    data.removeProperty ("email", nullptr);
            if (admin)
                shared->getSettingsTree ("Tavrin").setProperty ("adminIdentities", "boss@tavrin.test", nullptr);
            else
                shared->getSettingsTree ("Tavrin").removeProperty ("adminIdentities", nullptr);
        }

        /** An impulse file of a few samples. */
        File impulse (const String& name)
        {
            const auto file = roots.folder().getChildFile ("irs").getChildFile (name);
            EXPECT_TRUE (space::writeWav (file, space::noise (256, 0.5f, 4), 44100.0));
            return file;
        }

        /** Gives the processor's preset an asset of the service. */
        static void setAsset (VexmireProcessor& echo, int id)
        {
            // Reuses an asset node that is already there. No change message is sent, so an editor
            // that is already open learns of the new id only when the caller sends one.
            echo.getPresetMeta().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", id, nullptr);
        }

        // The path is appended as it stands, so callers pass it without a leading slash.
        String link (const String& path) const { return service.getBaseAddress() + path; }

        // Holds the shared data alive for as long as the fixture exists.
        SharedResourcePointer<MySharedData> shared;
        bool savedDebug = false;
    };

    /** The editor on the desktop. */
    struct Shown
    {
        explicit Shown (VexmireUI& ui) : screen (ui, 920, 460) {}
        // Runs before the screen member is destroyed, so the window leaves the desktop while it
        // still exists.
        ~Shown() { screen.parent().removeFromDesktop(); }
        test::fxui::OnScreen screen;
    };
}

TEST_F (VexmireEditor, ItOpensWithNeitherPanelAndEachShowButtonTogglesItsOwn)
{
    VexmireProcessor echo;
    auto ui = test::fxui::openEditorAs<VexmireUI> (echo);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), R (0, 0, 920, 460));
    EXPECT_FALSE (ui->getParamPanel().isVisible());
    EXPECT_FALSE (ui->getOutputMeter().isVisible());
    EXPECT_FALSE (ui->getBrowser().isVisible());
    EXPECT_FALSE (ui->getLoadButton().isVisible());
    EXPECT_FALSE (ui->getFeedbackAlert().isVisible());

    struct Tip { DrawableButton* button; const char* tip; };
    for (auto& t : { Tip { &ui->getLoadButton(), "Load IR\nLoad your own impulse responses!" },
                     Tip { &ui->getArtButton(), "Image\nAdd an image of the space" },
                     Tip { &ui->getShowControlsButton(), "Show Controls" }, Tip { &ui->getShowBrowserButton(), "Show Browser" } })
        EXPECT_EQ (t.button->getTooltip(), t.tip);

    ui->getShowControlsButton().triggerClick();
    // The click is only posted by the line above; the panel appears once the message has been
    // handled.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_TRUE (ui->getParamPanel().isVisible());
    EXPECT_TRUE (ui->getOutputMeter().isVisible());
    EXPECT_FALSE (ui->getBrowser().isVisible());
    // The panel ends at 4 + 115 = 119, and the meter follows 4 px later at 123.
    EXPECT_EQ (ui->getParamPanel().getBounds(), R (4, 33, 115, 423));
    EXPECT_EQ (ui->getOutputMeter().getBounds(), R (123, 306, 25, 149));
    ASSERT_NE (ui->getOutputMeter().getFader(), nullptr);
    EXPECT_EQ (ui->getOutputMeter().getFader()->getMidiParam(), echo.getParam (VexmireProcessor::outIndex));

    ui->getShowBrowserButton().triggerClick();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_TRUE (ui->getBrowser().isVisible());
    EXPECT_TRUE (ui->getLoadButton().isVisible());
    // The browser reaches the right edge, 644 + 276 = 920, and starts 4 px below the load button,
    // which ends at 24.
    EXPECT_EQ (ui->getBrowser().getBounds(), R (644, 28, 276, 428));
    EXPECT_EQ (ui->getLoadButton().getBounds(), R (644, 4, 20, 20));
    EXPECT_EQ (ui->getBrowser().getTable().getList().getHeader().getNumColumns (false), 3);

    ui->getShowControlsButton().triggerClick();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_FALSE (ui->getParamPanel().isVisible());

    // The panel: three bars, the four bands as squares, no knob for "Out".
    auto& panel = ui->getParamPanel();
    // Bars are 65 px high with 4 px between them, so the third starts at 2 * 69 = 138 and the
    // bands begin at 3 * 69 = 207. The bands follow without gaps: 207 + 3 * 52 = 363. Their x is
    // (115 - 52) / 2, cut to 31.
    EXPECT_EQ (panel.getKnob (0)->getBounds(), R (4, 0, 107, 65));
    EXPECT_EQ (panel.getKnob (2)->getBounds(), R (4, 138, 107, 65));
    EXPECT_EQ (panel.getKnob (3)->getBounds(), R (31, 207, 52, 52));
    EXPECT_EQ (panel.getKnob (6)->getBounds(), R (31, 363, 52, 52));
    // The "Out" parameter is handled by the meter's fader, checked above, so its knob gets no
    // space.
    EXPECT_TRUE (panel.getKnob (7)->getBounds().isEmpty());
}

TEST_F (VexmireEditor, OnlyAnAdministratorWithShowDebugSeesTheArtButtonTheCurveAndTheEqualiser)
{
    struct Case { bool admin, debug, shown; };
    for (auto c : { Case { false, false, false }, Case { false, true, false }, Case { true, false, false }, Case { true, true, true } })
    {
        setAdmin (c.admin);
        shared->debugDisplay = c.debug;
        // Each case needs a new editor, since the curve and the equaliser are created or left out
        // when it is built.
        VexmireProcessor echo;
        VexmireUI ui (&echo);
        EXPECT_EQ (ui.getArtButton().isVisible(), c.shown) << c.admin << c.debug;
        // Whether these parts exist depends on the administrator alone; the debug flag only shows
        // or hides them.
        EXPECT_EQ (ui.getCompressorCurve() != nullptr, c.admin);
        EXPECT_EQ (ui.getEqualiserEditor() != nullptr, c.admin);
        if (c.admin)
        {
            EXPECT_EQ (ui.getCompressorCurve()->isVisible(), c.shown);
            EXPECT_EQ (ui.getEqualiserEditor()->isVisible(), c.shown);
            // The flag takes effect at the next layout.
            shared->debugDisplay = ! c.debug;
            // Writing the flag does not touch the editor, so the layout is run by hand. The two
            // administrator cases cover both directions, from hidden to shown and back.
            ui.resized();
            EXPECT_EQ (ui.getArtButton().isVisible(), ! c.shown);
            EXPECT_EQ (ui.getCompressorCurve()->isVisible(), ! c.shown);
            // Bounds are checked only where the button has just appeared, which is the case that
            // started hidden.
            if (! c.shown)
                EXPECT_EQ (ui.getArtButton().getBounds(), R (320, 426, 30, 30));
        }
    }
}

TEST_F (VexmireEditor, TheFeedbackAlertCoversTheEditorUntilClickedAndReturnsOnlyWhenFlaggedAgain)
{
    VexmireProcessor echo;
    VexmireUI ui (&echo);
    Shown shown (ui);
    auto& alert = ui.getFeedbackAlert();

    // Sets a flag that the alert picks up on its own timer, so the test has to pump messages until
    // the alert appears.
    echo.flagFeedback();
    ASSERT_TRUE (pumpUntil ([&] { return alert.isVisible(); }, 3000));
    EXPECT_EQ (alert.getBounds(), ui.getLocalBounds());
    EXPECT_EQ (ui.getComponentAt (460, 230), &alert) << "it is in front of everything";
    EXPECT_EQ (ui.getComponentAt (910, 10), &alert) << "even of the show-browser button";
    // The controls were never opened here, so the meter shows only because of the silencing, and
    // it has to vanish again with the alert.
    ASSERT_TRUE (pumpUntil ([&] { return ui.getOutputMeter().isVisible() && ui.getOutputMeter().getComponentEffect() != nullptr; }, 3000))
        << "the meter glows while the echo is silenced";
    writeArtefact (shown.screen.snapshot(), "vexmire-feedback");

    sendMouseDown (alert, { 100, 100 });
    sendMouseUp (alert, { 100, 100 });
    // No messages are pumped after the click: clearing the flag and hiding the alert happen within
    // the mouse handler.
    EXPECT_FALSE (echo.isFeedbackFlagged());
    EXPECT_FALSE (alert.isVisible());
    // Covers three timer ticks. Had the click hidden the alert but left the flag set, the alert
    // would be back by now.
    pumpFor (3 * VexmireUI::FeedbackAlert::tickMs);
    EXPECT_FALSE (alert.isVisible()) << "no flag, no alert";
    EXPECT_EQ (ui.getOutputMeter().getComponentEffect(), nullptr);
    EXPECT_FALSE (ui.getOutputMeter().isVisible()) << "the controls are still closed";

    echo.flagFeedback();
    const auto start = Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return alert.isVisible(); }, 3000));
    // One tick plus 300 ms of slack is the longest a new flag may take to show. The unsigned
    // difference stays right even if the millisecond counter wraps.
    EXPECT_LE (Time::getMillisecondCounter() - start, (uint32) (VexmireUI::FeedbackAlert::tickMs + 300));
}

TEST_F (VexmireEditor, ADeletedImpulseFileShowsTheNoticeAndAnEmptyBackground)
{
    VexmireProcessor echo;
    VexmireUI ui (&echo);
    Shown shown (ui);
    const auto file = impulse ("Small Room.wav");
    ui.loadImpulseFile (file);
    ASSERT_EQ (echo.getConvolution().getImpulseFile(), file.getFullPathName());
    // A green picture gives the later check a colour that it can tell has gone.
    ui.getSpaceImage().setImage (writePng (roots.folder().getChildFile ("room.png"), Colours::green).getFullPathName());
    EXPECT_FALSE (ui.isImpulseMissing());

    ASSERT_TRUE (file.deleteFile());
    // Deleting the file notifies nobody; the change message is what makes the editor look again.
    echo.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ui.isImpulseMissing(); }, 3000));
    EXPECT_TRUE (ui.getSpaceImage().getSource().isEmpty());
    EXPECT_FALSE (ui.getSpaceImage().getImage().isValid());

    const auto image = shown.screen.snapshot();
    writeArtefact (image, "vexmire-not-loaded");
    const auto corner = averageColour (image, R (300, 60, 80, 80));
    // Fails only if green leads both red and blue by more than 60, so the background itself may
    // have another colour.
    EXPECT_FALSE (corner.getGreen() > corner.getRed() + 60 && corner.getGreen() > corner.getBlue() + 60) << "the picture has gone";
    // The searched area is centred on (460, 230), the middle of the 920 x 460 editor.
    const auto orange = countPixels (image, R (260, 210, 400, 40), [] (Colour c)
                                     { return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 170 && c.getBlue() < 60; });
    EXPECT_GT (orange, 30) << "the notice's text";
}

TEST_F (VexmireEditor, ImpulseExtensionsFollowTheFileNameAlone)
{
    // "b.wave" passes although only "wav" is listed, and "a.WAV" passes in capitals. Only the last
    // extension of the file's own name counts, so "room.wav.txt" and a file inside "dir.wav" are
    // turned down.
    const StringArray words { "wav", "aif", "mp3", "aiff" };
    const auto folder = roots.folder();
    struct Case { File file; bool accepted; };
    for (const auto& c : { Case { folder.getChildFile ("a.WAV"), true }, Case { folder.getChildFile ("b.wave"), true },
                           Case { folder.getChildFile ("c.aiff"), true }, Case { folder.getChildFile ("d.mp3"), true },
                           Case { folder.getChildFile ("e.flac"), false }, Case { folder.getChildFile ("f"), false },
                           Case { folder.getChildFile ("dir.wav").getChildFile ("impulse"), false },
                           Case { folder.getChildFile ("room.wav.txt"), false } })
        EXPECT_EQ (VexmireUI::extensionMatches (c.file, words), c.accepted) << c.file.getFullPathName();
}

TEST_F (VexmireEditor, ALocalPictureIsLookedForWithoutBlanksPngFirst)
{
    // The JPG is tried while it is alone and the PNG is added afterwards. With both written at the
    // start, the fallback to JPG would go untested.
    writePng (pictureFolder().getChildFile ("BigHall.jpg"), Colours::red);
    EXPECT_EQ (VexmireUI::findLocalPicture ("Big Hall"), pictureFolder().getChildFile ("BigHall.jpg"));
    writePng (pictureFolder().getChildFile ("BigHall.png"), Colours::red);
    EXPECT_EQ (VexmireUI::findLocalPicture ("Big Hall"), pictureFolder().getChildFile ("BigHall.png"));
    // An empty File means that nothing was found.
    EXPECT_EQ (VexmireUI::findLocalPicture ("Small Hall"), File());
    const auto climbing = VexmireUI::findLocalPicture ("../Big Hall");
    // Finding nothing or finding a file inside the folder are both accepted; a path outside it is
    // not.
    EXPECT_TRUE (climbing == File() || climbing.isAChildOf (pictureFolder())) << "a name never leaves the folder";
    EXPECT_EQ (VexmireUI::findLocalPicture (""), File());
}

TEST_F (VexmireEditor, WithoutAnAssetThereIsNoBackgroundAndNoRequest)
{
    VexmireProcessor echo;
    VexmireUI ui (&echo);
    echo.sendChangeMessage();
    // A count of zero proves something only after time in which a request could have arrived,
    // hence the 300 ms.
    pumpFor (300);
    EXPECT_EQ (service.countRequests ("clip/get_audio_info/"), 0);
    EXPECT_TRUE (ui.getSpaceImage().getSource().isEmpty());
    // -1 stands for no answer being awaited.
    EXPECT_EQ (ui.getAwaitedAssetId(), -1);
}

TEST_F (VexmireEditor, ANonAdministratorsLoadRenamesThePresetButSavesAndSendsNothing)
{
    VexmireProcessor echo;
    // Gives the preset an id, so that its removal by the load can be seen.
    echo.getPresetMeta().setProperty ("id", 12, nullptr);
    VexmireUI ui (&echo);
    ui.loadImpulseFile (impulse ("Stone Cellar.wav"));

    // Taken after the load, straight from the processor, so it shows what the editor wrote there.
    auto meta = echo.getPresetMeta();
    EXPECT_EQ (meta["product_name"].toString(), "Vexmire");
    EXPECT_EQ (meta["name"].toString(), "Stone Cellar");
    EXPECT_EQ (meta["preset_name"].toString(), "Stone Cellar");
    EXPECT_NEAR ((double) meta["product_version"], 9.07, 1.0e-6);
    EXPECT_FALSE (meta.hasProperty ("id"));
    pumpFor (300);
    // Covers the preset upload, the picture lookup and the thumbnail upload, after the pause above
    // has given a stray request time to arrive.
    for (auto* path : { "presets/upload_preset/", "clip/get_audio_info/", "clip/set_audio_thumbnail/" })
        EXPECT_EQ (service.countRequests (path), 0) << path;
    EXPECT_TRUE (writtenPresets().isEmpty());
}

TEST_F (VexmireEditor, AnAdministratorsLoadSavesThePresetAndUploadsItWithoutWaiting)
{
    // The answer takes 1500 ms, so a load that waited for it could not stay under the 1000 ms
    // allowed below.
    ASSERT_TRUE (service.script ("presets/upload_preset/", Answer::json (R"({"id": 99})").withDelay (1500)));
    setAdmin (true);
    VexmireProcessor echo;
    echo.getPresetMeta().setProperty ("id", 12, nullptr);
    VexmireUI ui (&echo);

    const auto start = Time::getMillisecondCounter();
    ui.loadImpulseFile (impulse ("Stone Cellar.wav"));
    EXPECT_LT (Time::getMillisecondCounter() - start, (uint32) 1000) << "the upload is queued, not awaited";

    // The upload goes out in the background, so the test waits for it to arrive before reading it.
    ASSERT_TRUE (service.waitForRequests ("presets/upload_preset/", 1, 10000));
    const auto r = service.getRequests ("presets/upload_preset/")[0];
    EXPECT_EQ (r.field ("product_name"), "Vexmire");
    EXPECT_EQ (r.field ("preset_name"), "Stone Cellar");
    // The id 12 set above was dropped before the upload, so it does not travel with the new
    // preset.
    EXPECT_FALSE (r.hasField ("id"));
    // Points into r.parts, so r has to stay alive while it is used.
    const TestWebService::Part* file = nullptr;
    for (auto& p : r.parts)
        if (p.isFile)
            file = &p;
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->name, "preset_file");
    // Besides being uploaded, the preset is saved locally under the impulse's name.
    EXPECT_TRUE (echo.findPresetFile ("Stone Cellar").existsAsFile());
}

TEST_F (VexmireEditor, AnImpulseThatDoesNotLoadChangesNothingAndSendsNothing)
{
    setAdmin (true);
    VexmireProcessor echo;
    const auto good = impulse ("Kept.wav");
    // Loaded through the convolution, not the editor, so the preset is not renamed and nothing is
    // uploaded before the test begins.
    ASSERT_TRUE (echo.getConvolution().loadImpulseResponse (good.getFullPathName()));
    auto meta = echo.getPresetMeta();
    meta.setProperty ("name", "Kept", nullptr).setProperty ("preset_name", "Kept", nullptr).setProperty ("id", 5, nullptr);
    VexmireUI ui (&echo);
    const auto picture = writePng (roots.folder().getChildFile ("shown.png"), Colours::blue);
    ui.getSpaceImage().setImage (picture.getFullPathName());

    const auto garbage = roots.folder().getChildFile ("broken.wav");
    ASSERT_TRUE (garbage.replaceWithText ("no audio in here"));
    const auto folderWithExtension = roots.folder().getChildFile ("folder.wav");
    ASSERT_TRUE (folderWithExtension.createDirectory());
    // Three different failures: no such file, a file that is not audio and a folder. All three
    // names end in ".wav", so the extension alone does not turn them away.
    for (const auto& bad : { roots.folder().getChildFile ("missing.wav"), garbage, folderWithExtension })
    {
        ui.loadImpulseFile (bad);
        // Comparing ValueTrees tells whether both are the same node, not whether their contents
        // match, so the name and the id are checked separately below.
        EXPECT_EQ (echo.getPresetMeta(), meta) << bad.getFileName();
        EXPECT_EQ (meta["name"].toString(), "Kept");
        EXPECT_EQ ((int) meta["id"], 5);
        // The impulse loaded earlier has to stay in use after each failure.
        EXPECT_EQ (echo.getConvolution().getImpulseFile(), good.getFullPathName());
        EXPECT_EQ (ui.getSpaceImage().getSource(), picture.getFullPathName());
    }
    pumpFor (300);
    EXPECT_EQ (service.countRequests ("presets/upload_preset/"), 0);
    EXPECT_TRUE (writtenPresets().isEmpty());
}

TEST_F (VexmireEditor, AThumbLinkShowsItsLocalCopyOrTheAddressAndALinkLeavingDownloadsIsRefused)
{
    // This file really exists two levels above the downloads folder, so a link to it is refused
    // for where it leads and not because nothing is there.
    const auto outside = writePng (userDownloadsFolder.getChildFile ("../../x.png"), Colours::red);
    writePng (pictureFolder().getChildFile ("Hall.png"), Colours::green);
    // Lies at the same path below the downloads folder as the link has below the service's
    // address, which is how the local copy is matched.
    const auto cached = writePng (userDownloadsFolder.getChildFile ("media").getChildFile ("cached.png"), Colours::blue);
    ASSERT_TRUE (service.script ("media/fresh.png", Answer::bytes (pngOf (Colours::yellow), "image/png")));

    struct Case { String link; String expectedSource; String thumbFileName; };
    const String fallback = pictureFolder().getChildFile ("Hall.png").getFullPathName();
    // The first three links all lead to the outside picture: "media/../../../x.png" climbs out of
    // media and then two levels further. They fall back to the preset's own Hall.png. The last two
    // are accepted, one with a local copy and one without. Only the link with a local copy leaves
    // its file name in the preset.
    const Case cases[] {
        { "../../x.png", fallback, {} },
        { link ("media/../../../x.png"), fallback, {} },
        { "file://" + outside.getFullPathName(), fallback, {} },
        { link ("media/cached.png"), cached.getFullPathName(), "cached.png" },
        { link ("media/fresh.png"), link ("media/fresh.png"), {} },
    };
    int id = 20;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (thumbAnswer (c.link))));
        VexmireProcessor echo;
        echo.getPresetMeta().setProperty ("preset_name", "Hall", nullptr);
        // The id is raised before use, so the cases run with 21 to 25 and the first request
        // carries 21.
        setAsset (echo, ++id);
        VexmireUI ui (&echo);
        // The awaited id returns to -1 once the answer has been dealt with, so the source is final
        // from here on.
        ASSERT_TRUE (pumpUntil ([&] { return ui.getAwaitedAssetId() == -1; }, 5000)) << c.link;
        EXPECT_EQ (ui.getSpaceImage().getSource(), c.expectedSource) << c.link;
        EXPECT_EQ (echo.getPresetMeta()["thumb_fileName"].toString(), c.thumbFileName) << c.link;
        // Only a source that is an address has to be fetched, and its picture arrives some time
        // after the answer.
        if (c.expectedSource.startsWith ("http"))
            EXPECT_TRUE (pumpUntil ([&] { return ui.getSpaceImage().getScaledImage().isValid(); }, 5000)) << "the box fetched the picture";
    }
    const auto r = service.getRequests ("clip/get_audio_info/");
    ASSERT_FALSE (r.isEmpty());
    EXPECT_EQ (r[0].field ("id"), "21");
    EXPECT_FALSE (r[0].hasField ("owned"));
}

TEST_F (VexmireEditor, WithASlowServiceTheMessageLoopRunsOnAndAStaleAnswerIsDropped)
{
    // Both pictures are stored locally, so either answer could be shown at once; which one appears
    // depends only on which asset is current.
    const auto first = writePng (userDownloadsFolder.getChildFile ("media").getChildFile ("first.png"), Colours::red);
    const auto second = writePng (userDownloadsFolder.getChildFile ("media").getChildFile ("second.png"), Colours::green);
    // The answers are used in order: the first request gets the slow one, the second gets one
    // without delay.
    ASSERT_TRUE (service.script ("clip/get_audio_info/",
                                 Array<Answer> { Answer::json (thumbAnswer (link ("media/first.png"))).withDelay (1500),
                                                 Answer::json (thumbAnswer (link ("media/second.png"))) }));
    VexmireProcessor echo;
    setAsset (echo, 7);
    const auto start = Time::getMillisecondCounter();
    VexmireUI ui (&echo);
    EXPECT_LT (Time::getMillisecondCounter() - start, (uint32) 1000) << "building the editor does not wait for the service";
    // The first request has to reach the service before the asset changes, otherwise it might not
    // be sent for id 7 at all.
    ASSERT_TRUE (service.waitForRequests ("clip/get_audio_info/", 1, 5000));

    // The user moves on to another impulse while the first answer is on its way.
    int ticks = 0;
    // JUCE timers fire on the message thread, so ticks are counted only while that thread is free.
    struct Ticker : Timer { std::function<void()> f; void timerCallback() override { f(); } } ticker;
    ticker.f = [&] { ++ticks; };
    ticker.startTimer (20);
    setAsset (echo, 8);
    // Changing the asset alone sends nothing, so the editor is told here and asks for id 8.
    echo.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ui.getAwaitedAssetId() == -1; }, 10000));
    ticker.stopTimer();
    // More than 20 ticks at 20 ms mean the loop was running for some 0.4 s of the wait.
    EXPECT_GT (ticks, 20) << "the message loop kept running while the service was slow";

    EXPECT_EQ (ui.getSpaceImage().getSource(), second.getFullPathName());
    EXPECT_EQ (echo.getPresetMeta()["thumb_fileName"].toString(), "second.png");
    const auto r = service.getRequests ("clip/get_audio_info/");
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ (r[1].field ("id"), "8");
    // Leaves room for a late result of the first request, which must not replace the second
    // picture.
    pumpFor (300);
    EXPECT_EQ (ui.getSpaceImage().getSource(), second.getFullPathName()) << "the stale answer never shows";
    ignoreUnused (first);
}

TEST_F (VexmireEditor, AnAdministratorsPictureIsUploadedAsTheAssetsThumbnailWithoutWaiting)
{
    // As with presets, the delay of 1500 ms is longer than the time allowed for the load, so a
    // blocking upload would fail the test.
    ASSERT_TRUE (service.script ("clip/set_audio_thumbnail/", Answer::json ("{}").withDelay (1500)));
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{}")));
    const auto picture = writePng (roots.folder().getChildFile ("space.png"), Colours::purple);
    // The ordinary user comes first: the service keeps its count across both passes, so zero can
    // only be checked before the administrator's upload.
    for (bool admin : { false, true })
    {
        setAdmin (admin);
        VexmireProcessor echo;
        echo.getPresetMeta().setProperty ("id", 3, nullptr);
        setAsset (echo, 44);
        VexmireUI ui (&echo);
        const auto start = Time::getMillisecondCounter();
        ui.loadSpaceImage (picture);
        // Also covers the ordinary user, whose load sends no thumbnail at all.
        EXPECT_LT (Time::getMillisecondCounter() - start, (uint32) 1000);
        EXPECT_EQ (ui.getSpaceImage().getSource(), picture.getFullPathName());
        ui.loadSpaceImage (roots.folder().getChildFile ("notes.txt"));
        EXPECT_EQ (ui.getSpaceImage().getSource(), picture.getFullPathName()) << "another extension is ignored";
        if (admin)
        {
            ASSERT_TRUE (service.waitForRequests ("clip/set_audio_thumbnail/", 1, 10000));
            const auto r = service.getRequests ("clip/set_audio_thumbnail/")[0];
            // The thumbnail goes to the asset, 44, and not to the preset, whose id is 3.
            EXPECT_EQ (r.field ("id"), "44");
            ASSERT_FALSE (r.parts.isEmpty());
        }
        else
        {
            pumpFor (300);
            EXPECT_EQ (service.countRequests ("clip/set_audio_thumbnail/"), 0);
        }
    }
}

TEST_F (VexmireEditor, ArtefactsInBothThemes)
{
    // The preset's own picture, found in the local folder once the service has no link.
    const auto picture = writePng (pictureFolder().getChildFile ("ArtRoom.png"), Colour (0xff406080));
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json ("{}")));
    VexmireProcessor echo;
    // The blank in the name is dropped for the search, so "Art Room" leads to ArtRoom.png.
    echo.getPresetMeta().setProperty ("preset_name", "Art Room", nullptr);
    setAsset (echo, 5);
    const auto images = test::modui::artefactsInBothThemes ("vexmire-editor", 920, 460, [&]
    {
        auto ui = std::make_unique<VexmireUI> (&echo);
        // The picture is set only after the service has answered, so the wait keeps the artefact
        // from being drawn without it.
        EXPECT_TRUE (pumpUntil ([&] { return ui->getSpaceImage().getSource() == picture.getFullPathName(); }, 5000));
        ui->getShowControlsButton().triggerClick();
        ui->getShowBrowserButton().triggerClick();
        test::deliverPending();
        return std::unique_ptr<Component> (std::move (ui));
    });
    EXPECT_GT (countDifferences (images[0], images[1], 8), 1000) << "the themes differ";
    // The picture shows through where no panel covers it.
    const auto middle = averageColour (images[0], R (400, 150, 100, 100));
    // The picture's colour has red 64 and blue 128, a lead of 64. Asking for 30 leaves room for
    // whatever the editor draws over it.
    EXPECT_GT (middle.getBlue(), middle.getRed() + 30);
}

}
