/*
 * Operates the editor with synthesised mouse events and posted clicks and checks layout, processor
 * state, drawn pixels and the gestures a host would record. Control runs both ways: widgets write
 * parameters or state values, while changes made directly on the processor reach the widgets
 * through a change message. Tests therefore deliver pending messages after a click and send a
 * synchronous change message after writing to the processor behind the editor's back. The fixture
 * supplies one processor with one open editor, and some tests add a host recorder or a resizable
 * parent.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/UmbrechtUI.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "effects/dynamics_eq/SignalTestKit.h"
#include "ui/UiTestKit.h"
#include <gtest/gtest.h>

namespace umbrecht_uitest
{

using namespace juce;
using namespace test::ui;
using UAP = UmbrechtAP;

namespace
{
    class UmbrechtEditor : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            editor = test::fxui::openEditorAs<UmbrechtUI> (processor);
            // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use
            // the editor without checking it.
            ASSERT_NE (editor, nullptr);
        }
        void TearDown() override
        {
            // The editor was opened from the processor and goes before it, while the base fixture
            // is still up.
            editor.reset();
            EditorTest::TearDown();
        }
        // Dereferences without a check, so the index has to be one of the processor's own
        // parameters.
        MidiParam& param (int i) { return *processor.getParam (i); }

        UmbrechtAP processor;
        std::unique_ptr<UmbrechtUI> editor;
    };

    // The label names the view in a failure message, since two rectangles alone would not tell
    // which one was wrong.
    void expectBounds (const Component& c, Rectangle<int> expected, const char* what)
    {
        EXPECT_EQ (c.getBounds(), expected) << what;
    }
}

TEST_F (UmbrechtEditor, TheFullLayoutPlacesEveryViewAndTheCurveFollowsTheSeparator)
{
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 450);
    EXPECT_TRUE ((bool) editor->getProperties()["miniview"]);
    // The history view and the strip end at 636; 4 px later the two meters fill the rest: 640 + 30
    // + 30 = 700. The panels lie on top of the history view, which runs from 38 to 454, past the
    // bottom of the editor.
    expectBounds (editor->spectrumStrip, { 0, 0, 636, 30 }, "spectrum");
    expectBounds (editor->auditionButton, { 660, 5, 20, 20 }, "audition");
    expectBounds (editor->historyView, { 0, 38, 636, 416 }, "history");
    expectBounds (editor->inputMeter, { 640, 42, 30, 205 }, "input meter");
    expectBounds (editor->outputMeter, { 670, 42, 30, 205 }, "output meter");
    expectBounds (editor->morphPanel, { 226, 371, 120, 75 }, "morph panel");
    expectBounds (editor->controlsPanel, { 354, 371, 200, 75 }, "controls panel");
    EXPECT_EQ (editor->inputMeter.getName(), "In");
    EXPECT_EQ (editor->outputMeter.getName(), "Out");
    EXPECT_EQ (editor->auditionButton.getTooltip(), "Mute unselected audio");

    auto& h = editor->historyView;
    // Evaluated anew at each call, since levelToY() moves with the separator. It answers in the
    // history view's own coordinates, so the view's y is added before the sum is cut to whole
    // pixels.
    auto curveTop = [&] { return (int) ((float) h.getY() + h.levelToY (0.0f)); };
    EXPECT_EQ (editor->curveView.getY(), curveTop());
    EXPECT_EQ (editor->curveView.getX(), 20);
    EXPECT_EQ (editor->curveView.getHeight(), (int) (h.levelToY (-60.0f) - h.levelToY (0.0f)));
    // Two thirds of the history view's width: 2 * 636 / 3 = 424.
    EXPECT_EQ (editor->curveView.getWidth(), 2 * 636 / 3);

    // The press has to land on the separator itself to take hold of it. The drag ends at y = 150,
    // about 0.36 of the view's 416 px.
    sendMouseDown (h, { 10, (int) h.separatorY() });
    sendMouseDrag (h, { 10, 150 });
    sendMouseUp (h, { 10, 150 });
    EXPECT_GT (h.getSeparator(), 0.3f);
    EXPECT_EQ (editor->curveView.getY(), curveTop()) << "the curve view moved with the separator";
}

TEST_F (UmbrechtEditor, BelowItsNaturalSizeOnlyTheViewsAndPanelsShow)
{
    test::fxui::OnScreen screen (*editor, 700, 450);
    writeArtefact (screen.snapshot(), "umbrecht-full");
    // The parent is resized, not the editor, so the new size reaches the editor through its host
    // as it would in a window.
    screen.parent().setSize (500, 300);
    EXPECT_TRUE (editor->isCompact());
    // The view is 17 px wider than the editor and starts 17 px to its left, so its right edge
    // meets 500.
    expectBounds (editor->historyView, { -17, 0, 517, 300 }, "history");
    const int y0 = (int) editor->historyView.levelToY (0.0f);
    expectBounds (editor->curveView, { 0, y0, 500, 300 - y0 }, "curve");
    // The second point would lie on the spectrum strip in the full layout, so a strip left showing
    // would be hit here. A null hit fails the check too.
    for (auto p : { Point<int> (480, 100), Point<int> (20, 10) })
    {
        auto* hit = editor->getComponentAt (p);
        EXPECT_TRUE (hit == &editor->historyView || editor->historyView.isParentOf (hit) || hit == &editor->curveView)
            << "a view covers " << p.toString();
    }
    // A higher child index means further to the front.
    for (auto* panel : { (Component*) &editor->morphPanel, (Component*) &editor->controlsPanel })
        EXPECT_GT (editor->getIndexOfChildComponent (panel), editor->getIndexOfChildComponent (&editor->historyView))
            << "panels stay above the views";
    writeArtefact (screen.snapshot(), "umbrecht-compact");

    screen.parent().setSize (700, 450);
    expectBounds (editor->historyView, { 0, 38, 636, 416 }, "back to the full layout");
}

TEST_F (UmbrechtEditor, ArtefactsOfBothLayoutsInBothThemes)
{
    for (auto size : { Point<int> (700, 450), Point<int> (450, 280) })
    {
        // The function given here makes its own editor from the same processor through createUI();
        // the fixture's editor is not the one drawn.
        const auto images = test::modui::artefactsInBothThemes (
            "umbrecht-editor-" + String (size.x) + "x" + String (size.y), size.x, size.y,
            [this] { return std::unique_ptr<Component> (processor.createUI()); });
        EXPECT_GT (countDifferences (images[0], images[1], 16), 1000) << "the themes differ";
    }
}

TEST_F (UmbrechtEditor, WithMorphOffBankBIsUnreachableAndMorphSwitchesTheControls)
{
    auto& m = editor->morphPanel;
    EXPECT_FALSE (m.aButton.isEnabled());
    EXPECT_FALSE (m.bButton.isEnabled());
    EXPECT_TRUE (m.aButton.getToggleState());
    EXPECT_EQ (editor->curveView.getBank(), 0);

    // Bank B chosen behind the editor's back (host state): the next change message returns to A.
    processor.setBankB (true);
    // Set without a notification, so the button's own handler does not run and only the change
    // message can put things right.
    m.bButton.setToggleState (true, dontSendNotification);
    processor.sendSynchronousChangeMessage();
    EXPECT_TRUE (m.aButton.getToggleState());
    // The fallback passed to getStateValue() is the opposite of the expected value, here and
    // below, so a property that was never written fails the check.
    EXPECT_FALSE ((bool) processor.getStateValue ("bankB", true));
    // The buttons are already right after the synchronous message; pending messages are delivered
    // before the curve view's bank is read.
    test::deliverPending();
    EXPECT_EQ (editor->curveView.getBank(), 0);

    m.powerButton.triggerClick();
    test::deliverPending();
    EXPECT_TRUE ((bool) processor.getStateValue ("morphEnabled", false));
    EXPECT_TRUE (m.aButton.isEnabled());
    EXPECT_TRUE (m.bButton.isEnabled());
    EXPECT_TRUE (param (UAP::morphIndex).isEnabled());
    EXPECT_EQ (editor->curveView.getBank(), 0) << "switching morph on keeps the bank";

    m.bButton.triggerClick();
    test::deliverPending();
    EXPECT_TRUE ((bool) processor.getStateValue ("bankB", false));
    EXPECT_EQ (editor->curveView.getBank(), 1);

    // Morph is switched off while bank B is chosen, the case in which the controls must lock
    // although the bank is not the default one.
    m.powerButton.triggerClick();
    test::deliverPending();
    EXPECT_FALSE ((bool) processor.getStateValue ("morphEnabled", true));
    EXPECT_FALSE (param (UAP::morphIndex).isEnabled());
    EXPECT_FALSE (m.morphKnob.isEnabled());
    EXPECT_FALSE (m.aButton.isEnabled());
    EXPECT_FALSE (m.bButton.isEnabled());
}

TEST_F (UmbrechtEditor, ADraggedPanelKeepsItsHeaderInsideTheEditor)
{
    test::fxui::OnScreen screen (*editor, 700, 450);
    for (auto* panel : { (Component*) &editor->morphPanel, (Component*) &editor->controlsPanel })
    {
        // Positions are in the panel's own coordinates, and the panel is gripped at its centre.
        const auto start = panel->getLocalBounds().getCentre();
        sendMouseDown (*panel, start);
        // 900 px is more than the editor measures in either direction, so the panel's limits
        // decide where it stops, not the mouse.
        panel->mouseDrag (makeDragEvent (*panel, start, start + Point<int> (900, 900)));
        sendMouseUp (*panel, start);
        // At the bottom a strip of 17 px has to stay in view, so y may reach 433. At the right the
        // whole width stays inside.
        EXPECT_LE (panel->getY(), 450 - 17);
        EXPECT_LE (panel->getRight(), 700);
        sendMouseDown (*panel, start);
        panel->mouseDrag (makeDragEvent (*panel, start, start - Point<int> (900, 900)));
        EXPECT_EQ (panel->getPosition(), Point<int> (0, 0));
        EXPECT_TRUE (panel->isAlwaysOnTop());
    }
}

TEST_F (UmbrechtEditor, AutoSwitchesGreyTheirControlsAndTheDetectorButtonsStayHidden)
{
    auto* release = editor->getKnob (UAP::releaseIndex);
    auto* fader = editor->outputMeter.getFader();
    ASSERT_NE (release, nullptr);
    ASSERT_NE (fader, nullptr);
    EXPECT_TRUE (release->isEnabled());
    EXPECT_TRUE (fader->isEnabled());

    // Both switches are set on the processor, so the change message is what brings them to the
    // knob and the fader.
    param (UAP::autoReleaseIndex).setRealValue (1.0f);
    param (UAP::autoMakeupIndex).setRealValue (1.0f);
    processor.sendSynchronousChangeMessage();
    EXPECT_FALSE (release->isEnabled());
    EXPECT_FALSE (fader->isEnabled());

    // The detector follows its parameter only, through a host gesture.
    test::fxui::HostRecorder host;
    // The recorder is local while the processor lives on in the fixture, so it has to be removed
    // before the test returns.
    processor.addListener (&host);
    editor->rmsButton.triggerClick();
    test::deliverPending();
    processor.removeListener (&host);
    EXPECT_FLOAT_EQ (param (UAP::usePeakIndex).getRealValue(), 0.0f);
    // One begin and one end show that the click reached the host as a single complete gesture,
    // even though the button itself is hidden.
    EXPECT_EQ (host.begins[UAP::usePeakIndex], 1);
    EXPECT_EQ (host.ends[UAP::usePeakIndex], 1);
    EXPECT_FALSE (editor->peakButton.isVisible());
    EXPECT_FALSE (editor->rmsButton.isVisible());
}

TEST_F (UmbrechtEditor, TheAuditionButtonMutesTheAudioOutsideTheBand)
{
    test::ScopedSharedRate rate (test::signalRate, true);
    processor.prepare (test::signalRate, test::signalBlock);
    // The band runs from 500 to 2000 Hz. The 100 Hz tone lies more than two octaves below it, far
    // enough out to be muted clearly.
    param (UAP::loIndex).setRealValue (500.0f);
    param (UAP::hiIndex).setRealValue (2000.0f);
    param (UAP::smoothIndex).setRealValue (0.0f);
    const double openDb = test::sineGainDb (processor, 100.0, 24000, 4800, 0.3f);
    EXPECT_NEAR (openDb, 0.0, 1.5);

    editor->auditionButton.triggerClick();
    test::deliverPending();
    EXPECT_TRUE (processor.bandOnly.load());
    // -30 dB is about 0.03 of the amplitude, while the same tone passed nearly unchanged before
    // the click.
    EXPECT_LT (test::sineGainDb (processor, 100.0, 24000, 4800, 0.3f), -30.0);

    // Writing the flag tells nobody, so the change message has to follow before the button can
    // catch up.
    processor.bandOnly = false;
    processor.sendSynchronousChangeMessage();
    EXPECT_FALSE (editor->auditionButton.getToggleState()) << "the button follows the processor";
}

// ---- the spectrum and crossover strip --------------------------------------------------

TEST_F (UmbrechtEditor, TheStripShadesOnlyOutsideTheBand)
{
    auto& strip = editor->spectrumStrip;
    auto image = [&] { return snapshot (strip); };
    // Taken before the crossovers move; the shaded picture is compared against it below.
    const auto clear = image();
    // Default crossovers: nothing shaded, only the band's outline along the edges.
    const int mid = strip.getWidth() / 2 + 3;
    EXPECT_GT (channelDistance (clear.getPixelAt (mid, 0), clear.getPixelAt (mid, 4)), 20) << "the outline";
    EXPECT_GT (channelDistance (clear.getPixelAt (0, 15), clear.getPixelAt (4, 15)), 20) << "the outline";
    // These are normalised positions, so with a strip 636 px wide the edges fall near x = 190 and
    // x = 445.
    param (UAP::loIndex).applyValue (0.3f, false);
    param (UAP::hiIndex).applyValue (0.7f, false);
    const auto shaded = image();
    writeArtefact (shaded, "umbrecht-strip-shaded");
    const int W = strip.getWidth();
    // The margins keep the outlines out of both areas: left covers 186 px from x = 2, middle
    // covers 248 px from x = 193, ending at 441, just short of the upper edge.
    const Rectangle<int> left (2, 2, (int) (0.3f * W) - 4, 26), middle ((int) (0.3f * W) + 3, 2, (int) (0.4f * W) - 6, 26);
    // At least 10 of the 26 rows have to change on average, which is 1860 pixels for a width of
    // 186.
    EXPECT_GT (countDifferences (clear.getClippedImage (left), shaded.getClippedImage (left), 4), left.getWidth() * 10)
        << "the region below the band is shaded";
    EXPECT_EQ (countDifferences (clear.getClippedImage (middle), shaded.getClippedImage (middle), 4), 0)
        << "the band stays as it was";
}

TEST_F (UmbrechtEditor, DraggingTheEdgesKeepsTheBandOpenAndEachDragIsOneGesture)
{
    auto& strip = editor->spectrumStrip;
    auto& lo = param (UAP::loIndex);
    auto& hi = param (UAP::hiIndex);
    const int W = strip.getWidth();
    lo.applyValue (0.3f, false);
    hi.applyValue (0.6f, false);

    test::fxui::HostRecorder host;
    processor.addListener (&host);
    auto drag = [&] (Point<int> from, Point<int> to) {
        sendMouseDown (strip, from);
        // Four moves, each measured from the starting point, with the last landing on the target.
        // Several moves in one drag would expose a gesture that was begun anew at each of them.
        for (int k = 1; k <= 4; ++k)
            strip.mouseDrag (makeDragEvent (strip, from, from + (to - from) * k / 4));
        sendMouseUp (strip, to);
    };

    // The low edge onto the high one stops 0.01 below it.
    drag ({ (int) (0.3f * W), 15 }, { (int) (0.9f * W), 15 });
    // The high edge is at 0.6, so the low one stops at 0.59 although the mouse went on to 0.9.
    EXPECT_NEAR (lo.getNormalisedValue(), hi.getNormalisedValue() - 0.01f, 1e-4f);
    EXPECT_NEAR (hi.getNormalisedValue(), 0.6f, 1e-5f);
    EXPECT_EQ (host.begins[UAP::loIndex], 1);
    EXPECT_EQ (host.ends[UAP::loIndex], 1);
    EXPECT_EQ (host.begins[UAP::hiIndex], 0);

    // Dragging the band down widens it.
    lo.applyValue (0.3f, false);
    // Puts the low edge back to 0.3, so the band is 0.3 wide and a press at 0.45 falls in its
    // middle, away from both edges.
    const float width = hi.getNormalisedValue() - lo.getNormalisedValue();
    drag ({ (int) (0.45f * W), 5 }, { (int) (0.45f * W), 45 });
    // 40 px down adds 2 * 40 / 400 = 0.2, so the width grows from 0.3 to 0.5. The drag ends at y =
    // 45, below the 30 px strip, and still counts.
    EXPECT_NEAR (hi.getNormalisedValue() - lo.getNormalisedValue(), width + 2.0f * 40.0f / 400.0f, 1e-3f);
    // The recorder keeps counting from the first drag: this is the second gesture of the low edge
    // and the first of the high one.
    EXPECT_EQ (host.begins[UAP::loIndex], 2);
    EXPECT_EQ (host.ends[UAP::loIndex], 2);
    EXPECT_EQ (host.begins[UAP::hiIndex], 1);
    EXPECT_EQ (host.ends[UAP::hiIndex], 1);
    processor.removeListener (&host);
}

TEST_F (UmbrechtEditor, AStripNarrowerThanSixPixelsShowsNoSpectrum)
{
    UmbrechtUI::FFTBand strip (processor);
    // 600 px give 100 values, one for 6 px, so 5 px have no room for a single one.
    strip.setSize (5, 30);
    EXPECT_EQ (strip.getNumValues(), 0);
    strip.setSize (600, 30);
    EXPECT_EQ (strip.getNumValues(), 100);
    // 6 ms at 48 kHz are 288 samples, and the next power of two is 512.
    EXPECT_EQ (processor.getAnalyser().getFFTSize(), 512) << "about 6 ms at 48 kHz, rounded up";
}

} // namespace umbrecht_uitest
