/*
 * Drives a pad's waveform view with made-up mouse, key and drop events, then checks pixels,
 * component bounds and the state of the pad behind it. The fixture owns one pad rig, and show()
 * puts a fresh view of that pad on the desktop, so a clip is normally set first and the view built
 * after it. Sound advances only when a test runs blocks on the rig, and scrubbing advances when a
 * test calls the view's timer callback by hand. The host's play head is a shared object, so it is
 * put back to a stopped state around each test.
 */
#include "ui/UiTestKit.h"
#include "engine/AudioFixtures.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/pads/WaveformViewer.h"
#include "ui/widgets/StyleSheet.h"
#include "web/WebCache.h"

namespace waveform_viewer_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    constexpr double rate = padtest::rate;

    /** A pad with a clip and a viewer on screen (the outline is built only while showing). */
    class WaveformViewerTest : public ::testing::Test
    {
    protected:
        // The play head is reached through a shared resource that can outlive this fixture, so a
        // test that left the host playing could otherwise change the next one.
        void SetUp() override
        {
            ensureStyleSheet();
            hostHead.setPosition (stoppedHost());
        }

        void TearDown() override
        {
            // The view holds a pointer to the rig's pad, so it goes first, while the pad still
            // exists.
            viewer.reset();
            hostHead.setPosition (stoppedHost());
        }

        static AudioPlayHead::PositionInfo stoppedHost()
        {
            AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (false);
            return info;
        }

        // Replaces any earlier view, so a reference from a previous call dangles after the next
        // one. The new view is built before the old one is destroyed, which means two views
        // briefly share the pad.
        WaveformViewer& show (int w, int h)
        {
            viewer = std::make_unique<WaveformViewer> (&rig.pad);
            viewer->setBounds (40, 40, w, h);
            viewer->addToDesktop (0);
            viewer->setVisible (true);
            // The refresh comes last because the outline depends on both the size and the
            // visibility set above.
            viewer->refreshFromPlayer();
            return *viewer;
        }

        /** The viewer's own drawing, without its children. */
        Image paintOnly()
        {
            // Calling paint() directly leaves out buttons, markers and navigator, and the image
            // has the view's size, so pixel coordinates in the tests are view coordinates.
            return render (viewer->getWidth(), viewer->getHeight(), [this] (Graphics& g) { viewer->paint (g); });
        }

        void setHostPlaying (bool playing)
        {
            // Starting from the stopped state keeps the tempo at 120, so only the playing flag
            // differs.
            auto info = stoppedHost();
            info.setIsPlaying (playing);
            hostHead.setPosition (info);
        }

        // The pad's speed, negative when reversed. The view overwrites it while scrubbing and puts
        // it back on release, which is why many tests read it.
        MidiParam& freq() { return *rig.pad.getParam (SamplePlayer::freqParam); }

        padtest::PadRig rig;
        SharedResourcePointer<MySharedData> shared;
        // Bound from the pointer above, so it must stay declared after it. The view is declared
        // last and is therefore destroyed before the rig.
        CustomPlayHead& hostHead = shared->playHead;
        std::unique_ptr<WaveformViewer> viewer;
    };

    float brightnessAt (const Image& image, int x, int y) { return image.getPixelAt (x, y).getBrightness(); }
}

TEST_F (WaveformViewerTest, AClipOfFewerThanAHundredVisibleSamplesDrawsNoOutlineButStillItsBackground)
{
    // One sample below the limit of 100.
    rig.setClip (padtest::sineClip (99, 440.0));
    auto& v = show (300, 100);
    v.rebuildWaveformPath();
    // A JUCE path with a start point but no line or curve counts as empty, so this holds even
    // though the path was begun.
    EXPECT_TRUE (v.getWaveformPath().isEmpty()) << "only the start point";
    const auto image = paintOnly();
    EXPECT_TRUE (regionIs (image, { 0, 0, 300, 30 }, v.findColour (StyleSheet::deepBackgroundColourId), 16, 0.8f));

    rig.setClip (padtest::sineClip (48000, 440.0));
    // The same view gets a longer clip, and the refresh alone has to rebuild the outline, with no
    // direct call to rebuild it.
    v.refreshFromPlayer();
    EXPECT_FALSE (v.getWaveformPath().isEmpty());
    const auto bounds = v.getWaveformPath().getBounds();
    EXPECT_GT (bounds.getHeight(), 40.0f) << "a -6 dB sine reaches well above and below the centre";
    EXPECT_GE (bounds.getX(), 4.0f - 0.01f);
    EXPECT_LE (bounds.getRight(), 300.0f - 4.0f + 0.01f) << "4 pixels of margin on each side";
}

