/*
 * Drives a CueControl built on a real sample player through fake mouse events and rendered audio
 * blocks. A press on the waveform either selects a cue or leaves a mark and moves the play
 * position. The add and remove buttons then act on that mark or selection, and the column buttons
 * below store and clear cues through the pad's parameters. Results are read back from the pad, the
 * waveform's state or a snapshot. Button clicks and clip changes need their messages delivered,
 * and position changes need a rendered block, before a test can check them.
 */
#include "ui/pads/CueControl.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace cue_control_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    constexpr double rate = padtest::rate;

    /** A pad with a clip under a 400 x 150 cue module: its waveform is 400 x 100, so the
        initial cues 0, 0.125 .. 0.875 lie at x = 0, 50 .. 350. */
    class Cues : public ::testing::Test
    {
    protected:
        // The clip lasts four seconds, so one pixel of the 400 pixel waveform stands for 1/400 of
        // it, or 10 ms. The control is built last, once the style sheet is in place and the pad
        // already holds its clip.
        void SetUp() override
        {
            ensureStyleSheet();
            rig.pad.getSharedData().blockSize = padtest::block;
            rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
            rig.setClip (padtest::sineClip ((int) (4 * rate), 220.0));
            control = std::make_unique<CueControl> (&rig.pad);
            control->setSize (400, 150);
        }

        CueWaveform& wave() { return control->getWaveform(); }
        float cue (int i) const { return rig.pad.getCuePoint (i); }
        // Sends the mouse-down alone. The gesture stays open, so a sendMouseDrag that follows
        // continues from this press. The height of 50 is the middle of the 100 pixel waveform.
        void press (int x) { sendMouseDown (wave(), { x, 50 }); }

        // triggerClick posts a message instead of calling the handler, so the click has had its
        // effect only after deliverPending. A disabled button fails here. An ASSERT leaves this
        // helper alone, and the calling test runs on.
        void click (Button& b)
        {
            ASSERT_TRUE (b.isEnabled());
            b.triggerClick();
            ASSERT_TRUE (test::deliverPending());
        }

        // Playback may need some blocks to begin, so up to eight are rendered before the start
        // counts as failed. The number used varies, so tests measure positions relative to one
        // read after this call.
        void startPlaying()
        {
            rig.pad.setPlayMode (SamplePlayer::loopMode);
            rig.pad.startPlayback (-1, 1.0f);
            for (int i = 0; i < 8 && ! rig.pad.isPlaying(); ++i)
                rig.runBlock();
            ASSERT_TRUE (rig.pad.isPlaying());
        }

        MidiParam& freq() { return *rig.pad.getParam (SamplePlayer::freqParam); }

        // The rig is declared before the control because members are destroyed in reverse order:
        // the control was given a pointer to the pad and must go first.
        padtest::PadRig rig;
        std::unique_ptr<CueControl> control;
    };

    /** Presses an OB_Button as the mouse does, the host hearing the press before the release. */
    void pressButton (OB_Button& b)
    {
        sendMouseDown (b, { 2, 2 });
        ASSERT_TRUE (test::deliverPending());
        sendMouseUp (b, { 2, 2 });
        ASSERT_TRUE (test::deliverPending());
    }
}

