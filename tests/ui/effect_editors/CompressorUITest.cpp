/*
 * Opens the compressor's editor on a real processor and checks where its controls sit, which ones
 * show, and that clicks and parameter changes reach the other side. Three layouts share the
 * window: the plain history, a response view with the curve over it, and an input view for routing
 * and side-chain; below the natural size a compact layout takes over. The view options live in the
 * processor's settings and are read when an editor opens, so tests write them before calling
 * open(). Clicks, parameter notifications and change messages travel through the message queue,
 * which has to be pumped before their effect can be checked.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/effect_editors/DynamicsCurveGraph.h"
#include "effects/dynamics_eq/CompressorProcessor.h"

namespace compressor_ui_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    using CP = CompressorProcessor;

    // Owns the processor and transport that a test's editor works on. The editors are locals of
    // the tests, so they are gone before these members are destroyed.
    class CompressorEditor : public test::fxui::EditorTest
    {
    protected:
        // Both extra views start closed and the separator at 0.33, because the expected rectangles
        // depend on them. The info option has to be on for the test that drags the separator,
        // which stays put without it.
        void SetUp() override
        {
            EditorTest::SetUp();
            compressor.setSettingsProperty ("viewRespOpts", false);
            compressor.setSettingsProperty ("viewInOpts", false);
            compressor.setSettingsProperty ("graph_separator_prop", 0.33);
            compressor.setSettingsProperty ("infoEnabled", true);
            transport.set (0.0, true);
        }

        // Passes ownership from the Component pointer to one of the editor's own type. The release
        // comes after the cast has succeeded; if the processor builds some other component, `made`
        // still owns and deletes it and the caller gets null.
        std::unique_ptr<CompressorUI> open()
        {
            std::unique_ptr<Component> made (compressor.createUI());
            auto* ui = dynamic_cast<CompressorUI*> (made.get());
            if (ui == nullptr)
                return {};
            made.release();
            return std::unique_ptr<CompressorUI> (ui);
        }

        // triggerClick() posts a message instead of clicking at once, so without the pump the next
        // expectation would still see the old state.
        static void click (Button& b)
        {
            b.triggerClick();
            test::deliverPending();
        }

        MidiParam& param (CP::ParamIndex i) { return *compressor.getParamAt (i); }

        /** Runs a second of loud and quiet noise through the compressor, the transport running. */
        void runNoise()
        {
            compressor.setPlayHead (&transport.shared->playHead);
            // Must come before the first processBlock(), with the same block size that the buffer
            // below has.
            compressor.prepareToPlay (48000.0, 512);
            AudioBuffer<float> block (2, 512);
            MidiBuffer midi;
            // A fixed seed gives the same noise in each run, so the artefacts stay comparable.
            Random random (3);
            // 94 * 512 = 48128 samples, just over one second at 48 kHz.
            for (int b = 0; b < 94; ++b)
            {
                // The level changes every ten blocks, about 107 ms: blocks 0 to 9 are loud (peaks
                // near -3 dB), 10 to 19 quiet (near -30 dB). The run ends on the quiet blocks 90
                // to 93.
                const float level = (b / 10) % 2 == 0 ? 0.7f : 0.03f;
                // The buffer is refilled for each block because processBlock() works in place and
                // leaves its output there.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                compressor.processBlock (block, midi);
            }
        }

        // Declared before the processor and so destroyed after it: runNoise() gives the processor
        // a pointer to this transport's play head.
        test::ScopedTransport transport;
        CP compressor;
    };

    /** Where a knob should be. */
    struct Placed
    {
        CP::ParamIndex index;
        Rectangle<int> bounds;
    };

    /** Records what the host hears of one processor. */
    struct HostEar : AudioProcessorListener
    {
        // The value is the host's normalised 0 to 1 one. The tests listen to two-state parameters,
        // where it equals the real value at both ends.
        void audioProcessorParameterChanged (AudioProcessor*, int index, float value) override { changes.add ({ index, value }); }
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int index) override { begins.add (index); }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int index) override { ends.add (index); }
        // Searches everything recorded so far, regardless of order or count. A test that needs a
        // fresh event has to clear `changes` first, or an older entry with the same value will
        // satisfy it.
        bool heard (int index, float value) const
        {
            for (auto& c : changes)
                if (c.first == index && std::abs (c.second - value) < 1.0e-4f)
                    return true;
            return false;
        }
        Array<std::pair<int, float>> changes;
        Array<int> begins, ends;
    };
}

