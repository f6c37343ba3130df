/*
 * Drives a pad's transport controls by hand: each test builds a player rig, puts the whole module
 * or single buttons on it, moves the player with explicit calls and blocks of audio, then checks
 * parameter values, lit states, colours or rendered pixels. Time is scripted too, through a play
 * head in process-wide shared data or a replaced clock, so the blink tests wait for no real time.
 * The shared play head and the default look and feel outlive a test, so whatever a test changes
 * there has to be put back for the next one.
 */
#include "ui/UiTestKit.h"
#include "engine/SamplePlayerTestKit.h"
#include "engine/SimpleHolder.h"
#include "ui/pads/SamplePlayerUI.h"
#include "ui/pads/TransportButtonBackground.h"
#include "ui/widgets/StyleSheet.h"

namespace sample_player_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Works only after ensureStyleSheet() has run, as the fixture's SetUp does: the default look
    // and feel is dereferenced here, and the jassert that checks the cast stops debug builds only.
    StyleSheet& sheet()
    {
        auto* s = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
        jassert (s != nullptr);
        return *s;
    }

    class TransportModule : public ::testing::Test
    {
    protected:
        // The style sheet comes first because controls built in a test look their colours up in
        // it. The host then starts stopped at beat 0, whatever ran before.
        void SetUp() override
        {
            ensureStyleSheet();
            setHost (0.0, false);
        }

        void TearDown() override { setHost (0.0, false); }

        // Positions count quarter notes, so in 4/4 the whole part of ppq is the beat number: 1.25
        // lies in beat 1, an odd one. The tempo and the time signature stay fixed; a test picks
        // only the place and whether the host runs.
        void setHost (double ppq, bool playing)
        {
            AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (AudioPlayHead::TimeSignature { 4, 4 });
            info.setPpqPosition (ppq);
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }

        /** A loop take whose end is armed: play state 8 while it still records. */
        void armLoopTakeEnd (padtest::PadRig& rig)
        {
            // Matches the length of the input buffers fed below.
            rig.pad.getSharedData().blockSize = padtest::block;
            rig.pad.setPlayMode (SamplePlayer::loopMode);
            rig.pad.getParam (SamplePlayer::recordParam)->setRealValue (1.0f);
            // Setting the parameter does not start the take on the spot, so messages are pumped
            // for up to two seconds. A failed ASSERT in this helper leaves the helper only; the
            // calling test runs on.
            ASSERT_TRUE (pumpUntil ([&] { return rig.pad.isRecording(); }, 2000));
            AudioBuffer<float> input (2, padtest::block);
            input.clear();
            for (int i = 0; i < 8; ++i)
            {
                // Eight silent blocks give the take some length. The work each block leaves behind
                // is run by hand straight after it, as no message loop turns in between.
                rig.runBlockWith (input);
                rig.pad.handlePendingWork();
            }
            // The order matters: the parameter goes down, its message is delivered, and one more
            // block lets the player act on it. The take is then at its armed end but still
            // recording, which is the state the blink needs.
            rig.pad.getParam (SamplePlayer::recordParam)->setRealValue (0.0f);
            ASSERT_TRUE (test::deliverPending());
            rig.runBlockWith (input);
            ASSERT_EQ (rig.pad.getPlayState(), SamplePlayer::recordEndState);
            ASSERT_TRUE (rig.pad.isRecording());
        }

        // Compares the exact colour, alpha included: 178 of 255 is about 70 % opaque. It suits
        // colours returned by a button, not pixels already blended into a picture.
        static bool isDarkRed (Colour c) { return c.getARGB() == Colour (0xff8b0000).withAlpha ((uint8) 178).getARGB(); }

        // Every holder of this pointer in the process gets the same object, so a position set
        // through it is seen wherever that shared data is read.
        SharedResourcePointer<MySharedData> shared;
    };
}