TEST_F (WaveformViewerTest, NarrowViewsDrawNothingAndLowOnesOnlyTheProgressBar)
{
    rig.setClip (padtest::sineClip (48000, 440.0));
    // At 69 pixels the width alone suppresses all drawing, since a height of 100 would be ample.
    show (69, 100);
    EXPECT_TRUE (isBlank (paintOnly()));

    auto& v = show (300, 30);
    const auto image = paintOnly();
    // Row 15 is the middle of the 30 rows, and column 150 is well clear of the dot at the left
    // end, so this samples the plain bar.
    EXPECT_TRUE (pixelIs (image, 150, 15, Colour (0xff808080), 2)) << "the grey bar across the middle";
    EXPECT_TRUE (pixelIs (image, 150, 3, Colours::transparentBlack, 0)) << "nothing else";
    EXPECT_TRUE (pixelIs (image, 10, 15, Colours::white, 8)) << "the dot at the start of an idle pad";
    EXPECT_FALSE (v.getLoadButton().isVisible());
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        EXPECT_FALSE (v.getMarker (i)->isVisible()) << i;
    EXPECT_FALSE (v.isOpaque());
}

TEST_F (WaveformViewerTest, BarShadingMarksEachBarOfTheLoop)
{
    // A silent clip: its outline lies on the centre line, so the top rows show only the shading.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    rig.setClip (std::move (silence));
    auto& measures = *rig.pad.getParam (SamplePlayer::measureLengthParam);
    struct Case { float bars; std::vector<int> boundaries; };
    // Boundaries are the width divided by the bars: 400 / 4 puts starts at 100, 200 and 300, and
    // 400 / 2 puts one at 200. The start of the first bar is the left edge and is not counted.
    for (const auto& c : { Case { 1.0f, {} }, Case { 4.0f, { 100, 200, 300 } }, Case { 2.0f, { 200 } } })
    {
        // Set before show(), so the new view is built with this number of bars.
        measures.setRealValue (c.bars);
        show (400, 100);
        const auto image = paintOnly();
        int jumps = 0;
        // Each column is compared with the one two pixels to its left, which catches a rise spread
        // over several pixels. Starting at 4 and ending before 396 keeps the outer 4 pixels out of
        // the scan.
        for (int x = 4; x < 396; ++x)
            if (brightnessAt (image, x, 3) > brightnessAt (image, x - 2, 3) + 0.02f)
            {
                ++jumps;
                // Each bar's light rises over the last hundredth before its start.
                EXPECT_TRUE (std::any_of (c.boundaries.begin(), c.boundaries.end(), [x] (int b) { return std::abs (x - b) <= 3; }))
                    << c.bars << " bars: a bar starts at " << x;
                // Together with the loop's own increment this moves on 5 columns, so one gradual
                // rise is not counted as several jumps.
                x += 4;
            }
        // The check inside the loop only rejects jumps in the wrong place; the count is what
        // catches a missing one.
        EXPECT_EQ (jumps, (int) c.boundaries.size()) << c.bars << " bars";
    }
}

// The shading is kept as a picture while the size and the bars stay: one viewer through
// changes of the bars, at three origins and in both pixel formats, shows the pixels of
// shading directly.
TEST_F (WaveformViewerTest, KeptBarShadingShowsThePixelsOfShadingDirectly)
{
    rig.setClip (padtest::sineClip (96000, 220.0, 0.5f));
    auto& measures = *rig.pad.getParam (SamplePlayer::measureLengthParam);
    // The view is made once, outside the loops. Making it anew for each case would start without a
    // kept picture and could not show a stale one.
    auto& view = show (400, 100);
    const Point<int> offsets[] = { { 0, 0 }, { 41, 7 }, { 517, 389 } };
    // The number of bars differs between each pass and the next, also from the last 3 back to 1,
    // so a picture kept for the previous number would show up as differences.
    for (auto format : { Image::ARGB, Image::RGB })
        for (auto at : offsets)
            for (float bars : { 1.0f, 4.0f, 2.0f, 3.0f })
            {
                measures.setRealValue (bars);
                const auto shown = paintDirectAndKept (view, format, at, at.y + (int) bars);
                // No tolerance is given: a single differing pixel fails the case.
                EXPECT_EQ (countDifferences (shown[0], shown[1]), 0)
                    << (format == Image::ARGB ? "ARGB " : "RGB ") << at.toString() << ", " << bars << " bars";
            }
}