TEST_F (Cues, theModuleLaysOutItsWaveformAndEightColumnsOfButtonsOnThePadsParameters)
{
    EXPECT_EQ (control->getName(), "Sampler Cues");
    EXPECT_EQ (wave().getName(), "Cues");
    EXPECT_EQ (control->getTooltip(), "Sampler Cues \nHot cues for this sampler, for beat juggling");
    EXPECT_EQ (wave().getBounds(), Rectangle<int> (0, 0, 400, 100));
    // Each column is 50 pixels wide, with the cue button in its left 25 and the clear button in
    // its right 25. The buttons start 4 pixels below the waveform and fill the rest: 104 + 46 =
    // 150.
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (control->getCueButton (i)->getBounds(), Rectangle<int> (50 * i, 104, 25, 46));
        EXPECT_EQ (control->getClearButton (i)->getBounds(), Rectangle<int> (25 + 50 * i, 104, 25, 46));
        EXPECT_EQ (control->getCueButton (i)->getMidiParam(), rig.pad.getParam (SamplePlayer::firstCueParam + i));
        EXPECT_EQ (control->getClearButton (i)->getMidiParam(), rig.pad.getParam (SamplePlayer::firstClearCueParam + i));
        // 3 is JUCE's ConnectedOnLeft (1) plus ConnectedOnRight (2), so the buttons draw as one
        // joined strip.
        EXPECT_EQ (control->getCueButton (i)->getConnectedEdges(), 3);
    }
    EXPECT_FALSE (wave().getLoadButton().isVisible());
}

