/*
 * Tests the envelope graph by reading back what it recorded while drawing: the path, the segment
 * widths, the hover area and the marker. Each test changes the envelope or sends mouse events,
 * takes a snapshot where it needs fresh drawing, and compares the result with geometry worked out
 * from the stage times. The fixture's times of 100, 200 and 300 ms at 48 kHz underlie the expected
 * positions. Screen y grows downwards, so a higher level has a smaller y.
 */
#include "ModEditorKit.h"
#include "modulation/ADSR_Generator.h"
#include "core/MidiParam.h"
#include "ui/modulation/ADSR_GenGraph.h"

namespace adsr_gen_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A drag event at pos for a press at down. */
    MouseEvent dragEvent (Component& c, Point<int> pos, Point<int> down)
    {
        const auto now = Time::getCurrentTime();
        // The press position travels with the event, so a handler can work out the distance
        // dragged. Press and event share one time, and the final true marks the mouse as having
        // moved since the press.
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), pos.toFloat(), ModifierKeys::leftButtonModifier,
                           MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation, MouseInputSource::defaultRotation,
                           MouseInputSource::defaultTiltX, MouseInputSource::defaultTiltY, &c, &c, now, down.toFloat(), now, 1, true);
    }

    class EnvelopeGraph : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            envelope.setSampleRate (48000);
            envelope.setAttackTime (100.0f);
            envelope.setDecayTime (200.0f);
            envelope.setReleaseTime (300.0f);
        }

        /** The drawn points of the attack segment, with its chord's end points. */
        std::vector<Point<float>> attackPoints (ADSR_GenGraph& g, Point<float>& start, Point<float>& top)
        {
            snapshot (g);
            const auto& path = g.lastPath;
            start = path.getPointAlongPath (0.0f);
            // The attack rises from the start to the path's highest point.
            std::vector<Point<float>> pts;
            // Sampling every quarter pixel of path length finds the peak without knowing how the
            // path was built.
            for (float d = 0.25f; d < path.getLength(); d += 0.25f)
                pts.push_back (path.getPointAlongPath (d));
            // The smallest y is the highest point, and the first one wins a tie, so a level
            // stretch after the peak is not counted as attack. An empty path leaves top equal to
            // start.
            const auto highest = std::min_element (pts.begin(), pts.end(), [] (auto p, auto q) { return p.y < q.y; });
            top = highest != pts.end() ? *highest : start;
            // The peak itself is left out of the returned points; callers get it through top.
            std::vector<Point<float>> attack (pts.begin(), highest);
            return attack;
        }

        ADSR_Generator envelope;
    };
}

TEST_F (EnvelopeGraph, SegmentWidthsFollowTheStageTimesAndTheSustainSwitch)
{
    struct Case { float a, d, r; bool sustain; ADSR_GenGraph::Widths w; };
    // In the first row sustain, which has no time, takes 0.2 and the three times share the other
    // 0.8 as 1:2:1. Without sustain the decay drops out too: 100 / (100 + 300) = 0.25. All zero
    // times must give zero widths, not the result of 0 / 0.
    const Case cases[] = { { 100, 200, 100, true, { 0.2f, 0.4f, 0.2f, 0.2f } },
                           { 100, 200, 300, false, { 0.25f, 0.0f, 0.0f, 0.75f } },
                           { 0, 0, 0, true, { 0, 0, 0, 0 } } };
    for (const auto& c : cases)
    {
        const auto w = ADSR_GenGraph::computeWidths (c.a, c.d, c.r, c.sustain);
        EXPECT_NEAR (w.attack, c.w.attack, 1.0e-6f);
        EXPECT_NEAR (w.decay, c.w.decay, 1.0e-6f);
        EXPECT_NEAR (w.sustain, c.w.sustain, 1.0e-6f);
        EXPECT_NEAR (w.release, c.w.release, 1.0e-6f);
    }
    // The 5 ms decay does not count while sustain is off, so no time is left to share out.
    EXPECT_TRUE (ADSR_GenGraph::computeWidths (0, 5, 0, false).empty()) << "no attack or release: background only";

    // Without sustain the curve rises over A / (A + R) and hovering finds no decay or sustain.
    envelope.setSustainEnabled (false);
    ADSR_GenGraph graph (&envelope);
    test::modui::show (graph, 200, 120);
    snapshot (graph);
    EXPECT_NEAR (graph.getWidths().attack, 0.25f, 1.0e-6f);
    Point<float> start, top;
    attackPoints (graph, start, top);
    // Dividing by the path's own width keeps the graph's margins out of the fraction.
    EXPECT_NEAR ((top.x - start.x) / (graph.lastPath.getBounds().getWidth()), 0.25f, 0.02f);
    for (int x = 5; x < 200; x += 10)
    {
        ASSERT_TRUE (test::modui::hover (graph, { x, 60 }));
        EXPECT_TRUE (graph.activeSegment == 1 || graph.activeSegment == 4) << x;
        snapshot (graph);
        EXPECT_FALSE (graph.lastHover.isEmpty()) << x;
        // The plot is 200 - 2 * 4 = 192 wide, so release starts at 4 + 48 = 52. Of the hovered
        // positions, 5 to 45 fall in the attack and 55 to 195 in the release.
        EXPECT_EQ (graph.lastHover.getX(), graph.activeSegment == 1 ? 4.0f : 4.0f + 0.25f * 192.0f) << x;
    }
}