TEST_F (WaveformViewerTest, TheTitleIsTheNativeFileNameWithoutExtensionOrPreviewMark)
{
    // This yields a name that does not exist yet, and the folder is not created. That is enough
    // here, because the audio is handed over in memory and only the path text matters.
    const auto folder = File::createTempFile ("waveTitles");
    struct Case { String path, title; };
    // The dot in "take.one" belongs to the folder and must not cut the name, and the backslash is
    // an ordinary character of the file name, not a separator.
    for (const auto& c : { Case { "beat_p.mp3", "beat" }, Case { "Loop 120.wav", "Loop 120" }, Case { "noext", "noext" },
                           Case { "take.one/kick", "kick" }, Case { "back\\slash.wav", "back\\slash" } })
    {
        rig.pad.getClip().setAudio (padtest::sineClip (4800, 220.0), rate, folder.getChildFile (c.path).getFullPathName());
        rig.pad.getPresetMeta().setProperty ("title", "", nullptr);
        auto& v = show (300, 100);
        EXPECT_EQ (v.getTitleText(), c.title) << c.path;
    }
    rig.pad.getPresetMeta().setProperty ("title", "Groove", nullptr);
    // Read from the view of the last loop pass without a refresh, so the title is looked up when
    // asked for.
    EXPECT_EQ (viewer->getTitleText(), "Groove") << "the preset's title wins";
}

TEST_F (WaveformViewerTest, AnEncodedPreviewIsTitledAfterItsFile)
{
    const auto folder = File::createTempFile ("waveMp3");
    folder.createDirectory();
    const auto wav = fixtures::writeAudio (folder.getChildFile ("beat.wav"), rate, 24000, fixtures::sine (220.0, rate));
    const auto mp3 = fixtures::encodeMp3 (wav, folder.getChildFile ("beat_p.mp3"), "Beat");
    // An empty file is the encoder helper's sign that it could not encode, so the test is skipped
    // rather than failed.
    if (mp3 == File())
        GTEST_SKIP() << "no MP3 encoder";
    rig.pad.loadFile (mp3.getFullPathName());
    // Loading goes on after loadFile() returns. Waiting for a clip and for the end of its work
    // keeps the checks below from seeing a half-loaded pad.
    ASSERT_TRUE (pumpUntil ([this] { return rig.pad.hasClip() && ! rig.pad.getClip().isWorking(); }, 20000));
    test::deliverPending();
    rig.pad.getPresetMeta().setProperty ("title", "", nullptr);
    auto& v = show (300, 100);
    EXPECT_EQ (v.getTitleText(), "beat");
    writeArtefact (snapshot (v), "waveform_viewer_mp3_title");
    folder.deleteRecursively();
}