TEST_F (Cues, aPressPicksTheCueWithinTenPixelsOrMarksANewPosition)
{
    rig.pad.setCuePoint (5, 0.51f); // x = 204, beside cue 4 at 200
    // In both results -1 means none, and each press leaves exactly one of them set. The cases
    // share one control, so they also show that a new press clears the outcome of the one before.
    // The press at 202 lies 2 pixels from cue 4 and from cue 5, so nearness cannot explain the
    // pick.
    struct Case { int x, selected, pending; };
    const Case cases[] = {
        { 25, -1, 25 },   // between two cues 50 pixels apart
        { 105, 2, -1 },   // 5 pixels from cue 2
        { 110, -1, 110 }, // exactly 10 away is no hit
        { 202, 5, -1 },   // two cues in reach: the higher
        { 395, -1, 395 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        press (c.x);
        EXPECT_EQ (wave().getSelectedCue(), c.selected);
        EXPECT_EQ (wave().getPendingPosition(), c.pending);
        // The two buttons mirror the two outcomes: a mark can be added, a selected cue can be
        // removed.
        EXPECT_EQ (wave().getAddButton().isEnabled(), c.pending >= 0);
        EXPECT_EQ (wave().getRemoveButton().isEnabled(), c.selected >= 0);
        EXPECT_TRUE (wave().getAddButton().isVisible());
        EXPECT_EQ (wave().getAddButton().getBounds(), Rectangle<int> (356, 4, 20, 20));
        EXPECT_EQ (wave().getRemoveButton().getBounds(), Rectangle<int> (376, 4, 20, 20));
    }

    // "+" with every cue set stores nothing and keeps the mark.
    press (25);
    std::vector<float> before;
    for (int i = 0; i < 8; ++i)
        before.push_back (cue (i));
    // click() also asserts that the button is enabled, so "+" stays available while no cue is
    // free.
    click (wave().getAddButton());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (cue (i), before[(size_t) i]) << i;
    EXPECT_EQ (wave().getPendingPosition(), 25);

    // A low view hides the two buttons.
    control->setSize (400, 45);
    press (25);
    EXPECT_FALSE (wave().getAddButton().isVisible());
}

TEST_F (Cues, aPressOnAnEmptyPadChangesNothing)
{
    rig.pad.clearClip();
    ASSERT_TRUE (test::deliverPending());
    ASSERT_FALSE (rig.pad.hasClip());
    const auto before = rig.pad.getPosition();
    press (25);
    EXPECT_EQ (wave().getPendingPosition(), -1);
    EXPECT_EQ (wave().getSelectedCue(), -1);
    // A moved play position shows up once a block has run, so one is rendered before the
    // comparison. Without it the check could pass although a jump was waiting.
    rig.runBlock();
    EXPECT_EQ (rig.pad.getPosition(), before);
}

TEST_F (Cues, removedCuesAreRefilledLowestFirstAndADraggedCueStaysInTheClip)
{
    // Cues 2 and 5 are unset in turn, each by selecting it at its own x and clicking remove. An
    // unset cue reads -1.
    press (100);
    ASSERT_EQ (wave().getSelectedCue(), 2);
    click (wave().getRemoveButton());
    EXPECT_EQ (cue (2), -1.0f);
    EXPECT_EQ (wave().getSelectedCue(), -1);
    press (250);
    ASSERT_EQ (wave().getSelectedCue(), 5);
    click (wave().getRemoveButton());
    EXPECT_EQ (cue (5), -1.0f);

    press (330);
    // Cues 2 and 5 are both free and the lower one is taken. The press at 330 is 20 pixels from
    // cue 7 and 30 from cue 6, so it leaves a mark. Adding uses the mark up and selects the new
    // cue, which disables "+" again.
    click (wave().getAddButton());
    EXPECT_FLOAT_EQ (cue (2), 330.0f / 400.0f);
    EXPECT_EQ (wave().getSelectedCue(), 2);
    EXPECT_EQ (wave().getPendingPosition(), -1);
    EXPECT_FALSE (wave().getAddButton().isEnabled());

    // A drag without a cue moves the mark; "+" then fills the next unset cue there.
    press (130);
    // The press at 130 missed cue 3 at 150 by 20 pixels, so no cue is attached to this drag.
    sendMouseDrag (wave(), { 140, 50 });
    EXPECT_EQ (wave().getPendingPosition(), 140);
    click (wave().getAddButton());
    EXPECT_FLOAT_EQ (cue (5), 140.0f / 400.0f);

    // The selected cue follows the drag, held to the clip.
    press (50);
    ASSERT_EQ (wave().getSelectedCue(), 1);
    // All three drags belong to the one press on cue 1. 120 / 400 gives 0.3, while 520 / 400 = 1.3
    // and -30 / 400 = -0.075 lie outside the clip and are held at 1 and 0.
    for (auto [x, expected] : { std::pair { 120, 0.3f }, { 520, 1.0f }, { -30, 0.0f } })
    {
        sendMouseDrag (wave(), { x, 50 });
        EXPECT_FLOAT_EQ (cue (1), expected) << x;
    }
}

// A track shows only the part its overview strip frames: presses, drags and "+" all map
// x / w x width + start.
TEST_F (Cues, onAZoomedTrackEveryPositionMapsThroughTheViewRange)
{
    // The length is counted at the higher of the two rates, so the clip lasts at least 62 seconds
    // at either. It has to be long enough to count as a track, since the zoom strip used below
    // belongs to tracks.
    const auto trackRate = jmax (rate, rig.pad.getSharedData().sampleRate.load());
    rig.setClip (padtest::sineClip ((int) (62.0 * trackRate), 110.0, 0.3f));
    ASSERT_TRUE (test::deliverPending());
    ASSERT_TRUE (rig.pad.isTrack());
    auto* strip = wave().getNavigator();
    ASSERT_NE (strip, nullptr);
    strip->viewStart = 0.5;
    strip->viewWidth = 0.25;
    // The strip's fields are written directly here, so the waveform is told to read them again. It
    // then shows 0.5 to 0.75 of the clip.
    wave().refreshFromPlayer();
    ASSERT_FLOAT_EQ (wave().getViewStart(), 0.5f);
    ASSERT_FLOAT_EQ (wave().getViewWidth(), 0.25f);

    // With every cue unset except cue 3, a press can hit just that one, and "+" has to fill cue 0.
    for (int i = 0; i < 8; ++i)
        rig.pad.setCuePoint (i, -1.0f);
    rig.pad.setCuePoint (3, 0.6f); // x = (0.6 - 0.5) / 0.25 x 400 = 160

    press (160);
    EXPECT_EQ (wave().getSelectedCue(), 3);
    press (65); // where cue 3 would lie unmapped (0.6 x 400 = 240 is far off; 0.15 x 400 is not a cue)
    EXPECT_EQ (wave().getSelectedCue(), -1);

    // 100 / 400 x 0.25 + 0.5 = 0.5625. The added cue is selected at once, so the drag moves it
    // without another press: 300 / 400 x 0.25 + 0.5 = 0.6875.
    press (100);
    click (wave().getAddButton());
    EXPECT_FLOAT_EQ (cue (0), 0.5625f);
    sendMouseDrag (wave(), { 300, 50 });
    EXPECT_FLOAT_EQ (cue (0), 0.6875f);
}

// A press that hits no cue moves a playing pad there at once: it plays on from the point at
// the rate it had, with no sweep on the way (every block advances as far as before).
TEST_F (Cues, aPressOnAPlayingPadJumpsThereWithoutASweep)
{
    struct Case { const char* name; int seconds; int x; float freq; };
    for (const auto& c : { Case { "forwards at half speed", 4, 200, 0.5f }, Case { "far forwards", 10, 360, 1.0f },
                           Case { "backwards", 4, 20, 1.0f } })
    {
        SCOPED_TRACE (c.name);
        rig.setClip (padtest::sineClip ((int) (c.seconds * rate), 220.0));
        // Cue 4 would lie under the press at 200, and cue 7 at 350 is just at the edge of reach
        // from 360. Unsetting them makes sure that the presses hit no cue and therefore jump.
        rig.pad.setCuePoint (4, -1.0f);
        rig.pad.setCuePoint (7, -1.0f);
        ASSERT_TRUE (test::deliverPending());
        startPlaying();
        freq().setRealValue (c.freq);
        for (int i = 0; i < 40; ++i)
            rig.runBlock(); // the rate settles
        // The advance over one block at the settled rate is the yardstick for all blocks after the
        // jump.
        const auto start = rig.pad.getPosition();
        rig.runBlock();
        const auto step = rig.pad.getPosition() - start;
        ASSERT_GT (step, 0.0);

        // The press maps to a sample position: x = 200 of 400 is the middle of the four-second
        // clip.
        const auto target = (double) rig.pad.getClip().getNumSamples() * c.x / 400.0;
        press (c.x);
        ASSERT_EQ (wave().getSelectedCue(), -1);
        sendMouseUp (wave(), { c.x, 50 });
        EXPECT_EQ (freq().getRealValue(), c.freq);
        EXPECT_FALSE (rig.pad.isScratching());

        // The first block after the press must already start at the target, so it ends one step
        // beyond it. A glide from the old position would end elsewhere.
        rig.runBlock();
        EXPECT_NEAR (rig.pad.getPosition(), target + step, 1.0);
        for (int b = 0; b < 20; ++b)
        {
            const auto before = rig.pad.getPosition();
            const auto& render = rig.runBlock();
            // A jump made by briefly changing the speed would show as an uneven step, and a gap in
            // the sound as a magnitude near zero.
            EXPECT_NEAR (rig.pad.getPosition() - before, step, 0.01) << b;
            EXPECT_GT (render.getMagnitude (0, 0, render.getNumSamples()), 0.05f) << b;
        }
        EXPECT_EQ (freq().getRealValue(), c.freq);
        EXPECT_TRUE (rig.pad.isPlaying());
        freq().setRealValue (1.0f);
    }

    // A press that picks a cue leaves the play position alone.
    for (int i = 0; i < 40; ++i)
        rig.runBlock(); // the rate settles back to 1
    const auto before = rig.pad.getPosition();
    press (50);
    ASSERT_EQ (wave().getSelectedCue(), 1);
    rig.runBlock();
    // At rate 1 the pad advances one sample per sample rendered, so a block adds its own length. A
    // jump to cue 1 would land far from that.
    EXPECT_NEAR (rig.pad.getPosition(), before + padtest::block, 2.0);
}

// On a stopped pad the press only moves the play position; an unset cue's press then stores
// it. A loop pad with the host stopped takes it the same way.
TEST_F (Cues, aPressOnAStoppedPadSetsThePlayPositionTheNextCuePressStores)
{
    struct Case { const char* name; int mode; bool hostPlaying; int x; };
    for (const auto& c : { Case { "one-shot", SamplePlayer::oneShotMode, true, 225 },
                           Case { "loop, host stopped", SamplePlayer::loopMode, false, 130 } })
    {
        SCOPED_TRACE (c.name);
        rig.pad.setPlayMode (c.mode);
        rig.head.info.setIsPlaying (c.hostPlaying);
        // Unset in each pass, because the pass before stored it. Both presses miss the cues that
        // remain: 225 is 25 pixels from cues 4 and 5, and 130 is 20 from cue 3.
        rig.pad.setCuePoint (2, -1.0f);
        ASSERT_FALSE (rig.pad.isPlaying());

        press (c.x);
        EXPECT_EQ (wave().getPendingPosition(), c.x);
        rig.runBlock();
        const auto length = (double) rig.pad.getClip().getNumSamples();
        EXPECT_NEAR (rig.pad.getPosition(), length * c.x / 400.0, 1.0);
        EXPECT_FALSE (rig.pad.isPlaying());
        EXPECT_EQ (freq().getRealValue(), 1.0f);

        // With the cue unset, its button stores the play position and does not start the pad. The
        // store needs a block and then the messages: 225 / 400 gives 0.5625, 130 / 400 gives
        // 0.325.
        pressButton (*control->getCueButton (2));
        rig.runBlock();
        ASSERT_TRUE (test::deliverPending());
        EXPECT_NEAR (cue (2), c.x / 400.0f, 1.0e-4f);
        EXPECT_FALSE (rig.pad.isPlaying());
    }
}

TEST_F (Cues, clearingACueAndPressingItsButtonStoresThePlayPositionAgain)
{
    startPlaying();
    for (int i = 0; i < 40; ++i)
        rig.runBlock();

    pressButton (*control->getClearButton (2));
    rig.runBlock();
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (cue (2), -1.0f);

    const auto length = (double) rig.pad.getClip().getNumSamples();
    pressButton (*control->getCueButton (2));
    const auto expected = rig.pad.getPosition() / length;
    rig.runBlock();
    // The pad keeps playing while the button's press waits for the block, so the stored value may
    // differ from the position read before it by up to two blocks.
    EXPECT_NEAR (cue (2), expected, 2.0 * padtest::block / length);
    EXPECT_GT (cue (2), 0.0f);
}

TEST_F (Cues, whileAnotherChainHasTheFocusTheModuleFollowsTheLastTriggeredPad)
{
    // The third pad serves to take the focus away from the first pad's chain. The second is the
    // one launched last, which the module should then follow.
    padtest::PadRig other, third;
    other.pad.shareFocusWith (rig.pad);
    third.pad.shareFocusWith (rig.pad);
    other.setClip (padtest::sineClip ((int) rate, 330.0));
    other.pad.setCuePoint (0, 0.3f); // x = 120, 20 pixels from its cue 2

    rig.pad.grabFocus();
    other.pad.toggleLaunch();
    ASSERT_EQ (rig.pad.getLastLaunchedPad(), &other.pad);
    // The timer callback is called directly, so the module checks the focus now and the test need
    // not wait for the timer.
    control->timerCallback();
    EXPECT_EQ (control->getSamplePlayer(), &rig.pad) << "its own chain has the focus";

    third.pad.grabFocus();
    control->timerCallback();
    EXPECT_EQ (control->getSamplePlayer(), &other.pad);
    EXPECT_EQ (wave().getSamplePlayer(), &other.pad);
    EXPECT_EQ (control->getCueButton (0)->getMidiParam(), other.pad.getParam (SamplePlayer::firstCueParam));
    EXPECT_EQ (control->getClearButton (7)->getMidiParam(), other.pad.getParam (SamplePlayer::firstClearCueParam + 7));

    // Its presses now pick the other pad's cues.
    press (120);
    EXPECT_EQ (wave().getSelectedCue(), 0);
}

// Shown as the details row shows it, the module draws the clip and a numbered line for every
// set cue, in its button's colour, where a press would pick it.
TEST_F (Cues, theWaveformShowsTheClipAndAMarkerForEverySetCue)
{
    rig.pad.setCuePoint (2, -1.0f);
    ASSERT_TRUE (test::deliverPending());
    Component holder;
    holder.setBounds (40, 40, 400, 150);
    auto module = std::make_unique<CueControl> (&rig.pad);
    holder.addAndMakeVisible (*module);
    module->setBounds (holder.getLocalBounds());
    holder.addToDesktop (0);
    holder.setVisible (true);
    ASSERT_TRUE (test::deliverPending());
    auto& shown = module->getWaveform();

    const auto image = snapshot (shown);
    writeArtefact (image, "cue_waveform_markers");
    EXPECT_FALSE (shown.getWaveformPath().isEmpty()) << "the clip's outline";
    const auto back = shown.findColour (StyleSheet::deepBackgroundColourId);
    // Marker lines cross this area too, but those of cues 3 to 6, if one pixel wide, would add
    // just 160 pixels in its 40 rows. Passing 500 takes the outline itself.
    EXPECT_GT (countPixels (image, { 60, 30, 280, 40 }, [&] (Colour c) { return channelDistance (c, back) > 30; }), 500)
        << "the outline is drawn";

    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        // Cue 0 lies at x = 0, so its centre is moved to 1 to keep the three pixel column inside
        // the image. A marker has to colour more than 30 of the column's 150 pixels.
        const int x = jmax (1, 50 * i);
        const auto colour = rig.pad.getParam (SamplePlayer::firstCueParam + i)->getValueObject()->getColour();
        const auto column = image.getClippedImage ({ x - 1, 20, 3, 50 });
        const int inCueColour = countPixels (column, column.getBounds(), [&] (Colour c) { return channelDistance (c, colour) < 60; });
        if (i == 2)
            EXPECT_LT (inCueColour, 5) << "an unset cue has no marker";
        else
            EXPECT_GT (inCueColour, 30) << "cue " << i + 1;
    }
    holder.removeChildComponent (module.get());
}