TEST_F (CompressorEditor, TheHistoryViewAtTheNaturalSize)
{
    auto ui = open();
    ASSERT_NE (ui, nullptr);
    // Puts the editor inside a parent on screen. isShowing() is true only if the component and all
    // its parents are visible in a window, so the checks below depend on this.
    test::fxui::OnScreen screen (*ui, 715, 520);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 715, 520));
    EXPECT_TRUE ((bool) ui->getProperties()["miniview"]);
    EXPECT_FALSE (ui->isCompact());

    EXPECT_EQ (ui->getHistoryGraph().getBounds(), Rectangle<int> (59, 0, 595, 520));
    EXPECT_EQ (ui->inputMeter.getBounds(), Rectangle<int> (9, 4, 39, 260));
    EXPECT_EQ (ui->outputMeter.getBounds(), Rectangle<int> (665, 4, 39, 260));
    EXPECT_EQ (ui->autoMakeupButton.getBounds(), Rectangle<int> (665, 268, 39, 15));
    EXPECT_EQ (ui->responseButton.getBounds(), Rectangle<int> (29, 476, 24, 20));
    EXPECT_EQ (ui->inputButton.getBounds(), Rectangle<int> (29, 496, 24, 20));

    // Threshold and Ratio stand edge to edge (173 + 92 = 265), but Attack and Release overlap:
    // Attack reaches x = 449 while Release starts at 430.
    for (auto k : { Placed { CP::thresholdIndex, { 173, 424, 92, 92 } }, Placed { CP::ratioIndex, { 265, 424, 92, 92 } },
                    Placed { CP::attackIndex, { 357, 424, 92, 82 } }, Placed { CP::releaseIndex, { 430, 424, 92, 82 } },
                    Placed { CP::mixIndex, { 665, 287, 39, 50 } } })
    {
        EXPECT_EQ (ui->getKnob (k.index)->getBounds(), k.bounds) << k.index;
        EXPECT_TRUE (ui->getKnob (k.index)->isShowing()) << k.index;
    }
    // Centred on the knob: 453 + 23 equals 430 + 46. It starts at y = 503, 3 px above the knob's
    // lower edge at 506.
    EXPECT_EQ (ui->autoReleaseButton.getBounds(), Rectangle<int> (453, 503, 46, 15)) << "under the Release knob";

    // These knobs exist in every view and are merely hidden here, so getKnob() has to return an
    // object for them too.
    for (auto i : { CP::enabledIndex, CP::preGainIndex, CP::kneeIndex, CP::lookaheadIndex, CP::postGainIndex, CP::midSideModeIndex,
                    CP::stereoLinkIndex, CP::softClipIndex, CP::saturationIndex, CP::tanhSaturationIndex })
        EXPECT_FALSE (ui->getKnob (i)->isShowing()) << i;
    // The casts give the list one element type; without them the different button, graph and box
    // types could not be deduced into a single list.
    for (Component* c : { (Component*) &ui->getCurveView(), (Component*) &ui->compressButton, (Component*) &ui->peakButton,
                          (Component*) &ui->eqGraph, (Component*) &ui->sidechainBox, (Component*) &ui->auditionButton,
                          (Component*) &ui->stereoButton })
        EXPECT_FALSE (c->isVisible()) << c->getName();

    // Faders on the meters, ":1" on the ratio, captions under the three knobs that ask.
    EXPECT_EQ (ui->inputMeter.getFader()->getMidiParam(), &param (CP::preGainIndex));
    // Compares addresses, so the fader must drive the processor's own parameter and not just show
    // an equal value. The gain knobs are hidden in this view, which leaves the faders to set both
    // gains.
    EXPECT_EQ (ui->outputMeter.getFader()->getMidiParam(), &param (CP::postGainIndex));
    EXPECT_EQ (param (CP::ratioIndex).displayStyle, ":1");
    for (auto i : { CP::mixIndex, CP::attackIndex, CP::releaseIndex })
        EXPECT_TRUE (ui->getKnob (i)->alwaysRotary) << i;
}