TEST_F (TransportModule, LaysItsControlsOutAndDropsTheWaveformWhenNarrow)
{
    padtest::PadRig rig;
    SamplePlayerUI ui (&rig.pad);
    EXPECT_EQ (ui.getName(), "Transport");
    EXPECT_EQ (ui.getBounds(), Rectangle<int> (0, 0, 300, 180));
    // The expected places follow from the 300 x 180 size: launch fills the bottom left corner (180
    // - 60 = 120) and the toggle ends at the right edge (300 - 75 = 225).
    struct Case { Component* c; Rectangle<int> bounds; };
    for (const auto& c : { Case { &ui.getWaveform(), { 0, 0, 300, 100 } }, Case { &ui.getLaunchButton(), { 0, 120, 60, 60 } },
                           Case { &ui.getPlayButton(), { 60, 134, 20, 20 } }, Case { &ui.getStopButton(), { 80, 134, 20, 20 } },
                           Case { &ui.getRecordButton(), { 60, 154, 20, 20 } }, Case { &ui.getStackButton(), { 80, 154, 20, 20 } },
                           Case { &ui.getModeToggle(), { 225, 134, 75, 36 } } })
    {
        EXPECT_EQ (c.c->getBounds(), c.bounds) << c.c->getName();
        EXPECT_TRUE (c.c->isVisible()) << c.c->getName();
    }

    // 99 and 100 lie on either side of the width at which the waveform appears. The toggle stays
    // at x = 225 although the module is now only 99 wide.
    ui.setSize (99, 180);
    EXPECT_FALSE (ui.getWaveform().isVisible());
    EXPECT_EQ (ui.getModeToggle().getBounds(), Rectangle<int> (225, 134, 75, 36)) << "the toggle keeps its place";
    ui.setSize (100, 150);
    EXPECT_TRUE (ui.getWaveform().isVisible());
    // Both checked heights are half the module's plus 10: 180 gives 100, 150 gives 85.
    EXPECT_EQ (ui.getWaveform().getBounds(), Rectangle<int> (0, 0, 100, 85));
}

TEST_F (TransportModule, LaunchIsHeldWhilePressedInOneGesture)
{
    padtest::PadRig rig;
    rig.setClip (padtest::sineClip (48000, 220.0));
    SamplePlayerUI ui (&rig.pad);
    auto& launch = ui.getLaunchButton();
    auto* param = rig.pad.getParam (SamplePlayer::launchParam);
    // The gesture has to span the whole press, so it is checked open after the mouse goes down and
    // closed after it comes up.
    launch.mouseDown (makeMouseEvent (launch, { 30, 30 }));
    EXPECT_EQ (param->getRealValue(), 1.0f);
    EXPECT_TRUE (param->isInGesture());
    launch.mouseUp (makeMouseEvent (launch, { 30, 30 }));
    EXPECT_EQ (param->getRealValue(), 0.0f);
    EXPECT_FALSE (param->isInGesture());
    EXPECT_EQ (rig.pad.getParam (SamplePlayer::stopParam)->buttonMode, 2) << "stop is momentary too";
}

TEST_F (TransportModule, AnEndingLoopTakeBlinksDarkRedOnOddBeatsOrEvery300Ms)
{
    padtest::PadRig rig;
    armLoopTakeEnd (rig);
    LaunchButton launch (&rig.pad);
    launch.setSize (60, 60);
    const auto unlit = launch.findColour (StyleSheet::surfaceColourId);

    // The whole part of ppq decides: 0.5 and 2.0 fall in even beats and stay unlit, 1.25 and 3.9
    // fall in beats 1 and 3 and light up.
    struct Beat { double ppq; bool lit; };
    for (const auto& b : { Beat { 0.5, false }, Beat { 1.25, true }, Beat { 2.0, false }, Beat { 3.9, true } })
    {
        setHost (b.ppq, true);
        const auto face = launch.getFaceColour();
        EXPECT_EQ (isDarkRed (face), b.lit) << b.ppq;
        if (! b.lit)
            EXPECT_EQ (face, unlit) << b.ppq;
    }
    EXPECT_TRUE (launch.isBlinking());
    // Called directly instead of waiting for the timer; the state has not changed, so the callback
    // must not end the blink.
    launch.timerCallback();
    EXPECT_TRUE (launch.isBlinking()) << "state 8 keeps blinking";

    // Without a play head the blink runs on its own clock from its first frame.
    launch.timerCallback();
    juce::uint32 now = 5000;
    // Reads `now` by reference, so assigning to it in the loop below moves the button's time.
    rig.pad.clock = [&now] { return now; };
    rig.pad.juce::AudioProcessor::setPlayHead (nullptr); // the pad itself refuses to forget its head
    ASSERT_EQ (rig.pad.getPlayHead(), nullptr);
    LaunchButton free (&rig.pad);
    free.setSize (60, 60);
    struct Tick { juce::uint32 t; bool lit; };
    // The first frame, at 5000, sets the origin, so it has to come first. After it the face is lit
    // in odd steps of 300 ms: 5299 is in step 0, 5300 and 5599 in step 1, 5600 in step 2, 5950 in
    // step 3.
    for (const auto& t : { Tick { 5000, false }, Tick { 5299, false }, Tick { 5300, true }, Tick { 5599, true }, Tick { 5600, false }, Tick { 5950, true } })
    {
        now = t.t;
        EXPECT_EQ (isDarkRed (free.getFaceColour()), t.lit) << t.t;
    }
    // The clock still stands at 5950, a lit step. The colour is averaged over a strip at the left
    // edge, clear of the icon in the middle.
    const auto image = snapshot (free);
    writeArtefact (image, "transport_launch_recording_end");
    const auto face = averageColour (image, { 5, 24, 5, 8 });
    EXPECT_GT (face.getRed(), face.getBlue() + 20) << "the lit face is red";
}

