/*
 * Checks the compressor's curve view against the processor it draws. The first test compares the
 * drawn path with computeGainReduction and, for a hard knee, with a separate calculation made
 * here. The second presses and drags in the view and follows threshold, ratio and the host's
 * gesture events. The last two fill the processor's envelope and operating-point queues, by
 * running silence or by hand, and then take a snapshot: painting empties the queues and updates
 * the marker, so the results are read after it, and leftover points are drained before.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "effects/dynamics_eq/SignalTestKit.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/effect_editors/DynamicsCurveGraph.h"
#include <cmath>

namespace dynamics_curve_graph_test
{

using namespace juce;
using namespace test::ui;
using CP = CompressorProcessor;

namespace
{
    class DynamicsCurve : public test::fxui::EditorTest {};

    /** The hard transfer curve by hand: the output level in dB of an input level g. */
    float hardOutputDb (float g, float t, float r, int mode)
    {
        // On the acting side of t the level moves by r times its distance from t. For g = -30:
        // mode 0 with t -40, r 0.5 gives -35; mode 1 with t -20, r 0.5 gives -25; mode 2 with t
        // -20, r 0.3 gives -33; mode 3 with t -40, r 0.3 gives -27.
        switch (mode)
        {
            case 0: return g > t ? g - (g - t) * r : g;
            case 1: return g < t ? g - (g - t) * r : g;
            case 2: return g < t ? g - (t - g) * r : g;
            case 3: return g > t ? g - (t - g) * r : g;
            default: return g;
        }
    }

    /** The sub-path that follows the columns: its points, (x, y) in view pixels. */
    std::vector<Point<float>> curvePoints (const Path& path)
    {
        std::vector<Point<float>> points;
        int subPaths = 0;
        for (Path::Iterator it (path); it.next();)
        {
            if (it.elementType == Path::Iterator::startNewSubPath)
            {
                ++subPaths;
                // The first two sub-paths just pin the bounds to the view, so the curve is the
                // third. If their number changes, this count must change too.
                if (subPaths == 3)
                    points.push_back ({ it.x1, it.y1 });
            }
            else if (it.elementType == Path::Iterator::lineTo && subPaths == 3)
                points.push_back ({ it.x1, it.y1 });
        }
        return points;
    }

    /** Counts host gesture edges per parameter index. */
    struct GestureCounter : AudioProcessorListener
    {
        // The listener base class declares this and the next method pure virtual, so they need
        // bodies although nothing here counts them.
        void audioProcessorParameterChanged (AudioProcessor*, int, float) override {}
        void audioProcessorChanged (AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (AudioProcessor*, int index) override { ++begins[index]; }
        void audioProcessorParameterChangeGestureEnd (AudioProcessor*, int index) override { ++ends[index]; }
        std::map<int, int> begins, ends;
    };

    void pushPoint (CP& c, float in, float out)
    {
        // A point is split over two queues, input level here and output level in the other, both
        // as linear gain and not dB.
        c.getEnvelopeQueue().pushValue (in);
        c.getOperatingPointQueue().pushValue (out);
    }

    void drain (CP& c)
    {
        float scratch[64];
        // One read takes at most 64 values, so it repeats until the queue has nothing left.
        while (c.getEnvelopeQueue().read (scratch, 64) > 0) {}
        while (c.getOperatingPointQueue().read (scratch, 64) > 0) {}
    }
}