TEST_F (CompressorEditor, AtMostOneViewIsOpenAndItSurvivesReopening)
{
    {
        // Each inner block ends by closing its editor, so the next open() has nothing but the
        // stored settings to go by.
        auto ui = open();
        test::fxui::OnScreen screen (*ui, 715, 520);
        click (ui->responseButton);
        EXPECT_TRUE (ui->responseButton.getToggleState());
        EXPECT_TRUE (ui->getCurveView().isVisible());
        // Opening the second view has to close the first, both the button's lit state and the
        // curve itself; the click after it checks the same in the other direction.
        click (ui->inputButton);
        EXPECT_TRUE (ui->inputButton.getToggleState());
        EXPECT_FALSE (ui->responseButton.getToggleState());
        EXPECT_FALSE (ui->getCurveView().isVisible());
        EXPECT_TRUE (ui->eqGraph.isVisible());
        click (ui->responseButton);
        EXPECT_FALSE (ui->inputButton.getToggleState());
    }
    {
        auto ui = open();
        EXPECT_TRUE (ui->responseButton.getToggleState()) << "reopened on the response view";
        EXPECT_FALSE (ui->inputButton.getToggleState());
        EXPECT_TRUE (ui->getCurveView().isVisible());
        // A click on the lit button closes its view and opens no other. The third editor below
        // shows that "none open" is remembered as well.
        click (ui->responseButton);
        EXPECT_FALSE (ui->responseButton.getToggleState());
    }
    auto ui = open();
    EXPECT_FALSE (ui->responseButton.getToggleState());
    EXPECT_FALSE (ui->inputButton.getToggleState());

    // Settings asking for both open the response view only.
    ui.reset();
    // The old editor is already destroyed, so nothing it might store while closing can overwrite
    // these two values.
    compressor.setSettingsProperty ("viewRespOpts", true);
    compressor.setSettingsProperty ("viewInOpts", true);
    ui = open();
    EXPECT_TRUE (ui->responseButton.getToggleState());
    EXPECT_FALSE (ui->inputButton.getToggleState());
}

TEST_F (CompressorEditor, TheResponseViewLaysTheCurveOverTheLevelSection)
{
    compressor.setSettingsProperty ("viewRespOpts", true);
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    auto& history = ui->getHistoryGraph();
    // The plain view gives the history all 520 px; here the bottom 84 px are left to the knob row.
    EXPECT_EQ (history.getBounds(), Rectangle<int> (59, 0, 595, 436));
    const auto curve = ui->getCurveView().getBounds();
    // Expressed through the graph's own mapping, so the curve must share its 0 dB and -60 dB
    // lines. The fixed numbers below then catch a mapping that has itself moved.
    EXPECT_EQ (curve, Rectangle<int> (79, (int) history.levelToY (0.0f), 392, (int) (history.levelToY (-60.0f) - history.levelToY (0.0f))));
    // The separator is at 436 * 0.33 = 143.88 and 0 dB lies 10 px below it, at 153.88, cut to 153.
    // -60 dB lies 4 px above the bottom, at 432, and the difference of 278.12 is cut to 278.
    EXPECT_EQ (curve, Rectangle<int> (79, 153, 392, 278));
    EXPECT_TRUE (ui->getCurveView().isShowing());

    // Lookahead and Knee join the row, so Threshold and Ratio shrink from 92 to 68 px; several
    // neighbours overlap, such as Lookahead (up to 143) and Knee (from 129).
    for (auto k : { Placed { CP::lookaheadIndex, { 75, 447, 68, 58 } }, Placed { CP::kneeIndex, { 129, 447, 68, 58 } },
                    Placed { CP::thresholdIndex, { 205, 439, 68, 68 } }, Placed { CP::ratioIndex, { 266, 439, 68, 68 } },
                    Placed { CP::attackIndex, { 342, 447, 68, 58 } }, Placed { CP::releaseIndex, { 393, 447, 68, 58 } } })
    {
        EXPECT_EQ (ui->getKnob (k.index)->getBounds(), k.bounds) << k.index;
        EXPECT_TRUE (ui->getKnob (k.index)->isShowing()) << k.index;
    }
    // The buttons form two columns, the second at 536 + 55 = 591. The two mode rows touch (451 +
    // 15 = 466), and Peak and RMS follow after a 16 px gap.
    EXPECT_EQ (ui->compressButton.getBounds(), Rectangle<int> (536, 451, 55, 15));
    EXPECT_EQ (ui->expandButton.getBounds(), Rectangle<int> (591, 451, 55, 15));
    EXPECT_EQ (ui->downButton.getBounds(), Rectangle<int> (536, 466, 55, 15));
    EXPECT_EQ (ui->upButton.getBounds(), Rectangle<int> (591, 466, 55, 15));
    EXPECT_EQ (ui->peakButton.getBounds(), Rectangle<int> (536, 497, 55, 15));
    EXPECT_EQ (ui->rmsButton.getBounds(), Rectangle<int> (591, 497, 55, 15));
    for (Component* c : { (Component*) &ui->compressButton, (Component*) &ui->upButton, (Component*) &ui->peakButton,
                          (Component*) &ui->rmsButton })
        EXPECT_TRUE (c->isShowing());

    // Moving the separator re-places the curve view with it.
    sendMouseDown (history, { 10, (int) history.separatorY() });
    // 100 / 436 is about 0.23, inside the separator's range of 0.1 to 0.7, so the separator lands
    // on the pointer and 0 dB about 10 px below it.
    sendMouseDrag (history, { 10, 100 });
    sendMouseUp (history, { 10, 100 });
    EXPECT_EQ (ui->getCurveView().getY(), (int) history.levelToY (0.0f));
}