TEST_F (TransportModule, TheBlinkStopsOnceTheStateIsLeft)
{
    padtest::PadRig rig;
    rig.setClip (padtest::sineClip (48000, 220.0));
    LaunchButton launch (&rig.pad);
    launch.setSize (60, 60);
    EXPECT_EQ (launch.getFaceColour(), rig.pad.getStateColour()) << "idle: the pad's state colour";
    EXPECT_FALSE (launch.isBlinking());
    rig.pad.startPlayback (-1, 1.0f);
    rig.runBlock();
    ASSERT_TRUE (rig.pad.isPlaying());
    // The result is dropped on purpose: the face is asked for once in the playing state, and that
    // must not start a blink.
    launch.getFaceColour();
    EXPECT_FALSE (launch.isBlinking());
}

TEST_F (TransportModule, AStackingOneShotColoursOnlyItsOwnLaunchIcon)
{
    padtest::PadRig a, b;
    for (auto* rig : { &a, &b })
    {
        rig->setClip (padtest::sineClip (48000, 220.0));
        rig->pad.startPlayback (-1, 1.0f);
        rig->runBlock();
    }
    // A copy taken before any button is drawn, so recolouring the shared icon itself would show up
    // in the comparison below.
    const auto sharedFill = sheet().playIcon.getFill();
    a.pad.setStacking (true, false);
    LaunchButton stacking (&a.pad), other (&b.pad);
    for (auto* l : { &stacking, &other })
        l->setSize (60, 60);
    const auto imageA = snapshot (stacking);
    const auto imageB = snapshot (other);
    EXPECT_TRUE (sheet().playIcon.getFill() == sharedFill) << "the look and feel's icon keeps its colour";
    // Looser than isDarkRed because these are rendered pixels: edges are blended, so near-opaque
    // ones within a distance of 40 count.
    auto darkRed = [] (Colour c) { return c.getAlpha() > 200 && channelDistance (c, Colour (0xff8b0000)) < 40; };
    EXPECT_GT (countPixels (imageA, { 12, 12, 36, 36 }, darkRed), 20);
    EXPECT_EQ (countPixels (imageB, { 12, 12, 36, 36 }, darkRed), 0);
}

TEST_F (TransportModule, TheModeToggleCyclesByClipLengthAndATrackStaysATrack)
{
    // The expected modes after successive clicks. A clip of one bar goes round three modes, half a
    // bar alternates between two and never reaches 0, and 90 seconds stays at 3 however often it
    // is clicked.
    struct Case { const char* name; int length; std::vector<int> modes; };
    const int bar = shared->getSamplesPerBar();
    for (const auto& c : { Case { "one bar", bar, { 1, 2, 0, 1 } }, Case { "short", bar / 2, { 1, 2, 1, 2 } },
                           Case { "90 s", (int) (90 * padtest::rate), { 3, 3, 3 } } })
    {
        padtest::PadRig rig;
        rig.setClip (padtest::sineClip (c.length, 220.0));
        // Messages left by the clip change run now, so they cannot arrive after the mode is set
        // below.
        test::deliverPending();
        rig.pad.setPlayMode (SamplePlayer::loopMode);
        rig.pad.applyPlayMode();
        PlayModeToggle toggle (&rig.pad);
        toggle.setSize (75, 36);
        for (size_t i = 0; i < c.modes.size(); ++i)
        {
            toggle.mouseDown (makeMouseEvent (toggle, { 10, 10 }));
            EXPECT_EQ (rig.pad.getPlayMode(), c.modes[i]) << c.name << " click " << i;
        }
        EXPECT_FALSE (isBlank (snapshot (toggle)));
    }
}

TEST_F (TransportModule, PlayIsLitExactlyWhilePlayingAndRecordingIsNotPlaying)
{
    padtest::PadRig rig;
    rig.setClip (padtest::sineClip (48000, 220.0));
    SamplePlayerUI ui (&rig.pad);
    auto& play = ui.getPlayButton();
    auto& stop = ui.getStopButton();
    const auto idlePlay = snapshot (play);
    EXPECT_FALSE (play.isLit());
    EXPECT_TRUE (stop.isLit());

    rig.pad.startPlayback (-1, 1.0f);
    rig.runBlock();
    ASSERT_TRUE (rig.pad.isPlaying());
    EXPECT_TRUE (play.isLit());
    EXPECT_FALSE (stop.isLit());
    EXPECT_GT (countDifferences (idlePlay, snapshot (play), 8), 20) << "the lit face differs";

    // A take with its end armed is active but not playing, so play must stay dark and stop must
    // stay lit.
    padtest::PadRig recorder;
    armLoopTakeEnd (recorder);
    PlayButton recording (&recorder.pad);
    StopButton stopped (&recorder.pad);
    EXPECT_FALSE (recording.isLit());
    EXPECT_TRUE (stopped.isLit());
}