TEST_F (WaveformViewerTest, APressPlaysFromThePressedSampleAndAReleaseGivesBackTheSpeed)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    auto& v = show (400, 100);
    for (float before : { 1.0f, -1.0f, 2.0f })
    {
        freq().setRealValue (before);
        v.mouseDown (makeMouseEvent (v, { 100, 50 }));
        // The pad moves only when a block runs, so the effect of the press is visible from here
        // on.
        rig.runBlock();
        EXPECT_TRUE (rig.pad.isPlaying());
        // Column 100 of 400 is a quarter of 48000 samples, or 12000. The block just run has
        // already moved the pad by its length times the speed, in either direction, hence the
        // tolerance.
        EXPECT_NEAR (rig.pad.getPosition(), 12000.0, std::abs (before) * padtest::block + 1.0) << "Freq " << before;
        EXPECT_TRUE (rig.pad.isScratching());

        // The release must restore the speed from before the press, so a different value is
        // planted to tell the two apart.
        freq().setRealValue (7.0f); // as a scrub leaves it
        v.mouseUp (makeMouseEvent (v, { 100, 50 }));
        EXPECT_NEAR (freq().getRealValue(), before, 1.0e-4f) << "a reversed pad stays reversed after a click";
        EXPECT_FALSE (rig.pad.isScratching());
        // The drag position is -1 while no drag is under way.
        EXPECT_EQ (v.getDragPosition(), -1.0);
    }

    // Even while it plays, a press moves the pad to the pressed sample.
    v.mouseDown (makeMouseEvent (v, { 300, 50 }));
    rig.runBlock();
    // 300 / 400 of 48000 is 36000. The loop left the speed at 2, so one block may cover twice its
    // length.
    EXPECT_NEAR (rig.pad.getPosition(), 36000.0, 2.0 * padtest::block + 1.0);
    v.mouseUp (makeMouseEvent (v, { 300, 50 }));
}

TEST_F (WaveformViewerTest, ScrubbingChasesTheMouseAndJumpsWhenFarAway)
{
    // 20 s over 400 pixels: 20 pixels a second.
    rig.setClip (padtest::sineClip ((int) (20 * rate), 220.0));
    auto& v = show (400, 100);
    setHostPlaying (true);
    v.mouseDown (makeMouseEvent (v, { 0, 50 }));
    rig.runBlock();
    const double at = rig.pad.getPosition();

    v.mouseDrag (makeDragEvent (v, { 0, 50 }, { 20, 50 })); // 1 s ahead
    // Called by hand so the result does not depend on when a real timer would fire.
    v.timerCallback();
    // The speed is chosen to cover the remaining distance in a tenth of a second. The target is 20
    // pixels, or 48000 samples; from a position of 480 that would be 47520 / 4800 = 9.9.
    EXPECT_NEAR (freq().getRealValue(), (48000.0 - at) / (0.1 * rate), 1.0e-3);
    EXPECT_GT (freq().getRealValue(), 9.8f);
    for (int i = 0; i < 4; ++i)
        rig.runBlock();
    // Four blocks at more than 9.8 times the speed cover over 39 block lengths, so the bound of 16
    // holds with room to spare.
    EXPECT_GT (rig.pad.getPosition(), at + 4 * 4.0 * padtest::block) << "chasing at several times the speed";

    const double before = rig.pad.getPosition();
    // The position is turned back into pixels at 20 a second, and 100 pixels are added to put the
    // mouse 5 seconds ahead of the pad.
    v.mouseDrag (makeDragEvent (v, { 0, 50 }, { 100 + (int) (before / rate * 20.0), 50 })); // 5 s ahead
    v.timerCallback();
    // At this distance the chase formula would give a speed near 50. The view jumps instead and
    // runs at a fixed 4.
    EXPECT_FLOAT_EQ (freq().getRealValue(), 4.0f);
    rig.runBlock();
    EXPECT_NEAR (rig.pad.getPosition(), v.getDragPosition(), 10.0 * padtest::block) << "it jumped (then ran at four times the speed)";

    v.mouseUp (makeMouseEvent (v, { 100, 50 }));
    EXPECT_FLOAT_EQ (freq().getRealValue(), 1.0f);

    // With the host stopped a drag only moves the start of a pad that is not playing.
    setHostPlaying (false);
    rig.pad.stopWithTail();
    // The stop lets a tail ring out, so several blocks are run before the pad counts as not
    // playing.
    for (int i = 0; i < 8; ++i)
        rig.runBlock();
    freq().setRealValue (1.0f);
    v.mouseDown (makeMouseEvent (v, { 0, 50 }));
    v.mouseDrag (makeDragEvent (v, { 0, 50 }, { 200, 50 }));
    v.timerCallback();
    // With neither host nor pad running there is nothing to chase, so the timer callback must
    // leave the speed alone.
    EXPECT_FLOAT_EQ (freq().getRealValue(), 1.0f);
    v.mouseUp (makeMouseEvent (v, { 200, 50 }));
}