// The mode number joins two independent choices: expand adds 2 and up adds 1, so 0 is compress
// down, 1 compress up, 2 expand down and 3 expand up. A button may change its own part only.
TEST_F (CompressorEditor, ModeButtonsKeepTheOtherChoice)
{
    compressor.setSettingsProperty ("viewRespOpts", true);
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    struct Row
    {
        int start;
        int afterCompress, afterExpand, afterUp, afterDown;
    };
    // Each row lists the results in the order compress, expand, up, down. From 3, compress gives 1
    // (still up) and down gives 2 (still expand); a click on the choice already made keeps the
    // mode.
    const Row rows[] = { { 0, 0, 2, 1, 0 }, { 1, 1, 3, 1, 0 }, { 2, 0, 2, 3, 2 }, { 3, 1, 3, 3, 2 } };
    for (const auto& r : rows)
    {
        const std::pair<TextButton*, int> clicks[] = {
            { &ui->compressButton, r.afterCompress }, { &ui->expandButton, r.afterExpand },
            { &ui->upButton, r.afterUp }, { &ui->downButton, r.afterDown } };
        for (auto [button, expected] : clicks)
        {
            // Set again before every click, since the previous click may have left another mode.
            // The buttons are then refreshed directly, without waiting for a change message.
            compressor.setMode (r.start);
            ui->refreshControls();
            EXPECT_EQ (ui->compressButton.getToggleState(), r.start <= 1);
            EXPECT_EQ (ui->expandButton.getToggleState(), r.start >= 2);
            EXPECT_EQ (ui->upButton.getToggleState(), r.start == 1 || r.start == 3);
            EXPECT_EQ (ui->downButton.getToggleState(), r.start == 0 || r.start == 2);
            click (*button);
            EXPECT_EQ (compressor.compressorMode.load(), expected) << "from " << r.start << " by " << button->getButtonText();
        }
    }

    // A mode from elsewhere (a loaded state) shows at the processor's change message.
    compressor.setMode (3);
    // The message is delivered asynchronously, so the buttons follow only once the queue has been
    // pumped.
    compressor.sendChangeMessage();
    test::deliverPending();
    EXPECT_TRUE (ui->expandButton.getToggleState());
    // This is the telling check: the last click of the loop left mode 2, in which Expand was lit
    // already but Up was not.
    EXPECT_TRUE (ui->upButton.getToggleState());
}

