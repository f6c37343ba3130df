#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/CompHistGraph.h"
#include "effects/dynamics_eq/CompressorProcessor.h"

namespace comp_hist_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    using CP = CompressorProcessor;

    class HistoryGraph : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // Every test starts from the defaults of the view options.
            compressor.setSettingsProperty ("infoEnabled", true);
            compressor.setSettingsProperty ("graph_separator_prop", 0.33);
            transport.set (0.0, true);
            compressor.getParamAt (CP::thresholdIndex)->setRealValue (-30.0f);
        }

        void setThreshold (float dB) { compressor.getParamAt (CP::thresholdIndex)->setRealValue (dB); }
        float threshold() { return compressor.getParamAt (CP::thresholdIndex)->getRealValue(); }

        /** n values into each history queue, as the audio thread would push them. */
        void push (int n, float inDb, float outDb, float gainDb)
        {
            for (int i = 0; i < n; ++i)
            {
                compressor.getInputHistoryQueue().pushValue (inDb);
                compressor.getOutputHistoryQueue().pushValue (outDb);
                compressor.getGainQueue().pushValue (gainDb);
            }
        }

        /** The graph's own image has something drawn at (x, y). */
        static bool drawnAt (const CompHistGraph& g, int x, int y) { return g.getHistoryImage().getPixelAt (x, y).getAlpha() > 0; }

        test::ScopedTransport transport;
        CP compressor;
    };
}