TEST_F (WaveformViewerTest, ItsTimerRunsOnlyWhileADragScrubs)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    auto& v = show (400, 100);
    EXPECT_FALSE (v.isTimerRunning()) << "a view at rest wakes nothing";
    v.mouseDown (makeMouseEvent (v, { 100, 50 }));
    EXPECT_FALSE (v.isTimerRunning());
    v.mouseDrag (makeDragEvent (v, { 100, 50 }, { 150, 50 }));
    // The host is stopped in this test, so it is the drag and not the transport that starts the
    // timer.
    EXPECT_TRUE (v.isTimerRunning());
    v.mouseUp (makeMouseEvent (v, { 150, 50 }));
    EXPECT_FALSE (v.isTimerRunning());
}

TEST_F (WaveformViewerTest, MarkersFollowTheirCuesAndStayInsideTheView)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    // A cue of -1 is unset. Clearing them all leaves cue 2 as the only marker that should show.
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        rig.pad.setCuePoint (i, -1.0f);
    rig.pad.setCuePoint (2, 0.5f);
    auto& v = show (408, 100);
    auto* marker = v.getMarker (2);
    EXPECT_TRUE (marker->isVisible());
    // Half of the 408 pixels is 204, and the 20 pixel marker is centred there, so it starts at
    // 194. It keeps 5 pixels free above and below.
    EXPECT_EQ (marker->getBounds(), Rectangle<int> (200 + 4 - 10, 5, 20, 90));
    EXPECT_FALSE (v.getMarker (3)->isVisible()) << "an unset cue hides its marker";

    struct Case { int x; float cue; };
    // Positions outside the view are clamped to 0 and 1, and 102 of 408 pixels is exactly 0.25.
    for (const auto& c : { Case { -50, 0.0f }, Case { 500, 1.0f }, Case { 102, 0.25f } })
    {
        // A marker receives positions relative to itself, so the wanted view position has the
        // marker's own position subtracted. That is worked out anew for each case because a drag
        // can move the marker.
        marker->mouseDrag (makeDragEvent (*marker, { 10, 10 }, v.getLocalPoint (marker, Point<int>()) * -1 + Point<int> { c.x, 10 }));
        EXPECT_NEAR (rig.pad.getCuePoint (2), c.cue, 1.0e-6f) << c.x;
    }

    // In a zoomed view the edges are the view's start and end.
    marker->updatePosition (0.25f, 0.5f);
    for (const auto& c : { Case { -50, 0.25f }, Case { 500, 0.75f } })
    {
        marker->mouseDrag (makeDragEvent (*marker, { 10, 10 }, v.getLocalPoint (marker, Point<int>()) * -1 + Point<int> { c.x, 10 }));
        EXPECT_NEAR (rig.pad.getCuePoint (2), c.cue, 1.0e-6f) << c.x;
    }

    marker->keyPressed (KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0), marker);
    EXPECT_NE (rig.pad.getCuePoint (2), -1.0f) << "shift+Delete is not an erase";
    marker->keyPressed (KeyPress (KeyPress::deleteKey), marker);
    EXPECT_EQ (rig.pad.getCuePoint (2), -1.0f);
    rig.pad.setCuePoint (4, 0.3f);
    v.getMarker (4)->keyPressed (KeyPress (KeyPress::backspaceKey), v.getMarker (4));
    EXPECT_EQ (rig.pad.getCuePoint (4), -1.0f);
}

TEST_F (WaveformViewerTest, TheNavigatorZoomsToNoLessThanATwentiethAndNeverPastTheEnd)
{
    WaveNavigator nav (&rig.pad);
    nav.setSize (200, 40);
    struct Case { Point<int> to; double width, start; };
    // From a full view, 75 pixels down halve the width, and the pressed column picks the centre.
    // At column 200 of 200 the centre is 1.0 and the start would be 0.75, so it is pulled back to
    // 0.5 to end with the clip.
    for (const auto& c : { Case { { 100, 1000 }, 0.05, 0.475 },  // far down: the narrowest view, centred
                           Case { { 200, -150 }, 1.0, 0.0 },     // 150 up: the whole clip
                           Case { { 200, 75 }, 0.5, 0.5 },       // at the right edge: ends at the end
                           Case { { -30, 75 }, 0.5, 0.0 } })
    {
        // The drag works from the current width, so each case starts again from the whole clip.
        nav.viewWidth = 1.0;
        nav.mouseDown (makeMouseEvent (nav, { 100, 0 }));
        nav.mouseDrag (makeDragEvent (nav, { 100, 0 }, c.to));
        EXPECT_NEAR (nav.viewWidth, c.width, 1.0e-9) << c.to.toString();
        EXPECT_NEAR (nav.viewStart, c.start, 1.0e-9) << c.to.toString();
        EXPECT_LE (nav.viewStart + nav.viewWidth, 1.0 + 1.0e-12);
    }
}