TEST_F (CompressorEditor, TheInputViewRoutesMidAndSide)
{
    compressor.setSettingsProperty ("viewInOpts", true);
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    EXPECT_TRUE (ui->stereoButton.isShowing());
    // The escaped bytes have to be marked as UTF-8, because a juce::String built from a plain char
    // literal expects ASCII.
    EXPECT_EQ (ui->stereoButton.getButtonText(), String (CharPointer_UTF8 ("Left \xe2\x80\xa2 Right")));
    EXPECT_TRUE (ui->getKnob (CP::stereoLinkIndex)->isShowing()) << "stereo link while left/right";
    EXPECT_FALSE (ui->midByMidButton.isVisible());
    EXPECT_TRUE (ui->eqGraph.isShowing());
    EXPECT_TRUE (ui->eqSwitch.isShowing());
    EXPECT_FALSE (ui->getKnob (CP::thresholdIndex)->isShowing());
    EXPECT_FALSE (ui->autoReleaseButton.isVisible());

    // Switching to mid/side swaps one set of controls for another: the link knob goes and the four
    // routing buttons appear.
    click (ui->stereoButton);
    EXPECT_TRUE (compressor.useMidSideMode.load());
    EXPECT_EQ (ui->stereoButton.getButtonText(), String (CharPointer_UTF8 ("Mid \xe2\x80\xa2 Side")));
    EXPECT_FALSE (ui->getKnob (CP::stereoLinkIndex)->isVisible());
    for (auto* b : { &ui->midByMidButton, &ui->midBySideButton, &ui->sideByMidButton, &ui->sideBySideButton })
        EXPECT_TRUE (b->isShowing());

    // Rows are the channel compressed, buttons the detector whose gain it takes.
    EXPECT_EQ (ui->midByMidButton.getTooltip(), "Use Mid to compress Mid");
    EXPECT_EQ (ui->midBySideButton.getTooltip(), "Use Side to compress Mid");
    EXPECT_EQ (ui->sideByMidButton.getTooltip(), "Use Mid to compress Side");
    EXPECT_EQ (ui->sideBySideButton.getTooltip(), "Use Side to compress Side");
    EXPECT_EQ (ui->sideByMidButton.getY(), ui->midByMidButton.getY() + 15);

    struct Step
    {
        TextButton* button;
        // Expected choice after the click: 0 takes the gain from Mid, 1 from Side, and 2 is off,
        // with neither button of the row lit.
        int mid, side;
    };
    EXPECT_TRUE (ui->midByMidButton.getToggleState());
    // The steps build on each other, so their order matters. The side row begins at 2 and has to
    // stay there while the mid row goes 0, 2, 1, 0; then the side row goes 1, 0, 2 while mid stays
    // at 0.
    const Step steps[] = { { &ui->midByMidButton, 2, 2 },   // the lit button turns its row off
                           { &ui->midBySideButton, 1, 2 },  // the other one takes the choice
                           { &ui->midByMidButton, 0, 2 },
                           { &ui->sideBySideButton, 0, 1 },
                           { &ui->sideByMidButton, 0, 0 },
                           { &ui->sideByMidButton, 0, 2 } };
    for (const auto& s : steps)
    {
        click (*s.button);
        EXPECT_EQ (compressor.midCompBy.load(), s.mid);
        EXPECT_EQ (compressor.sideCompBy.load(), s.side);
        EXPECT_EQ (ui->midByMidButton.getToggleState(), s.mid == 0);
        EXPECT_EQ (ui->midBySideButton.getToggleState(), s.mid == 1);
        EXPECT_EQ (ui->sideByMidButton.getToggleState(), s.side == 0);
        EXPECT_EQ (ui->sideBySideButton.getToggleState(), s.side == 1);
    }

    // The second click returns to off, so the button is a toggle and not a one-way switch.
    click (ui->auditionButton);
    EXPECT_TRUE (compressor.audition.load());
    click (ui->auditionButton);
    EXPECT_FALSE (compressor.audition.load());
}

TEST_F (CompressorEditor, ReleaseGreysWhileAutoReleaseAndTheFaderWhileAutoMakeup)
{
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    EXPECT_TRUE (ui->getKnob (CP::releaseIndex)->isEnabled());
    EXPECT_TRUE (ui->outputMeter.getFader()->isEnabled());

    // Changed on the parameter, not through the editor, as automation would do it; the editor
    // learns of it through the queue.
    param (CP::autoReleaseIndex).setRealValue (1.0f);
    test::deliverPending();
    EXPECT_FALSE (ui->getKnob (CP::releaseIndex)->isEnabled());
    // Each switch greys its own control, so auto release must leave the output fader usable.
    EXPECT_TRUE (ui->outputMeter.getFader()->isEnabled());

    param (CP::autoMakeupIndex).setRealValue (1.0f);
    test::deliverPending();
    EXPECT_FALSE (ui->outputMeter.getFader()->isEnabled());

    param (CP::autoReleaseIndex).setRealValue (0.0f);
    param (CP::autoMakeupIndex).setRealValue (0.0f);
    test::deliverPending();
    EXPECT_TRUE (ui->getKnob (CP::releaseIndex)->isEnabled());
    EXPECT_TRUE (ui->outputMeter.getFader()->isEnabled());
}