TEST_F (Cues, ArtefactsOfTheCueModuleInBothThemes)
{
    // A beat: a decaying note every half second.
    AudioBuffer<float> beats (2, (int) (4 * rate));
    for (int i = 0; i < beats.getNumSamples(); ++i)
    {
        // t restarts every half second, and by its end exp (-8 x 0.5) has brought the note down to
        // about 2 percent, so the beats stand apart in the picture.
        const auto t = std::fmod (i / rate, 0.5);
        const auto v = (float) (0.8 * std::exp (-8.0 * t) * std::sin (MathConstants<double>::twoPi * 110.0 * i / rate));
        beats.setSample (0, i, v);
        beats.setSample (1, i, 0.7f * v);
    }
    rig.setClip (std::move (beats));
    rig.pad.setCuePoint (6, -1.0f);
    ASSERT_TRUE (test::deliverPending());

    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        // A new module is built for each seed, so it takes its colours from the theme just set.
        CueControl module (&rig.pad);
        module.setBounds (40, 40, 400, 150);
        module.addToDesktop (0);
        module.setVisible (true);
        module.getWaveform().refreshFromPlayer();
        // 75 lies 25 pixels from cues 1 and 2, so the press leaves the grey mark that is checked
        // below.
        sendMouseDown (module.getWaveform(), { 75, 50 });
        const auto image = snapshot (module);
        writeArtefact (image, String ("cue_module_") + name);
        EXPECT_FALSE (module.getWaveform().getWaveformPath().isEmpty());
        EXPECT_TRUE (pixelIs (image, 75, 40, Colour (0xff808080), 8)) << "the mark of the press";
        EXPECT_GT (channelDistance (image.getPixelAt (1, 1), Colour (0xffadff2f)), 60) << "no drag-over frame";
    }
    // The sheet is the application's default look and feel and outlives this test, so the seed is
    // put back for whatever runs next. The loop uses EXPECT, which lets a failed check still reach
    // this line.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace cue_control_test