TEST_F (DynamicsCurve, TheCurveIsTheProcessorsGainFunctionOnTheTwoThirdsPowerScale)
{
    // The scale itself: 0 dB at the top, -60 dB at the bottom, -60 x 0.5^1.5 halfway.
    EXPECT_FLOAT_EQ (DynamicsCurveGraph::proportion (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (DynamicsCurveGraph::proportion (-60.0f), 1.0f);
    // Levels outside -60 to 0 dB clamp to the ends of the scale.
    EXPECT_FLOAT_EQ (DynamicsCurveGraph::proportion (-100.0f), 1.0f);
    EXPECT_FLOAT_EQ (DynamicsCurveGraph::proportion (12.0f), 0.0f);
    // The scale is (-dB / 60)^(2/3), so about -21.2 dB, not -30 dB, lies halfway down.
    EXPECT_NEAR (DynamicsCurveGraph::proportion (-60.0f * std::pow (0.5f, 1.5f)), 0.5f, 1.0e-5f);

    struct Row { int mode; float knee, threshold, ratio; };
    // The thresholds put the probed -30 dB on the side where each mode acts: -40 for modes 0 and
    // 3, -20 for modes 1 and 2.
    const Row rows[] = {
        { 0, 0.0f, -40.0f, 0.5f }, { 0, 0.5f, -40.0f, 0.5f }, { 1, 0.0f, -20.0f, 0.5f }, { 1, 0.5f, -20.0f, 0.5f },
        { 2, 0.0f, -20.0f, 0.3f }, { 2, 0.5f, -20.0f, 0.3f }, { 3, 0.0f, -40.0f, 0.3f }, { 3, 0.5f, -40.0f, 0.3f },
    };
    CP c;
    DynamicsCurveGraph graph (&c);
    graph.setSize (300, 200);
    const float W = 300.0f, H = 200.0f;
    // The column whose input level is nearest -30 dB.
    const int b = roundToInt (W * (1.0f - DynamicsCurveGraph::proportion (-30.0f)));
    // proportion (-30) is about 0.63, so b is 300 x 0.37, rounded to 111. Rounding to a whole
    // column shifts the level slightly, so the checks below use d and not -30.
    const float d = graph.columnToDb ((float) b);
    ASSERT_NEAR (d, -30.0f, 0.25f);

    for (const auto& r : rows)
    {
        SCOPED_TRACE ("mode " + String (r.mode) + " knee " + String (r.knee));
        c.getParamAt (CP::thresholdIndex)->setRealValue (r.threshold);
        c.getParamAt (CP::ratioIndex)->setRealValue (r.ratio);
        c.getParamAt (CP::kneeIndex)->setRealValue (r.knee);
        c.setMode (r.mode);
        // The graph is not on screen in this test, so no paint is relied on to pick up the new
        // parameters.
        graph.rebuildCurvePath();
        const auto points = curvePoints (graph.getCurvePath());
        // An assertion, because a shorter list would make the index b + 1 below run past its end.
        ASSERT_EQ (points.size(), (size_t) 301) << "the start point and one point per column";
        EXPECT_EQ (points[0], Point<float> (0.0f, H));

        const auto at = points[(size_t) b + 1];
        EXPECT_FLOAT_EQ (at.x, (float) b);
        // The processor takes linear gain and returns a reduction in dB, which is negative where
        // an upward mode lifts the level.
        const float gr = c.computeGainReduction (std::pow (10.0f, d / 20.0f));
        EXPECT_NEAR (at.y, H * DynamicsCurveGraph::proportion (d - gr), 1.0e-3f);
        if (r.knee == 0.0f)
            EXPECT_NEAR (at.y, H * DynamicsCurveGraph::proportion (hardOutputDb (d, r.threshold, r.ratio, r.mode)), 0.05f);

        // Upward modes lift -30 dB above the diagonal (smaller y), downward ones lower it.
        const float diagonal = H * DynamicsCurveGraph::proportion (d);
        if (r.mode == 1 || r.mode == 3)
            EXPECT_LT (at.y, diagonal - 1.0f);
        else
            EXPECT_GT (at.y, diagonal + 1.0f);
    }

    // The path is pinned to the whole view by its first two sub-paths.
    EXPECT_EQ (graph.getCurvePath().getBounds(), Rectangle<float> (0.0f, 0.0f, W, H));
}

TEST_F (DynamicsCurve, APressSetsThresholdAndRatioAndEachDragIsOneGesturePerParameter)
{
    CP c;
    DynamicsCurveGraph graph (&c);
    graph.setSize (200, 120);
    auto* threshold = c.getParamAt (CP::thresholdIndex);
    auto* ratio = c.getParamAt (CP::ratioIndex);

    struct Press { Point<int> at; float thresholdDb, ratioValue; };
    // Across the view x sets the ratio, 0.1 + 0.9 * x / 200, and y sets the threshold, -60 * y /
    // 120, linear in dB unlike the curve's scale. The middle gives 0.55 and -30 dB.
    const Press presses[] = {
        { { 0, 0 }, 0.0f, 0.1f },        // top left: 0 dB, the smallest ratio
        { { 200, 120 }, -60.0f, 1.0f },  // bottom right
        { { 100, 60 }, -30.0f, 0.55f },  // middle
        { { 400, -50 }, 0.0f, 1.0f },    // outside clamps
    };
    for (const auto& p : presses)
    {
        sendMouseDown (graph, p.at);
        EXPECT_NEAR (threshold->getRealValue(), p.thresholdDb, 0.01f) << p.at.toString();
        EXPECT_NEAR (ratio->getRealValue(), p.ratioValue, 1.0e-3f) << p.at.toString();
        sendMouseUp (graph, p.at);
    }

    // One drag through the host: one gesture on each of the two parameters.
    GestureCounter counter;
    c.addListener (&counter);
    // Lets notifications still queued from the presses above arrive before the counts are cleared,
    // so that they don't count towards the drag.
    test::deliverPending();
    counter.begins.clear();
    counter.ends.clear();
    sendMouseDown (graph, { 20, 20 });
    for (int x = 30; x <= 180; x += 30)
        sendMouseDrag (graph, { x, x / 2 });
    sendMouseUp (graph, { 180, 90 });
    ASSERT_TRUE (pumpUntil ([&] { return counter.ends[CP::thresholdIndex] >= 1 && counter.ends[CP::ratioIndex] >= 1; }));
    // Waits on after the expected ends, so that a surplus gesture arriving late would still be
    // counted.
    pumpFor (150);
    // The counter is destroyed before the processor, which must not keep a pointer to it.
    c.removeListener (&counter);
    EXPECT_EQ (counter.begins[CP::thresholdIndex], 1);
    EXPECT_EQ (counter.begins[CP::ratioIndex], 1);
    EXPECT_EQ (counter.ends[CP::thresholdIndex], 1);
    EXPECT_EQ (counter.ends[CP::ratioIndex], 1);
    // Indexing a std::map adds the key, so looking up another index in begins before this line
    // would break the count.
    EXPECT_EQ (counter.begins.size(), (size_t) 2) << "no other parameter is touched";
    EXPECT_NEAR (threshold->getRealValue(), -60.0f * 90.0f / 120.0f, 0.01f);
    // The drag ends at x = 180 of 200, so the ratio is 0.1 + 0.9 * 0.9 = 0.91; y = 90 of 120 gave
    // -45 dB above.
    EXPECT_NEAR (ratio->getRealValue(), 0.1f + 0.9f * 0.9f, 1.0e-3f);
    EXPECT_FALSE (threshold->isInGesture());
}

TEST_F (DynamicsCurve, SilenceFromTheCompressorLandsInTheLowerLeftAndLowestBins)
{
    test::ScopedSharedRate rate { test::signalRate };
    CP c;
    c.prepareToPlay (test::signalRate, test::signalBlock);
    DynamicsCurveGraph graph (&c);
    test::fxui::OnScreen screen (graph, 240, 240);
    drain (c);

    test::runSignal (c, [] (int, int) { return 0.0f; }, 20 * 64);
    ASSERT_GE (c.getEnvelopeQueue().getNumReady(), 60);
    // Everything read from the graph below depends on this paint having taken the points from the
    // queues.
    const auto image = screen.snapshot();

    Point<float> newest;
    ASSERT_TRUE (graph.getNewestPoint (newest));
    // x is 1 - proportion (input) and y is proportion (output); -100 dB clamps to proportion 1,
    // which gives (0, 1).
    EXPECT_EQ (newest, Point<float> (0.0f, 1.0f)) << "-100 dB in and out: the lower left corner";
    EXPECT_EQ (c.getEnvelopeQueue().getNumReady(), 0) << "the paint drains the queues";
    EXPECT_FLOAT_EQ (graph.getInputHistogram()[0], 1.0f);
    EXPECT_FLOAT_EQ (graph.getOutputHistogram()[0], 1.0f);
    for (int k = 1; k < DynamicsCurveGraph::numBins; ++k)
        ASSERT_EQ (graph.getInputHistogram()[(size_t) k], 0.0f) << k;

    // The trail's dots sit in the lower left corner only.
    const auto& trail = graph.getTrailImage();
    ASSERT_EQ (trail.getBounds(), Rectangle<int> (240, 240));
    const auto opaque = [] (Colour p) { return p.getAlpha() > 20; };
    EXPECT_GT (countPixels (trail, { 0, 228, 12, 12 }, opaque), 0);
    EXPECT_EQ (countPixels (trail, { 20, 0, 200, 200 }, opaque), 0);
    writeArtefact (image, "dynamics-curve-silence");
}

TEST_F (DynamicsCurve, OnePointDrawsNoNaNAndTheMarkerStaysWhenNoneArrive)
{
    CP c;
    c.setMode (1); // upward compression: quiet levels are lifted
    c.getParamAt (CP::thresholdIndex)->setRealValue (-20.0f);
    c.getParamAt (CP::ratioIndex)->setRealValue (0.5f);
    DynamicsCurveGraph graph (&c);
    test::fxui::OnScreen screen (graph, 300, 300);
    drain (c);
    snapshot (graph);
    Point<float> newest;
    EXPECT_FALSE (graph.getNewestPoint (newest)) << "no point yet, no marker";

    // With threshold -20 and ratio 0.5, hardOutputDb in mode 1 lifts -40 dB by half of 20 dB, to
    // -30 dB.
    const float in = Decibels::decibelsToGain (-40.0f), out = Decibels::decibelsToGain (-30.0f);
    pushPoint (c, in, out);
    const auto image = snapshot (graph);
    ASSERT_TRUE (graph.getNewestPoint (newest));
    EXPECT_TRUE (std::isfinite (newest.x) && std::isfinite (newest.y));
    EXPECT_NEAR (newest.x, 1.0f - DynamicsCurveGraph::proportion (-40.0f), 1.0e-5f);
    EXPECT_NEAR (newest.y, DynamicsCurveGraph::proportion (-30.0f), 1.0e-5f);
    EXPECT_EQ (graph.getRingWriteIndex(), 1);

    // The stick runs from the diagonal up to the point: a boost points upwards.
    const float x = newest.x * 300.0f, diagonalY = (1.0f - newest.x) * 300.0f, pointY = newest.y * 300.0f;
    // In a 300 pixel view x is about 71, the diagonal is at about 229 and the point at about 189,
    // some 40 pixels higher.
    EXPECT_LT (pointY, diagonalY - 10.0f);
    const auto dot = [&] (Colour p) { return channelDistance (p, image.getPixelAt (0, 0)) > 30; };
    // Leaves out 6 pixels at either end, so that the marker and the diagonal don't pass for the
    // stick between them.
    EXPECT_GT (countPixels (image, Rectangle<float> (x - 1.0f, pointY + 6.0f, 2.0f, diagonalY - pointY - 12.0f).toNearestInt(), dot), 5);

    // A paint without new points keeps the marker where it was.
    snapshot (graph);
    Point<float> again;
    ASSERT_TRUE (graph.getNewestPoint (again));
    EXPECT_EQ (again, newest);
    EXPECT_EQ (graph.getRingWriteIndex(), 1);
    writeArtefact (screen.snapshot(), "dynamics-curve-upward-point");
}

} // namespace dynamics_curve_graph_test