TEST_F (CompressorEditor, PeakRmsAndTheSidechainBoxAreHeardByTheHost)
{
    compressor.setSettingsProperty ("viewRespOpts", true);
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    HostEar ear;
    compressor.addListener (&ear);
    auto& peak = param (CP::usePeakIndex);
    auto& sidechain = param (CP::sidechainIndex);
    peak.setRealValue (0.0f);
    test::deliverPending();
    // The set-up change above may already have been reported as 0. Left in the list, it would let
    // the later wait for RMS succeed without the click having been heard.
    ear.changes.clear();
    EXPECT_TRUE (ui->rmsButton.getToggleState());

    click (ui->peakButton);
    EXPECT_FLOAT_EQ (peak.getRealValue(), 1.0f);
    EXPECT_TRUE (ui->peakButton.getToggleState());
    EXPECT_FALSE (ui->rmsButton.getToggleState());
    // The parameter has its new value at once, but the host is told later, so the test pumps until
    // both the change and the end of the gesture have arrived. The start of the gesture can then
    // be checked without waiting.
    ASSERT_TRUE (test::pumpUntil ([&] { return ear.heard (peak.getParameterIndex(), 1.0f) && ear.ends.contains (peak.getParameterIndex()); }));
    EXPECT_TRUE (ear.begins.contains (peak.getParameterIndex()));

    click (ui->rmsButton);
    EXPECT_FLOAT_EQ (peak.getRealValue(), 0.0f);
    // A 0 in the list can come only from this click, because the list was cleared and the Peak
    // click reported 1.
    ASSERT_TRUE (test::pumpUntil ([&] { return ear.heard (peak.getParameterIndex(), 0.0f); }));

    // The side-chain box, in the input view.
    click (ui->inputButton);
    EXPECT_TRUE (ui->sidechainBox.isShowing());
    EXPECT_EQ (ui->sidechainBox.getItemText (0), "Main (1 & 2)");
    EXPECT_EQ (ui->sidechainBox.getItemText (1), "Sidechain (3 & 4)");
    // The synchronous notification runs the box's handler inside this call, so the parameter can
    // be read on the next line. The item index is also the parameter's value: 0 for Main, 1 for
    // Sidechain.
    ui->sidechainBox.setSelectedItemIndex (1, sendNotificationSync);
    EXPECT_FLOAT_EQ (sidechain.getRealValue(), 1.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return ear.heard (sidechain.getParameterIndex(), 1.0f); }));
    ui->sidechainBox.setSelectedItemIndex (0, sendNotificationSync);
    EXPECT_FLOAT_EQ (sidechain.getRealValue(), 0.0f);
    // The processor belongs to the fixture and outlives `ear`, so the listener has to be taken off
    // while it still exists.
    compressor.removeListener (&ear);

    // The next editor shows the parameter's choice.
    sidechain.setRealValue (1.0f);
    ui.reset();
    ui = open();
    EXPECT_EQ (ui->sidechainBox.getSelectedItemIndex(), 1);
}

TEST_F (CompressorEditor, AThresholdChangeRedrawsTheWholeHistory)
{
    auto ui = open();
    auto& history = ui->getHistoryGraph();
    // The editor is not put on a screen here, so the graph gets its size directly; without one it
    // would have no image to draw into.
    history.setSize (595, 520);
    // Uses up the redraw that a new graph starts with, so that a pending one afterwards can only
    // come from the threshold.
    history.updateHistoryImage();
    ASSERT_FALSE (history.isRedrawPending());
    param (CP::thresholdIndex).setRealValue (-40.0f);
    test::deliverPending();
    // The gain scale ends at 1.5 times the threshold, -60 dB for -40, so columns drawn earlier are
    // on the old scale and scrolling alone would leave them wrong.
    EXPECT_TRUE (history.isRedrawPending());
}