TEST_F (WaveformViewerTest, DropsLoadFilesPathsAndCachedAddressesIntoThePad)
{
    const auto folder = File::createTempFile ("waveDrops");
    folder.createDirectory();
    const auto a = fixtures::writeAudio (folder.getChildFile ("a.wav"), rate, 4800, fixtures::sine (220.0, rate));
    const auto b = fixtures::writeAudio (folder.getChildFile ("b.wav"), rate, 4800, fixtures::sine (330.0, rate));
    auto& v = show (300, 100);
    auto loaded = [this] (const File& f)
    {
        // The file and the idle state are both required, because the file alone would not prove
        // that its audio has finished loading.
        return pumpUntil ([&] { return rig.pad.getClip().getAudioFile() == f && ! rig.pad.getClip().isWorking(); }, 10000);
    };

    v.fileDragEnter ({ a.getFullPathName() }, 5, 5);
    EXPECT_TRUE (v.isDragHovering());
    v.filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 5, 5);
    EXPECT_FALSE (v.isDragHovering());
    EXPECT_TRUE (loaded (a)) << "the first dropped file";

    DragAndDropTarget::SourceDetails path (b.getFullPathName(), nullptr, {});
    EXPECT_TRUE (v.isInterestedInDragSource (path));
    v.itemDropped (path);
    EXPECT_TRUE (loaded (b));

    const URL address ("https://example.com/clips/c.wav");
    const auto cached = getLocalFileForURL (address);
    ASSERT_NE (cached, File());
    // The audio is written where the cache keeps this address, so the drop finds it locally and
    // needs no download.
    fixtures::writeAudio (cached, rate, 4800, fixtures::sine (440.0, rate));
    DragAndDropTarget::SourceDetails link (address.toString (false), nullptr, {});
    EXPECT_TRUE (v.isInterestedInDragSource (link));
    v.itemDropped (link);
    EXPECT_TRUE (loaded (cached)) << "a cached address loads its file";
    cached.deleteFile();

    DragAndDropTarget::SourceDetails sample ("Sample", nullptr, {});
    EXPECT_TRUE (v.isInterestedInDragSource (sample));
    v.itemDragEnter (sample);
    EXPECT_TRUE (v.isDragHovering());
    v.itemDropped (sample);
    EXPECT_FALSE (v.isDragHovering());
    // The drop is accepted but changes nothing, so the pad still names the cached file. Only the
    // path is compared, which works although the file has been deleted.
    EXPECT_EQ (rig.pad.getClip().getAudioFile(), cached) << "a library kind loads nothing";
    EXPECT_FALSE (v.isInterestedInDragSource (DragAndDropTarget::SourceDetails ("plugin:42", nullptr, {})));
    folder.deleteRecursively();
}