TEST_F (HistoryGraph, LevelAndGainSectionsFollowTheSeparatorAndTheThreshold)
{
    CompHistGraph graph (&compressor);
    graph.setSize (600, 400);
    const float B = 400 * 0.33f, t = B + 10.0f;
    EXPECT_FLOAT_EQ (graph.separatorY(), B);
    EXPECT_FLOAT_EQ (graph.levelToY (0.0f), t);
    EXPECT_FLOAT_EQ (graph.levelToY (-60.0f), 396.0f);
    EXPECT_FLOAT_EQ (graph.levelToY (-90.0f), 396.0f);
    EXPECT_FLOAT_EQ (graph.levelToY (6.0f), t);
    EXPECT_NEAR (graph.levelToY (-30.0f), t + (396.0f - t) * std::pow (0.5f, 2.0f / 3.0f), 1.0e-3f);
    EXPECT_FLOAT_EQ (graph.thresholdY(), graph.levelToY (-30.0f));
    for (float dB : { 0.0f, -3.0f, -12.0f, -30.0f, -59.0f })
        EXPECT_NEAR (graph.yToLevel (graph.levelToY (dB)), dB, 0.6f) << "whole rows: " << dB;
    EXPECT_FLOAT_EQ (graph.yToLevel (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (graph.yToLevel (1000.0f), -60.0f);

    // The gain section ends at min (1.5 T, -3) dB, 16 px above the separator.
    struct Span
    {
        float T, floorDb;
    };
    for (auto s : { Span { -1.0f, -3.0f }, Span { 0.0f, -3.0f }, Span { -20.0f, -30.0f }, Span { -60.0f, -90.0f } })
    {
        setThreshold (s.T);
        EXPECT_FLOAT_EQ (graph.gainToY (0.0f), 4.0f) << s.T;
        EXPECT_FLOAT_EQ (graph.gainToY (6.0f), 4.0f) << "boosts stay at the top";
        EXPECT_NEAR (graph.gainToY (s.floorDb), B - 16.0f, 1.0e-3f) << s.T;
        EXPECT_NEAR (graph.gainToY (s.floorDb - 20.0f), B - 16.0f, 1.0e-3f) << s.T;
        EXPECT_LT (graph.gainToY (s.floorDb / 2.0f), B - 16.0f);
    }

    // Grid and labels: to 60 and 48 at -60 dB, down to 6 (labels 3) near 0 dB.
    struct Scale
    {
        float T;
        Array<int> grid, labels;
    };
    const Scale scales[] = {
        { -1.0f, { 0, 1, 3, 6 }, { 1, 3 } },
        { -30.0f, { 0, 1, 3, 6, 9, 12, 18, 24, 36 }, { 1, 3, 6, 12, 24 } },
        { -60.0f, { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 }, { 1, 3, 6, 12, 24, 48 } },
    };
    for (const auto& s : scales)
    {
        EXPECT_EQ (CompHistGraph::gainScaleValues (s.T, false), s.grid) << s.T;
        EXPECT_EQ (CompHistGraph::gainScaleValues (s.T, true), s.labels) << s.T;
    }
}

TEST_F (HistoryGraph, NewValuesEnterAtTheRightAndScrollLeftOnlyWhileRunning)
{
    CompHistGraph graph (&compressor);
    graph.setSize (600, 400);
    ASSERT_TRUE (graph.isRedrawPending());
    graph.updateHistoryImage(); // the first full redraw
    EXPECT_FALSE (graph.isRedrawPending());
    const int W = 600;
    const int loudY = (int) graph.levelToY (-6.0f);

    // Three or fewer values leave the image alone.
    auto before = graph.getHistoryImage().createCopy();
    push (3, -6.0f, -12.0f, -6.0f);
    graph.updateHistoryImage();
    EXPECT_EQ (countDifferences (before, graph.getHistoryImage()), 0);

    // A fourth: all four enter at the right edge.
    push (1, -6.0f, -12.0f, -6.0f);
    graph.updateHistoryImage();
    EXPECT_EQ (compressor.getInputHistoryQueue().getNumReady(), 0);
    EXPECT_TRUE (drawnAt (graph, W - 2, loudY + 6)) << "under the input line";
    EXPECT_FALSE (drawnAt (graph, W - 2, loudY - 8)) << "above it";
    EXPECT_FALSE (drawnAt (graph, W - 12, loudY + 6)) << "older columns hold the floor";

    // Twenty quiet values push the loud block twenty columns to the left.
    push (20, -60.0f, -60.0f, 0.0f);
    graph.updateHistoryImage();
    EXPECT_TRUE (drawnAt (graph, W - 22, loudY + 6));
    EXPECT_FALSE (drawnAt (graph, W - 2, loudY + 6));

    // Stopped: nothing moves and the values wait in the queues.
    transport.set (0.0, false);
    EXPECT_TRUE (graph.isFrozen());
    before = graph.getHistoryImage().createCopy();
    push (10, -6.0f, -6.0f, -6.0f);
    graph.updateHistoryImage();
    EXPECT_EQ (countDifferences (before, graph.getHistoryImage()), 0);
    EXPECT_EQ (compressor.getInputHistoryQueue().getNumReady(), 10);

    // Held: frozen too, even with the transport running.
    transport.set (0.0, true);
    sendMouseDown (graph, { 300, 60 });
    EXPECT_TRUE (graph.isFrozen());
    graph.updateHistoryImage();
    EXPECT_EQ (countDifferences (before, graph.getHistoryImage()), 0);
    sendMouseUp (graph, { 300, 60 });
    graph.updateHistoryImage();
    EXPECT_TRUE (drawnAt (graph, W - 2, loudY + 6));

    // A redraw request repaints every column from the series, the newest at the right.
    graph.requestRedraw();
    graph.updateHistoryImage();
    EXPECT_TRUE (drawnAt (graph, W - 2, loudY + 6));
    EXPECT_TRUE (drawnAt (graph, W - 32, loudY + 6));
    EXPECT_FALSE (drawnAt (graph, W - 20, loudY + 6));
}

// A standing history asks for no frames until something it shows changes; a running one
// asks whenever columns arrive.
TEST_F (HistoryGraph, AStandingHistoryAsksForAFrameOnlyWhenWhatItShowsChanged)
{
    auto graph = std::make_unique<CompHistGraph> (&compressor);
    test::fxui::OnScreen screen (*graph, 600, 400);
    push (10, -12.0f, -18.0f, -6.0f);
    EXPECT_TRUE (graph->hasNewFrame()) << "columns wait while the transport runs";
    screen.snapshot();
    EXPECT_FALSE (graph->hasNewFrame()) << "nothing new";

    transport.set (0.0, false);
    EXPECT_TRUE (graph->hasNewFrame()) << "a stopped transport shows the readouts";
    screen.snapshot();
    push (10, -6.0f, -6.0f, -6.0f);
    EXPECT_FALSE (graph->hasNewFrame()) << "a standing history ignores new columns";

    const std::pair<const char*, std::function<void()>> changes[] = {
        { "threshold", [this] { setThreshold (-12.0f); } },
        { "mode", [this] { compressor.setMode (1); } },
        { "info", [&] { graph->getInfoButton().setToggleState (false, dontSendNotification); } },
        { "redraw", [&] { graph->requestRedraw(); } },
    };
    for (const auto& [name, change] : changes)
    {
        change();
        EXPECT_TRUE (graph->hasNewFrame()) << name;
        screen.snapshot();
        EXPECT_FALSE (graph->hasNewFrame()) << name << ": painted once";
    }
}

TEST_F (HistoryGraph, ScalesShowWithInfoOnOrWhileAButtonIsHeld)
{
    compressor.setSettingsProperty ("infoEnabled", false);
    auto graph = std::make_unique<CompHistGraph> (&compressor);
    test::fxui::OnScreen screen (*graph, 600, 400);
    EXPECT_FALSE (graph->isInfoEnabled());
    push (600, -12.0f, -18.0f, -6.0f);
    const Rectangle<int> strip (1, 150, 20, 240), readout (303, 150, 80, 240), value (0, (int) graph->thresholdY(), 20, 20);

    const auto plain = screen.snapshot();
    // Held away from the threshold: scales, readouts and the threshold value.
    const Point<int> at (300, 120);
    sendMouseDown (*graph, at);
    const auto held = screen.snapshot();
    writeArtefact (held, "comp-history-held");
    EXPECT_GT (countDifferences (plain.getClippedImage (strip), held.getClippedImage (strip), 8), 200);
    EXPECT_GT (countDifferences (plain.getClippedImage (readout), held.getClippedImage (readout), 8), 200);
    EXPECT_GT (countDifferences (plain.getClippedImage (value), held.getClippedImage (value), 8), 10);
    sendMouseUp (*graph, at);
    EXPECT_EQ (countDifferences (plain, screen.snapshot(), 8), 0) << "off again on release";

    // Info on: the scales without a press, but no readouts or threshold value while the
    // transport runs and nothing is held.
    graph->getInfoButton().triggerClick();
    test::deliverPending();
    EXPECT_TRUE (graph->isInfoEnabled());
    const auto info = screen.snapshot();
    EXPECT_GT (countDifferences (plain.getClippedImage (strip), info.getClippedImage (strip), 8), 200);
    EXPECT_GT (countDifferences (info.getClippedImage (readout), held.getClippedImage (readout), 8), 200);
    EXPECT_GT (countDifferences (info.getClippedImage (value), held.getClippedImage (value), 8), 10);

    // The toggle is kept for the next view.
    graph.reset();
    EXPECT_TRUE ((bool) compressor.getSettingsProperty ("infoEnabled", false));
}

TEST_F (HistoryGraph, TheThresholdDragsAlwaysAndTheSeparatorOnlyWithInfo)
{
    auto graph = std::make_unique<CompHistGraph> (&compressor);
    graph->setSize (600, 400);

    // A drag on the threshold line sets the level under the pointer.
    const int ty = (int) graph->thresholdY();
    sendMouseDown (*graph, { 300, ty + 3 });
    const int y = (int) graph->levelToY (-12.0f);
    sendMouseDrag (*graph, { 300, y });
    EXPECT_NEAR (threshold(), graph->yToLevel ((float) y), 0.05f);
    EXPECT_NEAR (threshold(), -12.0f, 0.6f);
    sendMouseUp (*graph, { 300, y });

    // At 0 dB the threshold lies 10 px under the separator: a press on both drags the threshold.
    setThreshold (0.0f);
    const int B = (int) graph->separatorY();
    sendMouseDown (*graph, { 10, B + 5 });
    sendMouseDrag (*graph, { 10, B + 60 });
    sendMouseUp (*graph, { 10, B + 60 });
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.33f);
    EXPECT_LT (threshold(), -3.0f);

    // Away from the threshold the separator follows, kept in 0.1 .. 0.7.
    setThreshold (-60.0f);
    struct Drag
    {
        int toY;
        float separator;
    };
    for (auto d : { Drag { 200, 0.5f }, Drag { 390, 0.7f }, Drag { 2, 0.1f } })
    {
        const int from = (int) graph->separatorY();
        sendMouseDown (*graph, { 10, from });
        sendMouseDrag (*graph, { 10, d.toY });
        sendMouseUp (*graph, { 10, d.toY });
        EXPECT_FLOAT_EQ (graph->getSeparator(), d.separator) << d.toY;
        EXPECT_TRUE (graph->isRedrawPending());
    }
    EXPECT_FLOAT_EQ (threshold(), -60.0f) << "separator drags leave the threshold";

    // Without the info toggle the separator stays.
    graph->getInfoButton().setToggleState (false, dontSendNotification);
    sendMouseDown (*graph, { 10, (int) graph->separatorY() });
    sendMouseDrag (*graph, { 10, 200 });
    sendMouseUp (*graph, { 10, 200 });
    EXPECT_FLOAT_EQ (graph->getSeparator(), 0.1f);

    // The separator is kept for the next view.
    graph.reset();
    EXPECT_NEAR ((double) compressor.getSettingsProperty ("graph_separator_prop", 0.0), 0.1, 1.0e-6);
    CompHistGraph next (&compressor);
    EXPECT_FLOAT_EQ (next.getSeparator(), 0.1f);
}

TEST_F (HistoryGraph, TheZoomButtonDragsTheHistoryZoomWithinItsLimits)
{
    CompHistGraph graph (&compressor);
    graph.setSize (600, 400);
    auto& zoom = graph.getZoomButton();
    EXPECT_EQ (zoom.getBounds(), Rectangle<int> (575, 3, 22, 22));
    EXPECT_EQ (graph.getInfoButton().getBounds(), Rectangle<int> (550, 4, 22, 22));
    const auto smallIcon = zoom.getIconArea();

    struct Drag
    {
        Point<int> to;
        float zoom;
    };
    const Point<int> from (11, 11);
    sendMouseDown (zoom, from);
    for (auto d : { Drag { { 16, 11 }, 1100.0f }, Drag { { 11, 9 }, 500.0f }, Drag { { 40, 11 }, 2000.0f },
                    Drag { { 11, 12 }, 20.0f }, Drag { { 12, 12 }, 100.0f } })
    {
        zoom.mouseDrag (makeDragEvent (zoom, from, d.to));
        EXPECT_FLOAT_EQ (compressor.getHistoryZoom(), d.zoom) << d.to.toString();
    }
    sendMouseUp (zoom, { 12, 12 });
    EXPECT_EQ (zoom.getIconArea(), smallIcon);

    // The next drag starts from the zoom it finds; the icon grows with it.
    compressor.setHistoryZoom (1500.0f);
    sendMouseDown (zoom, from);
    zoom.mouseDrag (makeDragEvent (zoom, from, { 20, 11 }));
    EXPECT_FLOAT_EQ (compressor.getHistoryZoom(), 2000.0f);
    EXPECT_GT (zoom.getIconArea().getWidth(), smallIcon.getWidth() + 4.0f);
    EXPECT_NEAR (zoom.getIconArea().getCentreX(), smallIcon.getCentreX(), 1.0e-4f);
    EXPECT_NEAR (zoom.getIconArea().getCentreY(), smallIcon.getCentreY(), 1.0e-4f);
}

TEST_F (HistoryGraph, ArtefactsInBothThemes)
{
    const auto images = test::modui::artefactsInBothThemes ("comp-history", 600, 400, [&] {
        // A burst that the compressor pulls down, entering from the right.
        for (int i = 0; i < 600; ++i)
        {
            const float in = i % 200 < 80 ? -6.0f - 0.02f * (float) (i % 200) : -40.0f + 10.0f * std::sin ((float) i * 0.1f);
            push (1, in, in < -20.0f ? in : -18.0f, in < -20.0f ? 0.0f : in + 18.0f * 0.5f - 9.0f);
        }
        return std::make_unique<CompHistGraph> (&compressor);
    });
    EXPECT_FALSE (isBlank (images[0]));
    EXPECT_GT (countDifferences (images[0], images[1], 8), 0);
}

} // namespace comp_hist_graph_test
