/*
 * Tests SeqAutoEditor, which draws and edits the cells of a SeqAutomator through a graph, eight
 * knobs and a clear button. Mouse presses on the graph write cells, and the tests read these back
 * from the modulator. Painting goes the other way: the graph notes the marker and bar count it
 * last drew, so a snapshot has to come before either is read. Tests that depend on the live
 * pointer or real clicks put the editor on the desktop, while the layout and drawing tests send
 * events straight to an unshown one.
 */
#include "ModEditorKit.h"
#include "modulation/SeqAutomator.h"
#include "ui/modulation/SeqAutoEditor.h"

namespace seq_auto_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // hold owns the modulator and seq is a plain pointer into it, so hold has to be declared
    // first. Editors are locals of the tests and end before both.
    class SeqEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            seq->getSyncParam().applyValue (1.0f, false);
            seq->getSkewParam().setRealValue (-50.0f); // steps read as flat
        }

        float stepValue (int step)
        {
            // Reads the first cell of a step, taking the sequence as 16 steps long. Multiplying
            // before dividing keeps the index exact.
            return seq->getCells()[(size_t) (step * SeqAutomator::numCells / 16)];
        }

        test::modui::ScopedTransport transport;
        SeqAutomator::Ptr hold { new SeqAutomator() };
        SeqAutomator* seq = static_cast<SeqAutomator*> (hold.get());
    };
}

TEST_F (SeqEditor, KnobsAndTheClearButtonSitInOneRowUnderTheGraph)
{
    SeqAutoEditor editor (seq);
    editor.setSize (348, 174);
    // The graph takes the height less 28: 174 - 28 = 146. The controls start 4 px below it and end
    // 4 px above the bottom.
    EXPECT_EQ (editor.getGraph().getBounds(), Rectangle<int> (0, 0, 348, 146));
    // Construction order: Steps, Shape, Amt, Dest, Len, Skew, Sync, Range.
    const int xs[] = { 22, 130, 92, 70, 0, 152, 192, 214 };
    const char* names[] = { "Steps", "Shape", "Amt", "Dest", "Len", "Skew", "Sync", "Range" };
    for (int i = 0; i < 8; ++i)
    {
        // The index follows construction, not position: Len, at x 0, is knob 4. Later tests pick
        // knobs by this index.
        EXPECT_EQ (editor.getKnob (i).getBounds(), Rectangle<int> (xs[i], 150, 20, 20)) << names[i];
        EXPECT_EQ (editor.getKnob (i).getMidiParam()->getParamName(), names[i]);
    }
    EXPECT_EQ (editor.getClearButton().getBounds(), Rectangle<int> (328, 150, 20, 20));
    EXPECT_EQ (editor.getClearButton().getButtonText(), "X");
}

TEST_F (SeqEditor, PressesSetTheStepUnderTheMouseAndFastDragsFillTheSkippedSteps)
{
    SeqAutoEditor editor (seq);
    // At 320 px each of the 16 steps is 20 wide, so xOf gives a step's middle, such as 70 for step
    // 3.
    editor.setSize (320, 174);
    auto& graph = editor.getGraph();
    const auto h = graph.getHeight();
    const auto xOf = [] (int step) { return step * 20 + 10; };

    struct Case { int y; float value; };
    // The value falls from 1 at the top to -1 at the bottom, with 0 half way. Positions 40 px
    // outside the graph are held to the nearest end.
    for (const auto& c : { Case { h, -1.0f }, Case { 0, 1.0f }, Case { h / 2, 0.0f }, Case { -40, 1.0f }, Case { h + 40, -1.0f } })
    {
        sendMouseDown (graph, { xOf (3), c.y });
        sendMouseUp (graph, { xOf (3), c.y });
        EXPECT_NEAR (stepValue (3), c.value, 0.01f) << "press at y " << c.y;
    }

    // One fast drag from step 1 to step 6 at the top: the steps between follow.
    seq->fillSteps (0.0f);
    sendMouseDown (graph, { xOf (1), h });
    // A single drag event jumps five steps, so steps 2 to 5 never see the mouse themselves. They
    // must climb from one to the next and stay below the top.
    sendMouseDrag (graph, { xOf (6), 0 });
    sendMouseUp (graph, { xOf (6), 0 });
    EXPECT_NEAR (stepValue (1), -1.0f, 1.0e-3f);
    EXPECT_NEAR (stepValue (6), 1.0f, 1.0e-3f);
    for (int s = 2; s < 6; ++s)
    {
        EXPECT_GT (stepValue (s), stepValue (s - 1)) << s;
        EXPECT_LT (stepValue (s), 1.0f) << s;
    }
    // Releasing the button ends the stroke. Were it still open, the press on step 10 would be
    // joined to step 6.
    EXPECT_FALSE (seq->isDrawInterpolating());

    // A new press starts a new stroke: nothing between step 6 and step 10 moves.
    sendMouseDown (graph, { xOf (10), h });
    sendMouseUp (graph, { xOf (10), h });
    // An exact comparison, since these steps should still hold the 0 they were filled with.
    for (int s = 7; s < 10; ++s)
        EXPECT_EQ (stepValue (s), 0.0f) << s;
    EXPECT_NEAR (stepValue (10), -1.0f, 1.0e-3f);
}