TEST_F (WaveformViewerTest, CornerButtonsOfferPurchaseOnlyForAStoreItemTheUserMayNotUse)
{
    rig.setClip (padtest::sineClip (48000, 220.0));
    auto& v = show (300, 100);
    EXPECT_EQ (v.getLoadButton().getBounds(), Rectangle<int> (280, 2, 18, 18)) << "top right over audio";
    EXPECT_TRUE (v.getLoadButton().getToggleState());
    EXPECT_FALSE (v.getUnlockButton().isVisible()) << "audio of the user's own is no store item";
    EXPECT_FALSE (v.getRefreshButton().isVisible()) << "administrators only";

    // A ValueTree is a handle to shared data, so properties set on this copy reach the pad. The
    // buttons follow at the next refresh.
    auto meta = rig.pad.getPresetMeta();
    meta.setProperty ("asset_id", 77, nullptr);
    meta.setProperty ("price", 3, nullptr);
    v.refreshFromPlayer();
    EXPECT_TRUE (v.getUnlockButton().isVisible());
    EXPECT_EQ (v.getUnlockButton().getBounds(), Rectangle<int> (260, 2, 18, 18));
    meta.setProperty ("owned", true, nullptr);
    v.refreshFromPlayer();
    EXPECT_FALSE (v.getUnlockButton().isVisible());

    rig.pad.clearClip();
    test::deliverPending();
    v.refreshFromPlayer();
    // The button is 25 pixels square here; half of that rounds down to 12, and its lower edge lies
    // on the middle row at 50.
    EXPECT_EQ (v.getLoadButton().getBounds(), Rectangle<int> (150 - 12, 50 - 25, 25, 25)) << "centred over an empty pad";
    EXPECT_FALSE (v.getLoadButton().getToggleState());
}

TEST_F (WaveformViewerTest, ATrackShowsThePartItsNavigatorPicks)
{
    rig.setClip (padtest::sineClip ((int) (90 * rate), 110.0));
    test::deliverPending();
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        rig.pad.setCuePoint (i, -1.0f);
    rig.pad.setCuePoint (0, 0.3f);
    rig.pad.setCuePoint (1, 0.9f);
    auto& v = show (400, 120);
    auto* nav = v.getNavigator();
    ASSERT_NE (nav, nullptr);
    EXPECT_TRUE (nav->isVisible());
    EXPECT_EQ (nav->getBounds(), Rectangle<int> (1, 90, 398, 30));

    nav->mouseDown (makeMouseEvent (*nav, { 100, 10 }));
    nav->mouseDrag (makeDragEvent (*nav, { 100, 10 }, { 100, 85 })); // down 75 pixels: half the clip
    // The navigator passes its new range on through a queued message, so the view still has the
    // old range until this runs.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_NEAR (v.getViewWidth(), 0.5f, 1.0e-6f);
    // The press at 100 of 398 pixels centres the view at about 0.2513. Less half the width of 0.5,
    // it starts at about 0.0013 and ends near 0.5013, which takes in the cue at 0.3 but not the
    // one at 0.9.
    EXPECT_NEAR (v.getViewStart(), (float) (100.0 / 398.0 - 0.25 < 0 ? 0.0 : 100.0 / 398.0 - 0.25), 1.0e-6f);
    EXPECT_NEAR (v.fractionAtX (0.0f), v.getViewStart(), 1.0e-9);
    EXPECT_TRUE (v.getMarker (0)->isVisible());
    EXPECT_FALSE (v.getMarker (1)->isVisible()) << "a cue outside the view hides its marker";

    // A marker dragged past the edges of a zoomed view stores the view's start or end.
    auto* marker = v.getMarker (0);
    // Taken once, before the first drag. Should the marker then follow to the left edge, the
    // second target shifts by some 230 pixels, and 900 still lies past the right edge at 400.
    const auto origin = v.getLocalPoint (marker, Point<int>());
    marker->mouseDrag (makeDragEvent (*marker, { 10, 10 }, Point<int> { -80, 10 } - origin));
    EXPECT_NEAR (rig.pad.getCuePoint (0), v.getViewStart(), 1.0e-6f);
    marker->mouseDrag (makeDragEvent (*marker, { 10, 10 }, Point<int> { 900, 10 } - origin));
    EXPECT_NEAR (rig.pad.getCuePoint (0), v.getViewStart() + v.getViewWidth(), 1.0e-6f);

    // A press plays the sample under the mouse in the zoomed view.
    v.mouseDown (makeMouseEvent (v, { 200, 40 }));
    rig.runBlock();
    // The middle of the view is half of its 0.5 width, so 0.25 of the clip is added to the start
    // of the view.
    EXPECT_NEAR (rig.pad.getPosition(), 90 * rate * (0.5 * 0.5 + v.getViewStart()), 2.0 * padtest::block);
    v.mouseUp (makeMouseEvent (v, { 200, 40 }));
}