TEST_F (CompressorEditor, CompactBelowTheNaturalSizeAndStillBelowTheSmallest)
{
    auto ui = open();
    test::fxui::OnScreen screen (*ui, 715, 520);
    const auto threshold = ui->getKnob (CP::thresholdIndex)->getBounds();
    // The first two sizes miss the natural one by a single pixel, in width and then in height:
    // either is enough for the compact layout.
    for (auto size : { Point<int> (714, 520), Point<int> (715, 519), Point<int> (300, 200) })
    {
        screen.parent().setSize (size.x, size.y);
        EXPECT_TRUE (ui->isCompact()) << size.toString();
        auto& history = ui->getHistoryGraph();
        // The graph starts 17 px outside the left edge and is wider by the same amount, so its
        // right edge still meets the editor's: 300 wide gives 317.
        EXPECT_EQ (history.getBounds(), Rectangle<int> (-17, 0, size.x + 17, size.y));
        const int y0 = (int) history.levelToY (0.0f);
        // The curve fills everything from the 0 dB line down. At 300 x 200 the separator is at 66,
        // so the curve starts at 76 and is 124 high.
        EXPECT_EQ (ui->getCurveView().getBounds(), Rectangle<int> (0, y0, size.x, size.y - y0));
        EXPECT_TRUE (ui->getCurveView().isShowing());
        // Later children are painted over earlier ones, so the last index is the front.
        EXPECT_EQ (ui->getIndexOfChildComponent (&ui->getCurveView()), ui->getNumChildComponents() - 1) << "in front";
        EXPECT_EQ (ui->getKnob (CP::thresholdIndex)->getBounds(), threshold) << "nothing else moves";
        // The knobs keep their old places, so something must cover them. At 300 x 200 the knob's
        // centre (219, 470) lies outside the editor, which is why null is accepted too.
        auto* hit = ui->getComponentAt (threshold.getCentre());
        EXPECT_TRUE (hit == nullptr || hit == &history || hit == &ui->getCurveView()) << "the two views cover the rest";
    }

    screen.parent().setSize (300, 200);
    const auto curve = ui->getCurveView().getBounds();
    screen.parent().setSize (149, 99);
    // Under the minimum the layout is left as it was, so both views keep the rectangles from 300 x
    // 200 even though the editor itself is now smaller.
    EXPECT_EQ (ui->getCurveView().getBounds(), curve) << "nothing moves below 150 x 100";
    EXPECT_EQ (ui->getHistoryGraph().getBounds(), Rectangle<int> (-17, 0, 317, 200));

    // The editor's own background only from 300 x 300.
    auto ownPaint = [&] (int w, int h) {
        // Calls paint() directly on a fresh image, which leaves out the children, so any pixel
        // found was drawn by the editor itself.
        screen.parent().setSize (w, h);
        return render (w, h, [&] (Graphics& g) { ui->paint (g); });
    };
    // One side under 300 is enough to leave the background out, even when the other is well above
    // it.
    EXPECT_TRUE (isBlank (ownPaint (299, 400)));
    EXPECT_TRUE (isBlank (ownPaint (400, 299)));
    EXPECT_FALSE (isBlank (ownPaint (300, 300)));

    screen.parent().setSize (715, 520);
    EXPECT_FALSE (ui->isCompact());
    EXPECT_EQ (ui->getHistoryGraph().getBounds(), Rectangle<int> (59, 0, 595, 520));
    // The compact layout showed the curve although the response view was closed; back at the
    // natural size the stored choice applies again.
    EXPECT_FALSE (ui->getCurveView().isVisible());
}

TEST_F (CompressorEditor, ArtefactsOfTheThreeViewsInBothThemes)
{
    struct View
    {
        const char* name;
        bool response, input;
        int w, h;
    };
    // 420 x 300 is below the natural size and so compact, yet just large enough for the editor to
    // paint its own background.
    for (auto v : { View { "history", false, false, 715, 520 }, View { "response", true, false, 715, 520 },
                    View { "input", false, true, 715, 520 }, View { "compact", true, false, 420, 300 } })
    {
        compressor.setSettingsProperty ("viewRespOpts", v.response);
        compressor.setSettingsProperty ("viewInOpts", v.input);
        const auto images = test::modui::artefactsInBothThemes (String ("compressor-") + v.name, v.w, v.h, [&] {
            // The noise runs once the editor is open and before the picture is taken, so the
            // graphs and meters have levels to show.
            auto ui = open();
            runNoise();
            // The helper takes a plain Component, so ownership moves from the typed pointer into a
            // new one.
            return std::unique_ptr<Component> (ui.release());
        });
        EXPECT_FALSE (isBlank (images[0])) << v.name;
        EXPECT_GT (countDifferences (images[0], images[1], 8), 0) << v.name;
    }
}

} // namespace compressor_ui_test