TEST_F (SeqEditor, TheMarkerAndStepBarsShowOnlyWhileTheModulatorIsEnabled)
{
    for (int s = 0; s < 16; ++s)
        seq->setCell (s * 8, s % 2 == 0 ? 0.5f : -0.5f);
    // The cells are written first and the curve is rebuilt from them once.
    seq->rebuildCurve();
    transport.set (2.0); // half way through the bar
    AudioBuffer<float> block (2, 64);
    MidiBuffer midi;
    // One block lets the modulator take in the transport position that the marker shows.
    seq->process (block, midi);

    SeqAutoEditor editor (seq);
    test::modui::show (editor, 348, 174);
    auto& graph = editor.getGraph();
    const auto w = (float) graph.getWidth(), h = (float) graph.getHeight();

    snapshot (graph);
    const auto v = seq->getValueAt (0.5f);
    // With a width of 348 the marker's left edge is 340 * 0.5 + 2 = 172. It is 4 wide, so its
    // centre is 174, the middle of the graph.
    EXPECT_NEAR (graph.lastMarker.getX(), (w - 8.0f) * 0.5f + 2.0f, 1.0e-3f);
    // At a height of 146 a value of 1 gives y 6 and -1 gives y 136.
    EXPECT_NEAR (graph.lastMarker.getY(), (0.5f - 0.5f * v) * (h - 16.0f) + 6.0f, 1.0e-3f);
    EXPECT_EQ (graph.lastMarker.getWidth(), 4.0f);
    EXPECT_EQ (graph.lastBarCount, 0) << "no bars without the mouse";

    // The pointer stays here for the rest of the test, so bars missing later are due to the
    // modulator's state and not to the mouse.
    ASSERT_TRUE (test::modui::hover (graph, { 30, 40 }));
    const auto hovered = snapshot (graph);
    EXPECT_EQ (graph.lastBarCount, 16);
    writeArtefact (hovered, "sequence-editor-hover");

    // Disabled, and typeless: the curve only.
    for (auto change : { 0, 1 })
    {
        // The first pass disables a typed modulator, the second enables one without a type. Either
        // condition alone must hide the marker and bars.
        seq->enabled = change != 0;
        seq->type = change != 0 ? 0 : 4;
        const auto plain = snapshot (graph);
        EXPECT_TRUE (graph.lastMarker.isEmpty());
        EXPECT_EQ (graph.lastBarCount, 0);
        EXPECT_GT (countDifferences (plain, hovered, 6), 200) << "no bars, glow or frame";
    }
    seq->enabled = true;
    seq->type = 4;
}

TEST_F (SeqEditor, MarkerColoursTellRecordingAndDrawingApart)
{
    using Graph = SeqAutoEditor::AutomationGraph;
    // With the first flag off the second changes nothing. With it on, the colour turns redder and
    // more opaque, from alpha 0xa8 to 0xbf.
    EXPECT_EQ (Graph::markerColour (false, false), Colour (0x8cffa500));
    EXPECT_EQ (Graph::markerColour (false, true), Colour (0x8cffa500));
    EXPECT_EQ (Graph::markerColour (true, false), Colour (0xa8ff4500));
    EXPECT_EQ (Graph::markerColour (true, true), Colour (0xbfff0000));
}

TEST_F (SeqEditor, XZeroesTheStepsAndAnyPressKeepsARecordedSequence)
{
    MidiParam target ("Cutoff", NormalisableRange<float> (0.0f, 1.0f));
    SeqAutoEditor editor (seq);
    test::modui::show (editor, 348, 174);
    seq->getStepsParam().setRealValue (12.0f);
    // Values other than 0, so that the clearing can be seen.
    seq->fillSteps (0.6f);

    seq->recordParameter (&target, 0.5f);
    ASSERT_TRUE (seq->hasRecordChange());
    ASSERT_TRUE (clickOnScreen (editor.getClearButton(), { 10, 10 }));
    EXPECT_FALSE (seq->hasRecordChange());
    // The press ends the record change at once, but the zeroing may come later, so one cell is
    // awaited before the full check.
    ASSERT_TRUE (pumpUntil ([&] { return seq->getCells()[5] == 0.0f; }));
    for (auto c : seq->getCells())
        EXPECT_EQ (c, 0.0f);
    EXPECT_FLOAT_EQ (seq->getStepsParam().getRealValue(), 12.0f) << "knobs keep their values";

    seq->recordParameter (&target, 0.5f);
    ASSERT_TRUE (seq->hasRecordChange());
    auto& knob = editor.getKnob (5); // "Skew"
    // Press and release at one point: the touch itself counts, without the knob being turned.
    ASSERT_TRUE (sendPeerMouse (knob, { 10, 10 }, ModifierKeys::leftButtonModifier));
    sendPeerMouse (knob, { 10, 10 }, {});
    EXPECT_FALSE (seq->hasRecordChange()) << "a knob press counts as touching the sequence";
    // The recording was given the address of target, a local that ends before seq does.
    seq->stopRecording();
}

} // namespace seq_auto_editor_test