TEST_F (WaveformViewerTest, ArtefactsOfEachStateInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [theme, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        {
            // A separate rig keeps this pad empty on the second pass too, when the fixture's pad
            // already has a clip.
            padtest::PadRig empty;
            WaveformViewer v (&empty.pad);
            v.setBounds (40, 40, 300, 100);
            v.addToDesktop (0);
            v.setVisible (true);
            const auto image = snapshot (v);
            writeArtefact (image, String ("waveform_viewer_empty_") + theme);
            EXPECT_FALSE (isBlank (image));
        }
        juce::AudioBuffer<float> beats (2, (int) (2 * rate));
        // A decaying tone that starts again every 24000 samples. The right channel fades more
        // slowly than the left, so the two halves of the picture can be told apart.
        for (int i = 0; i < beats.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                beats.setSample (ch, i, (float) std::sin (i * 0.05) * std::exp (-(float) (i % 24000) / (ch == 0 ? 4000.0f : 9000.0f)));
        rig.setClip (std::move (beats));
        rig.pad.getParam (SamplePlayer::measureLengthParam)->setRealValue (2.0f);
        rig.pad.startPlayback (-1, 1.0f);
        // Playing on for 60 blocks moves the position away from the start before the pictures are
        // taken.
        for (int i = 0; i < 60; ++i)
            rig.runBlock();
        for (auto [form, h] : { std::pair { "playing", 100 }, { "compact", 30 } })
        {
            auto& v = show (300, h);
            const auto image = snapshot (v);
            writeArtefact (image, String ("waveform_viewer_") + form + "_" + theme);
            EXPECT_FALSE (isBlank (image));
        }
        viewer.reset();
        rig.pad.stopWithTail();
        rig.runBlock();
    }
    // The style sheet is the default look and feel for the whole process, so later tests would
    // inherit the light theme without this.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

TEST_F (WaveformViewerTest, TheClipIsDraggedOutOnlyFarOutsideAndWhenTheUserMayUseIt)
{
    const auto folder = File::createTempFile ("waveDragOut");
    folder.createDirectory();
    const auto file = fixtures::writeAudio (folder.getChildFile ("out.wav"), rate, 48000, fixtures::sine (220.0, rate));
    rig.pad.loadFile (file.getFullPathName());
    ASSERT_TRUE (pumpUntil ([this] { return rig.pad.hasClip() && ! rig.pad.getClip().isWorking(); }, 10000));
    test::deliverPending();
    auto& v = show (600, 100);
    std::vector<File> dragged;
    // The hook records the file instead of starting a real system drag, which a test could not
    // finish.
    v.startExternalDrag = [&dragged] (const File& f) { dragged.push_back (f); };

    struct Case { Point<int> to; bool starts; };
    for (const auto& c : { Case { { 500, 50 }, false },   // 400 pixels, still over the view
                           Case { { 100, 250 }, false },   // outside, but only 200 away
                           Case { { 100, 252 }, true } })  // outside and past 200
    {
        dragged.clear();
        v.mouseDown (makeMouseEvent (v, { 100, 50 }));
        v.mouseDrag (makeDragEvent (v, { 100, 50 }, c.to));
        // Repeated at the same place to prove that a second movement does not start a second drag.
        v.mouseDrag (makeDragEvent (v, { 100, 50 }, c.to));
        v.mouseUp (makeMouseEvent (v, c.to));
        EXPECT_EQ (dragged.size(), c.starts ? 1u : 0u) << c.to.toString() << ": one drag per press at most";
        if (! dragged.empty())
            EXPECT_EQ (dragged[0], file);
    }

    // A store item the user has not bought stays in the program.
    auto meta = rig.pad.getPresetMeta();
    meta.setProperty ("asset_id", 12, nullptr);
    meta.setProperty ("price", 4, nullptr);
    meta.setProperty ("owned", false, nullptr);
    dragged.clear();
    v.mouseDown (makeMouseEvent (v, { 100, 50 }));
    // 350 pixels away and outside the view, which would start a drag for a clip the user may use,
    // so only the ownership data can hold it back.
    v.mouseDrag (makeDragEvent (v, { 100, 50 }, { 100, 400 }));
    v.mouseUp (makeMouseEvent (v, { 100, 400 }));
    EXPECT_TRUE (dragged.empty());
    folder.deleteRecursively();
}
}