TEST_F (TransportModule, ButtonsOutliveTheirPad)
{
    // A bare player instead of a rig, so that it can be destroyed while its buttons live on.
    // Asking, painting and destroying the buttons afterwards must all work without it; the toggle
    // goes last, at the end of the scope.
    auto pad = std::make_unique<SamplePlayer>();
    auto stop = std::make_unique<StopButton> (pad.get());
    auto play = std::make_unique<PlayButton> (pad.get());
    PlayModeToggle toggle (pad.get());
    stop->setSize (20, 20);
    pad.reset();
    EXPECT_TRUE (stop->isLit()) << "no pad: nothing plays";
    snapshot (*stop);
    stop.reset();
    play.reset();
}

TEST_F (TransportModule, TheBackgroundFollowsOnSquareAndEnabled)
{
    TextButton button;
    button.setColour (TextButton::buttonColourId, Colour (0xff204080));
    button.setColour (TextButton::buttonOnColourId, Colour (0xffe0a020));
    button.setBounds (0, 0, 40, 30);
    // Only the on flag varies between the renders, so a difference in pixels comes from it or from
    // the button's own properties and size.
    auto paintWith = [&button] (bool on) { return render (40, 30, [&] (Graphics& g) { drawTransportButtonBackground (g, button, false, on); }); };
    const auto off = paintWith (false), on = paintWith (true);
    EXPECT_GT (averageColour (on, { 10, 2, 20, 6 }).getRed(), averageColour (off, { 10, 2, 20, 6 }).getRed());
    button.getProperties().set ("alwaysOn", true);
    EXPECT_EQ (countDifferences (paintWith (false), on), 0) << "alwaysOn lights it";
    // Removed again so that the corner checks below see the plain unlit look.
    button.getProperties().remove ("alwaysOn");
    EXPECT_EQ (paintWith (false).getPixelAt (1, 1).getAlpha(), 0) << "rounded corners";
    button.getProperties().set ("square", true);
    EXPECT_GT (paintWith (false).getPixelAt (1, 1).getAlpha(), 0) << "square corners";
    button.setSize (9, 30);
    EXPECT_TRUE (isBlank (render (9, 30, [&] (Graphics& g) { drawTransportButtonBackground (g, button, false, true); })));
}

TEST_F (TransportModule, ThePadChainBuildsTheModuleAndItsControlListEntry)
{
    padtest::PadRig rig;
    auto* chain = rig.pad.getPadChain();
    // The chain hands over a raw pointer that the caller owns. The module must show the chain's
    // own pad, which the waveform check proves.
    std::unique_ptr<Component> view (chain->createModule (1));
    auto* transport = dynamic_cast<SamplePlayerUI*> (view.get());
    ASSERT_NE (transport, nullptr);
    EXPECT_EQ (transport->getWaveform().getSamplePlayer(), &rig.pad);
    auto list = chain->buildControlComponents();
    ASSERT_GE (list.size(), 2u);
    auto* holder = dynamic_cast<SimpleHolder*> (list[1].get());
    ASSERT_NE (holder, nullptr);
    EXPECT_NE (dynamic_cast<SamplePlayerUI*> (holder->getContent()), nullptr);
}

TEST_F (TransportModule, ArtefactsInBothThemes)
{
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet().setSeedColour (seed);
        padtest::PadRig rig;
        rig.setClip (padtest::sineClip (96000, 110.0));
        rig.pad.setPlayMode (SamplePlayer::loopMode);
        rig.pad.startPlayback (-1, 1.0f);
        for (int i = 0; i < 40; ++i)
            rig.runBlock();
        SamplePlayerUI ui (&rig.pad);
        ui.setTopLeftPosition (60, 60);
        ui.addToDesktop (0);
        ui.setVisible (true);
        // The waveform is brought up to date by hand, since no messages are pumped between the
        // playback and the snapshot.
        ui.getWaveform().refreshFromPlayer();
        const auto image = snapshot (ui);
        writeArtefact (image, String ("transport_module_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    // The seed belongs to the shared look and feel; left light, it would change the colours every
    // later test sees.
    sheet().setSeedColour (StyleSheet::getDefaultSeed());
}
}
