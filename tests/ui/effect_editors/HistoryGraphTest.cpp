/*
 * Feeds an UmbrechtAP with made-up levels and gains and checks what a HistoryGraph draws from
 * them. Values go into the processor's three history queues, the graph takes them in when it
 * paints or when updateHistoryImage is called, and the tests then compare snapshots or read back
 * coordinates. The fixture starts the transport because the picture stands still while it is
 * stopped. Settings such as the separator and zoom live in the processor, so they pass from one
 * graph to the next within a test.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/HistoryGraph.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/UiTestKit.h"
#include <gtest/gtest.h>

namespace history_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LevelHistory : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up runs first; the play head is then set through shared. TearDown goes
            // the opposite way, so the playing state does not outlive the test.
            EditorTest::SetUp();
            setPlaying (true);
        }
        void TearDown() override
        {
            shared->playHead.setPosition ({});
            EditorTest::TearDown();
        }
        void setPlaying (bool playing)
        {
            // Just the playing flag is filled in; tempo and time stay unset in this position.
            AudioPlayHead::PositionInfo info;
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }
        // Adds n values to the three queues in step, so that a column has its input, output and
        // gain together. Levels are in decibels, so the output is a sum: push (200, -20, -6) gives
        // 200 columns with input -20, output -26 and gain -6.
        void push (int n, float level, float gain)
        {
            for (int i = 0; i < n; ++i)
            {
                processor.getQueue (UmbrechtAP::inputHistoryQueue).pushValue (level);
                processor.getQueue (UmbrechtAP::outputHistoryQueue).pushValue (level + gain);
                processor.getQueue (UmbrechtAP::gainQueue).pushValue (gain);
            }
        }

        // Belongs to the fixture, so it outlives the graphs in the test bodies, which hold a
        // pointer to it.
        UmbrechtAP processor;
    };

    // An opaque colour behind the graph. If the kept picture left a pixel partly transparent, this
    // colour would show in the window's snapshot and not in the graph's own.
    struct Backdrop : Component
    {
        void paint (Graphics& g) override { g.fillAll (Colour (0xff203040)); }
    };
}

TEST_F (LevelHistory, WithInfoOffNoScalesShowUntilAButtonIsHeld)
{
    // Stored before the graph is built, so that the graph comes up with info already off.
    processor.setSettingsProperty ("infoEnabled", false);
    HistoryGraph graph (&processor);
    test::fxui::OnScreen screen (graph, 500, 300);
    EXPECT_FALSE (graph.isInfoEnabled());
    push (200, -20.0f, -6.0f);
    // Nothing is pushed between this snapshot and the next, so the held button alone accounts for
    // the differences.
    const auto plain = screen.snapshot();
    const Rectangle<int> scaleStrip (0, 0, 22, 300);

    const Point<int> inside (300, 200);
    sendMouseDown (graph, inside);
    const auto held = screen.snapshot();
    EXPECT_GT (countDifferences (plain.getClippedImage (scaleStrip), held.getClippedImage (scaleStrip), 8), 100)
        << "the scale strip and labels appear";
    // The compared strip starts at the pointer's x of 300 and is 84 px wide.
    EXPECT_GT (countDifferences (plain.getClippedImage ({ 300, 0, 84, 300 }), held.getClippedImage ({ 300, 0, 84, 300 }), 8), 50)
        << "readout boxes beside the pointer";
    writeArtefact (held, "umbrecht-history-held");

    // The separator cannot be dragged while info is off.
    const float before = graph.getSeparator();
    sendMouseDown (graph, { 10, (int) graph.separatorY() });
    // Row 200 of 300 would put the separator at about 0.67, inside its range, so an unchanged
    // value means that the drag was ignored and not merely clamped.
    sendMouseDrag (graph, { 10, 200 });
    sendMouseUp (graph, { 10, 200 });
    EXPECT_FLOAT_EQ (graph.getSeparator(), before);
}

TEST_F (LevelHistory, PaintedColumnByColumnItLooksAsPaintedWhole)
{
    // Each paint moves the last picture and paints only the columns that arrived; a redraw
    // paints everything from the series again. Only the traces' joins may differ.
    HistoryGraph graph (&processor);
    test::fxui::OnScreen screen (graph, 500, 300);
    for (int i = 0; i < 30; ++i)
    {
        // The batch sizes run from 10 to 34, so there are enough new values for the picture to
        // move at each step. Levels vary from -40 to -6 dB and gains from 0 to -11 dB.
        push (10 + (i * 7) % 25, -40.0f + (float) ((i * 13) % 35), -(float) ((i * 5) % 12));
        // Taken for the painting it causes, which draws the new columns; the image itself is
        // dropped.
        screen.snapshot();
    }
    const auto stepped = screen.snapshot();
    graph.requestRedraw();
    const auto whole = screen.snapshot();
    // Up to 1% of the picture, 1500 of 150000 pixels, may differ by more than the tolerance of 24.
    EXPECT_LT (countDifferences (stepped, whole, 24), 500 * 300 / 100);
}

TEST_F (LevelHistory, TheKeptPictureLooksAsEveryLayerPaintedDirectlyAndIsRepaintedOnlyWhenItChanges)
{
    // Sizes and places in the window, then what changes the picture besides the history.
    for (auto bounds : { Rectangle<int> (0, 0, 500, 300), Rectangle<int> (7, 13, 637, 411), Rectangle<int> (31, 2, 333, 217) })
    {
        Backdrop window;
        // Leaves a margin of backdrop right of and below the graph: bounds of 637 x 411 at (7, 13)
        // give a window of 653 x 429.
        window.setBounds (60, 60, bounds.getRight() + 9, bounds.getBottom() + 5);
        // Declared after the window, so it is destroyed first, while its parent still exists.
        HistoryGraph graph (&processor);
        window.addAndMakeVisible (graph);
        graph.setBounds (bounds);
        window.addToDesktop (0);
        window.setVisible (true);
        // JUCE places text by the context's origin: the reference draws every layer with
        // the view at the origin, as the kept picture is drawn.
        const auto compare = [&] (const char* what) {
            // Draws the same state twice, first from the kept picture inside the window and then
            // layer by layer from the graph alone, and allows no differing pixel. It also uses up
            // the pending frame, so a check that hasNewFrame is true has to come before the call.
            graph.setFramesKept (true);
            const auto kept = snapshot (window).getClippedImage (bounds);
            graph.setFramesKept (false);
            const auto direct = snapshot (graph);
            EXPECT_EQ (countDifferences (kept, direct), 0) << what << " at " << bounds.toString();
            EXPECT_FALSE (graph.hasNewFrame()) << what << ": painted, nothing new";
        };
        push (200, -20.0f, -6.0f);
        compare ("history");
        push (30, -40.0f, 3.0f);
        EXPECT_TRUE (graph.hasNewFrame()) << "columns waiting";
        compare ("scrolled");
        // No listener is told of this change, so the graph has to notice the button's new state
        // when asked for a frame.
        graph.getInfoButton().setToggleState (false, dontSendNotification);
        EXPECT_TRUE (graph.hasNewFrame()) << "info off";
        compare ("info off");
        sendMouseDown (graph, { 150, 120 });
        compare ("button held: scales and readouts");
        sendMouseDrag (graph, { 90, 140 });
        EXPECT_TRUE (graph.hasNewFrame()) << "pointer moved while held";
        compare ("readouts of another column");
        sendMouseUp (graph, { 90, 140 });
        graph.getInfoButton().setToggleState (true, dontSendNotification);
        setPlaying (false);
        // With the transport stopped, a plain move is enough to bring up the readouts; while it
        // played, the button had to be held.
        graph.mouseMove (makeMouseEvent (graph, { 200, 100 }));
        compare ("stopped: readouts under the pointer");
        window.setTopLeftPosition (300, 200);
        compare ("the painter's light moved with the window");
        // The processor and its transport carry over to the next bounds, which again need columns
        // to arrive.
        setPlaying (true);
    }
}

TEST_F (LevelHistory, TheSeparatorStaysBetweenATenthAndSevenTenthsAndIsSaved)
{
    {
        // This graph ends with the inner scope, so the later one can learn the separator only from
        // the processor's settings.
        HistoryGraph graph (&processor);
        graph.setSize (500, 300);
        EXPECT_FLOAT_EQ (graph.getSeparator(), 0.15f);
        // The level section keeps 10 px free at both ends: 0 dB lies at 45 + 10 = 55 and -60 dB at
        // 300 - 10 = 290. Lower levels stay on that last row.
        EXPECT_FLOAT_EQ (graph.levelToY (0.0f), 0.15f * 300.0f + 10.0f);
        EXPECT_FLOAT_EQ (graph.levelToY (-60.0f), 290.0f);
        EXPECT_FLOAT_EQ (graph.levelToY (-100.0f), 290.0f);
        struct Case { int y; float expected; };
        // Row 299 would be 0.997 and is held at 0.7, row 0 is held at 0.1, and row 120 gives 120 /
        // 300 = 0.4. The order matters, since the last value is the one expected in the settings.
        for (auto c : { Case { 299, 0.7f }, Case { 0, 0.1f }, Case { 120, 0.4f } })
        {
            // The separator is grabbed where the previous case left it.
            sendMouseDown (graph, { 10, (int) graph.separatorY() });
            sendMouseDrag (graph, { 10, c.y });
            sendMouseUp (graph, { 10, c.y });
            EXPECT_NEAR (graph.getSeparator(), c.expected, 1e-5f) << c.y;
        }
    }
    // The fallback of 0 and the initial 0.15 both differ from 0.4, so neither can pass for a saved
    // value.
    EXPECT_NEAR ((float) processor.getSettingsProperty ("graph_separator_prop", 0.0f), 0.4f, 1e-5f);
    HistoryGraph next (&processor);
    EXPECT_NEAR (next.getSeparator(), 0.4f, 1e-5f);
}

TEST_F (LevelHistory, GainsAreDrawnLinearlyAndBeyondSixtyDecibelsAtTheSectionEdge)
{
    HistoryGraph graph (&processor);
    graph.setSize (500, 400); // separator at 60
    struct Case { float gain, y; };
    // 60 dB take 20 px on either side of the zero line at 24, so a pixel is 3 dB. Unclamped, 200
    // dB would land near -43, above the component; it is held at 4.
    const Case cases[] = { { 60.0f, 4.0f }, { 200.0f, 4.0f }, { 0.0f, 24.0f }, { -60.0f, 44.0f }, { -1000.0f, 44.0f } };
    for (auto c : cases)
        EXPECT_FLOAT_EQ (graph.dbToY (c.gain), c.y) << c.gain;
}

TEST_F (LevelHistory, TheZoomButtonMovesFiftyStepsPerPixelWithinItsLimits)
{
    HistoryGraph graph (&processor);
    graph.setSize (500, 300);
    auto& zoom = graph.getZoomButton();
    EXPECT_FLOAT_EQ (processor.getHistoryZoom(), 600.0f);
    struct Case { Point<int> to; float expected; };
    // Moving right adds and moving down subtracts: 2 px right is 600 + 100 = 700, 1 px down is 600
    // - 50 = 550. The two long drags would go far past the limits and stop at 2000 and 20.
    const Case cases[] = { { { 13, 11 }, 700.0f }, { { 11, 12 }, 550.0f }, { { 200, 11 }, 2000.0f }, { { -200, 11 }, 20.0f } };
    for (auto c : cases)
    {
        // Each case starts from 600 again, as the zoom is kept in the processor.
        processor.setHistoryZoom (600.0f);
        sendMouseDown (zoom, { 11, 11 });
        zoom.mouseDrag (makeDragEvent (zoom, { 11, 11 }, c.to));
        sendMouseUp (zoom, c.to);
        EXPECT_FLOAT_EQ (processor.getHistoryZoom(), c.expected);
    }
}

TEST_F (LevelHistory, FewerThanTenNewValuesLeaveTheImageAlone)
{
    HistoryGraph graph (&processor);
    graph.setSize (500, 300);
    push (100, -30.0f, -3.0f);
    graph.updateHistoryImage();
    EXPECT_FALSE (graph.isRedrawPending());
    // A JUCE Image shares its pixels when assigned, so a real copy is needed to keep the old
    // picture while the graph draws on.
    const auto before = graph.getHistoryImage().createCopy();

    // Much louder and with the gain's sign reversed, so that even one drawn column would show.
    push (9, -6.0f, 6.0f);
    graph.updateHistoryImage();
    EXPECT_EQ (countDifferences (before, graph.getHistoryImage()), 0);

    // Five values alone would be too few. The picture moves because the nine before them were kept
    // waiting and not dropped.
    push (5, -6.0f, 6.0f); // 14 waiting now
    graph.updateHistoryImage();
    EXPECT_GT (countDifferences (before, graph.getHistoryImage()), 10);

    // Stopped: nothing moves, however much arrives.
    setPlaying (false);
    const auto stopped = graph.getHistoryImage().createCopy();
    push (50, -50.0f, 0.0f);
    graph.updateHistoryImage();
    EXPECT_EQ (countDifferences (stopped, graph.getHistoryImage()), 0);
}

TEST_F (LevelHistory, TheGlowsHueMovesWithTheOutputLevel)
{
    HistoryGraph graph (&processor);
    graph.setSize (500, 300);
    const float quiet = graph.glowColour (-60.0f).getHue(), loud = graph.glowColour (0.0f).getHue();
    // Hue wraps round at 1, so 1 is added before the remainder is taken: from 0.95 to 0.05 still
    // counts as 0.1 forwards.
    EXPECT_NEAR (std::fmod (loud - quiet + 1.0f, 1.0f), 0.1f, 0.01f);
    EXPECT_EQ (graph.glowColour (-100.0f), graph.glowColour (-60.0f)) << "clamped below -60 dB";
    EXPECT_EQ (graph.glowColour (-30.0f).getAlpha(), 168);
}

} // namespace history_graph_test