TEST_F (EnvelopeGraph, TheAttackSlopeBendsTheCurve)
{
    ADSR_GenGraph graph (&envelope);
    test::modui::show (graph, 200, 120);
    struct Case { float slope; int side; }; // side: 0 on the chord, -1 above it (a fast rise), +1 below
    for (const auto& c : { Case { 0.5f, 0 }, Case { 0.0f, -1 }, Case { 1.0f, 1 } })
    {
        envelope.getAttackSlopeParam().applyValue (c.slope, false);
        Point<float> start, top;
        // Takes a new snapshot inside, so the points already show the slope set above.
        const auto pts = attackPoints (graph, start, top);
        ASSERT_GT (pts.size(), 2u);
        float most = 0.0f;
        for (auto p : pts)
        {
            // The height of the straight line from start to top at this point's x.
            const auto chordY = start.y + (top.y - start.y) * (p.x - start.x) / (top.x - start.x);
            // Keeps the sign of the largest deviation, because the sign tells the side: negative
            // is above the chord.
            most = std::abs (p.y - chordY) > std::abs (most) ? p.y - chordY : most;
        }
        if (c.side == 0)
            EXPECT_LT (std::abs (most), 0.5f) << c.slope;
        else
            EXPECT_GT (most * (float) c.side, 5.0f) << c.slope;
    }
}

TEST_F (EnvelopeGraph, VerticalDragsBendSlopesAndMoveTheSustain)
{
    ADSR_GenGraph graph (&envelope);
    graph.setSize (200, 120);
    snapshot (graph);
    struct Case { int x; int dy; MidiParam* p; float start, end; };
    const Case cases[] = { { 10, 30, &envelope.getAttackSlopeParam(), 0.2f, 0.5f },
                           { 120, -50, &envelope.getSustainParam(), 0.3f, 0.8f },
                           { 120, -50, &envelope.getSustainParam(), 0.7f, 1.0f },
                           { 50, 20, &envelope.getDecaySlopeParam(), 0.1f, 0.3f },
                           { 190, -30, &envelope.getReleaseSlopeParam(), 0.9f, 0.6f } };
    for (const auto& c : cases)
    {
        c.p->applyValue (c.start, false);
        graph.mouseMove (makeMouseEvent (graph, { c.x, 60 }, {}));
        graph.mouseDown (makeMouseEvent (graph, { c.x, 60 }));
        graph.mouseDrag (dragEvent (graph, { c.x, 60 + c.dy }, { c.x, 60 }));
        graph.mouseUp (dragEvent (graph, { c.x, 60 + c.dy }, { c.x, 60 }));
        EXPECT_NEAR (c.p->getNormalisedValue(), c.end, 1.0e-4f) << c.p->getParamName() << " from " << c.start;
    }
}

TEST_F (EnvelopeGraph, TheMarkerRunsAlongTheDecayCurve)
{
    ADSR_GenGraph graph (&envelope);
    test::modui::show (graph, 200, 120);
    envelope.noteOn (true);
    while (envelope.getStage() == ADSR_Generator::attack)
        envelope.advance (1);
    ASSERT_EQ (envelope.getStage(), ADSR_Generator::decay);
    ASSERT_LT (envelope.getElapsed(), 0.05f);

    snapshot (graph);
    ASSERT_TRUE (graph.lastMarker.has_value());
    const auto w = graph.getWidths();
    const auto first = *graph.lastMarker;
    const auto& path = graph.lastPath;
    const auto bounds = path.getBounds();
    const auto xAt = [&] (float fraction) { return bounds.getX() + fraction * bounds.getWidth(); };
    EXPECT_NEAR (first.x, xAt (w.attack), 1.5f) << "starts where the decay starts";
    EXPECT_NEAR (first.y, bounds.getY(), 1.5f);

    float previousX = first.x;
    for (int step = 1; step <= 9; ++step)
    {
        envelope.advance (960); // 20 ms
        if (envelope.getStage() != ADSR_Generator::decay)
            break;
        snapshot (graph);
        ASSERT_TRUE (graph.lastMarker.has_value());
        const auto p = *graph.lastMarker;
        EXPECT_GT (p.x, previousX);
        EXPECT_LE (p.x, xAt (w.attack + w.decay) + 0.5f);
        Point<float> nearest;
        path.getNearestPoint (p, nearest);
        EXPECT_LT (nearest.getDistanceFrom (p), 0.75f) << "on the curve at step " << step;
        previousX = p.x;
    }
    EXPECT_NEAR (previousX, xAt (w.attack + 0.9f * w.decay), 2.0f);
    writeArtefact (snapshot (graph), "envelope-graph-decay");
}

} // namespace adsr_gen_graph_test
