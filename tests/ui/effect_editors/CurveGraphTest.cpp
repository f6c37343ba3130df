/*
 * Edits the points of a curve through the mouse, the keyboard or directly, then checks the point
 * list, the lookup table the processor reads, and the painted result against each other. Code that
 * changes points directly holds the bank's lock and then has the view rebuild, through
 * rebuildCurvePath or setBank, since the table and path do not follow by themselves. Table entries
 * are output levels in dB with the sign flipped. The later tests compare pixels of two ways of
 * painting the same state, and the last one reads tables from a second thread while a point is
 * dragged.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/CurveGraph.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/UiTestKit.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace curve_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A processor whose loading flag the test sets. */
    struct LoadingUmbrecht : UmbrechtAP
    {
        // The base class is still asked when the flag is off, so a real load counts as well.
        bool isLoadingOrBusy() override { return loading || UmbrechtAP::isLoadingOrBusy(); }
        bool loading = false;
    };

    // Each test gets a fresh processor with its default points and a 400 x 300 view on it. The
    // default middle point is at -40 dB in and -20 dB out, and the last one has an output of -3
    // dB; many expected values below rest on these.
    class CurveView : public test::fxui::EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            view = std::make_unique<CurveGraph> (&processor);
            // This resize is what fills the tables, so a test can read them without a rebuild of
            // its own.
            view->setSize (400, 300);
        }
        void TearDown() override
        {
            // The view holds a pointer to the processor and is dropped before the base class
            // cleans up.
            view.reset();
            EditorTest::TearDown();
        }

        CurveBank& bank (int b) { return processor.getCurves().getBank (b); }
        /** Output level in dB the table holds for table index j. */
        float tableOut (int b, int j) { return -processor.getCurves().getTableEntry (b, j); }
        /** The processor's own evaluation at table index j, dB. */
        float evaluated (int b, int j)
        {
            // The curve works on 0 to 1 for both input and output, where 0 stands for -60 dB and 1
            // for 0 dB. An output of 0.95, for example, becomes 60 * 0.95 - 60 = -3 dB.
            return 60.0f * processor.getCurves().evaluateCurve (b, (float) j / (float) (UmbrechtCurves::tableLength - 1)) - 60.0f;
        }
        // Maps -60 dB to the first entry and 0 dB to the last, so -40 dB lands a third of the way
        // along. The result is rounded to the nearest entry, which is one reason for the 0.1 dB
        // tolerances. There is no clamping: an input outside -60 to 0 gives an index outside the
        // table.
        static int indexOfDb (float dB) { return roundToInt ((dB + 60.0f) / 60.0f * (UmbrechtCurves::tableLength - 1)); }
        // Mouse events take whole pixels, so a point grabbed or dropped this way can end slightly
        // off its exact level.
        Point<int> pointAt (int i) { return { roundToInt (view->pointX (i)), roundToInt (view->pointY (i)) }; }
        // A fingerprint of a whole table. The same entries added in the same order give exactly
        // the same double, so sums may be compared without a tolerance; different sums prove
        // different tables.
        double tableSum (int b)
        {
            double s = 0.0;
            for (int j = 0; j < UmbrechtCurves::tableLength; ++j)
                s += processor.getCurves().getTableEntry (b, j);
            return s;
        }
        // Replaces all points of a bank, in the order given and without sorting, so callers list
        // them by rising input. The lock is held from clear to the last add, so a thread that
        // takes it cannot see a half-filled list. The table stays as it was until the view
        // rebuilds.
        void setPoints (int b, std::initializer_list<std::pair<float, float>> points)
        {
            const ScopedLock sl (bank (b).lock);
            bank (b).points.clear();
            for (auto [in, out] : points)
            {
                auto* p = bank (b).points.add (new CurvePoint());
                p->in_dB.setRealValue (in);
                p->out_dB.setRealValue (out);
            }
        }

        LoadingUmbrecht processor;
        std::unique_ptr<CurveGraph> view;
    };

    /** A curve view in an opaque window and the window's pixels as last painted. */
    struct ShownCurve
    {
        // The window is declared before the processor and the processor before the view, so
        // destruction runs the other way: the view goes first, while its parent and its processor
        // still exist.
        ShownCurve (Rectangle<int> bounds) : view (&processor)
        {
            // The window reaches 7 px past the view on the right and 3 px below it, so painting
            // that spills over the view's edge shows up in the comparison.
            window.setSize (bounds.getRight() + 7, bounds.getBottom() + 3);
            window.addAndMakeVisible (view);
            view.setBounds (bounds);
            // A software image, so JUCE's own renderer paints it. It is kept between paints, which
            // lets old pixels survive where nothing is repainted.
            screen = Image (Image::ARGB, window.getWidth(), window.getHeight(), true, SoftwareImageType());
        }
        // One value goes into each queue per call, which keeps input and output levels paired.
        // Both are converted from dB to linear gain first, so 0 dB is pushed as 1.0.
        void push (float inDb, float outDb)
        {
            processor.getQueue (UmbrechtAP::envelopeQueue).pushValue (Decibels::decibelsToGain (inDb));
            processor.getQueue (UmbrechtAP::operatingPointQueue).pushValue (Decibels::decibelsToGain (outDb));
        }
        /** Paints the window inside area only (window pixels), as the peer does. */
        void paintOnly (const RectangleList<int>& area)
        {
            Graphics g (screen);
            // The clip is false when the area is empty, and then nothing is painted and the old
            // pixels stay.
            if (g.reduceClipRegion (area))
                window.paintEntireComponent (g, true);
        }

        struct Backdrop : Component
        {
            // An opaque fill wipes whatever the clipped area held before, so pixels of an earlier
            // frame cannot shine through.
            void paint (Graphics& g) override { g.fillAll (Colour (0xff182838)); }
        } window;
        UmbrechtAP processor;
        CurveGraph view;
        Image screen;
    };
}

TEST_F (CurveView, TheDefaultPointsGiveBothTablesTheProcessorsOwnEvaluation)
{
    // The first resize fills B, then A, and leaves B's curve as the reference.
    EXPECT_EQ (view->getBank(), 0);
    EXPECT_FALSE (view->getOtherBankPath().isEmpty());
    for (int b : { 0, 1 })
        for (int j : { 0, 333, 999 })
            EXPECT_NEAR (tableOut (b, j), evaluated (b, j), 1e-4f) << "bank " << b << " entry " << j;
    // The last entry is an input of 0 dB, where the last default point sets the output.
    EXPECT_NEAR (tableOut (0, 999), -3.0f, 1e-3f);
    EXPECT_NEAR (tableOut (0, indexOfDb (-40.0f)), -20.0f, 0.1f);

    // The drawn curve is the table: each path vertex sits on the table's output for its input.
    Path::Iterator it (view->getCurvePath());
    int checked = 0;
    // The opening moveTo is passed over. The count of checked vertices keeps an empty or nearly
    // empty path from passing.
    while (it.next())
        if (it.elementType == Path::Iterator::lineTo)
        {
            const float in = view->xToDb (it.x1);
            EXPECT_NEAR (it.y1, view->dbToY (tableOut (0, indexOfDb (in))), 2.0f);
            ++checked;
        }
    EXPECT_GT (checked, 50);
}

TEST_F (CurveView, InputsBeyondTheEndPointsAreFlatAndAMiddleBendIsStraight)
{
    setPoints (0, { { -40.0f, -30.0f }, { -20.0f, -10.0f }, { -10.0f, -6.0f } });
    {
        const ScopedLock sl (bank (0).lock);
        bank (0).points[0]->curve_x = 0.9f; // only places the handle
        // With 0.5 the bend is straight, so the output halfway along is the plain mean of the two
        // ends.
        bank (0).points[0]->curve_y = 0.5f;
    }
    view->rebuildCurvePath();
    struct Case { float inDb, outDb; const char* what; };
    // From -40/-30 to -20/-10 the output rises 20 dB over 20 dB of input, so -25 is 15 dB along
    // and gives -30 + 15 = -15. Outside the points the nearest end holds: -60 gives -30 and 0
    // gives -6.
    const Case cases[] = { { -60.0f, -30.0f, "left of the first point" }, { -50.0f, -30.0f, "left of the first point" },
                           { -30.0f, -20.0f, "halfway along a straight bend" }, { -25.0f, -15.0f, "three quarters along" },
                           { -10.0f, -6.0f, "exactly at the last point" }, { -3.0f, -6.0f, "right of the last point" },
                           { 0.0f, -6.0f, "right of the last point" } };
    for (const auto& c : cases)
        EXPECT_NEAR (tableOut (0, indexOfDb (c.inDb)), c.outDb, 0.1f) << c.what << " at " << c.inDb;
}

TEST_F (CurveView, DraggingAPointPastItsNeighbourSwapsTheOrderAndKeepsItSelected)
{
    // The pointer is kept because the index changes: dropped at -50, the point comes before the
    // one at -40 and moves from index 2 to 1.
    auto* last = bank (0).points[2];
    sendMouseDown (*view, pointAt (2));
    ASSERT_EQ (view->getSelection(), last);
    const Point<int> target (roundToInt (view->dbToX (-50.0f)), roundToInt (view->dbToY (-12.0f)));
    sendMouseDrag (*view, target);
    sendMouseUp (*view, target);

    EXPECT_EQ (view->getSelection(), last);
    ASSERT_EQ (bank (0).points.size(), 3);
    EXPECT_EQ (bank (0).points[1], last) << "sorted by input level after the drag";
    EXPECT_NEAR (last->in_dB.getRealValue(), -50.0f, 0.5f);
    EXPECT_NEAR (tableOut (0, indexOfDb (last->in_dB.getRealValue())), last->out_dB.getRealValue(), 0.1f);
    EXPECT_NEAR (tableOut (0, 999), -20.0f, 0.1f) << "right of the last point (-40/-20): flat";
}

TEST_F (CurveView, DoubleClicksAddAndRemovePointsAndALaterDragBendsInsteadOfMovingAGhost)
{
    const Point<int> empty (roundToInt (view->dbToX (-20.0f)), roundToInt (view->dbToY (-40.0f)));
    // The place is between the default points at index 1 and 2, so the new point must appear at
    // index 2 and be selected.
    view->mouseDoubleClick (makeMouseEvent (*view, empty, ModifierKeys::leftButtonModifier, 2));
    ASSERT_EQ (bank (0).points.size(), 4);
    ASSERT_NE (view->getSelection(), nullptr);
    EXPECT_EQ (bank (0).points[2], view->getSelection());
    EXPECT_NEAR (tableOut (0, indexOfDb (view->getSelection()->in_dB.getRealValue())), view->getSelection()->out_dB.getRealValue(), 0.1f);

    // A double click on the selected point deletes it and forgets the selection.
    const auto onIt = pointAt (2);
    // The position was taken before the delete, because afterwards index 2 is a different point.
    // It is used again for the drag below.
    view->mouseDoubleClick (makeMouseEvent (*view, onIt, ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (bank (0).points.size(), 3);
    EXPECT_EQ (view->getSelection(), nullptr);

    // A double click on a point that is not selected does nothing.
    view->mouseDoubleClick (makeMouseEvent (*view, pointAt (1), ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (bank (0).points.size(), 3);

    // The drag that follows (pressed where the deleted point was) bends the segment under it.
    const float curveYBefore = bank (0).points[1]->curve_y;
    // The drag comes without a press before it, so any memory of the deleted point would show
    // here. The input of -20 lies to the right of the -40 point, and a segment's bend is stored in
    // the point at its left end, hence index 1.
    view->mouseDrag (makeDragEvent (*view, onIt, onIt + Point<int> (0, 30)));
    EXPECT_EQ (bank (0).points.size(), 3);
    EXPECT_NE (bank (0).points[1]->curve_y, curveYBefore);
    EXPECT_NEAR (bank (0).points[1]->in_dB.getRealValue(), -40.0f, 1e-3f) << "no point moved";
}

TEST_F (CurveView, DeleteIsConsumedOnlyWhenItRemovesTheSelectionAndAnEmptyBankKeepsItsTable)
{
    EXPECT_FALSE (view->keyPressed (KeyPress (KeyPress::deleteKey), view.get())) << "nothing selected";
    double before = 0.0;
    // n is the number of points before the delete. Point 0 goes each time, so the one left at the
    // end is the default last point at -3 dB. Backspace is used when n is 2 and Delete for 3 and
    // 1, which covers both keys.
    for (int n = 3; n > 0; --n)
    {
        // Taken again on each pass, so after the loop it is the sum for the single remaining
        // point.
        before = tableSum (0);
        sendMouseDown (*view, pointAt (0));
        sendMouseUp (*view, pointAt (0));
        ASSERT_NE (view->getSelection(), nullptr);
        EXPECT_FALSE (view->keyPressed (KeyPress (KeyPress::spaceKey), view.get())) << "space goes on to the host";
        // Delete with Shift must leave the selection alone too, or the plain key below would find
        // nothing to remove.
        EXPECT_FALSE (view->keyPressed (KeyPress (KeyPress::deleteKey, ModifierKeys::shiftModifier, 0), view.get()));
        const auto key = n % 2 == 0 ? KeyPress (KeyPress::backspaceKey) : KeyPress (KeyPress::deleteKey);
        EXPECT_TRUE (view->keyPressed (key, view.get()));
        EXPECT_EQ (bank (0).points.size(), n - 1);
        EXPECT_EQ (view->getSelection(), nullptr);
    }
    EXPECT_TRUE (view->getCurvePath().isEmpty()) << "no curve without points";
    EXPECT_DOUBLE_EQ (tableSum (0), before) << "the table keeps the values of the last point";
    EXPECT_NEAR (tableOut (0, 0), -3.0f, 1e-3f) << "a single point gave a flat curve";
}

TEST_F (CurveView, NothingChangesWhileTheProcessorLoads)
{
    const double before = tableSum (0);
    const auto pathBefore = view->getCurvePath();
    processor.loading = true;
    {
        const ScopedLock sl (bank (0).lock);
        // The edit lands in the point list even while the processor loads; only the rebuild is
        // held back. That is why the second rebuild, with the flag off, picks it up without
        // another edit.
        bank (0).points[1]->out_dB.setRealValue (-50.0f);
    }
    view->rebuildCurvePath();
    EXPECT_DOUBLE_EQ (tableSum (0), before);
    EXPECT_TRUE (view->getCurvePath() == pathBefore);
    processor.loading = false;
    view->rebuildCurvePath();
    EXPECT_NE (tableSum (0), before);
}

TEST_F (CurveView, TheReferenceShowsOnlyWhileMorphingAndTheMorphCurveIsTheMeanOfTheBanks)
{
    setPoints (1, { { -60.0f, -60.0f }, { -30.0f, -50.0f }, { 0.0f, -40.0f } });
    // Switching to B lets the view take over the points set above; switching back makes A the
    // edited curve again.
    view->setBank (1);
    view->setBank (0); // B's curve becomes the reference line
    test::fxui::OnScreen screen (*view, 400, 300);
    auto& shown = *view;

    processor.setStateValue ("morphEnabled", false);
    const auto off = screen.snapshot();
    processor.setStateValue ("morphEnabled", true);
    const auto on = screen.snapshot();
    EXPECT_GT (countDifferences (off, on, 8), 100) << "the reference line appears";

    auto* morph = processor.getParam (UmbrechtAP::morphIndex);
    // The parameter's enabled flag is separate from the morphEnabled state: further down the blend
    // vanishes when this flag goes off, although the state is still on.
    morph->setEnabled (true);
    morph->setRealValue (50.0f);
    const auto path = shown.buildMorphPath();
    ASSERT_FALSE (path.isEmpty());
    Path::Iterator it (path);
    int checked = 0;
    while (it.next())
    {
        const float in = shown.xToDb (it.x1);
        if (in < -59.0f)
            continue;
        const int j = indexOfDb (in);
        // At 50 both banks weigh the same, so outputs of -20 and -50 dB, for instance, blend to
        // -35.
        const float mean = 0.5f * (tableOut (0, j) + tableOut (1, j));
        EXPECT_NEAR (shown.yToDb (it.y1), mean, 0.6f) << "input " << in;
        ++checked;
    }
    EXPECT_GT (checked, 50);
    morph->setEnabled (false);
    EXPECT_TRUE (shown.buildMorphPath().isEmpty()) << "no blend while the Morph parameter is off";
    writeArtefact (screen.snapshot(), "umbrecht-curve-reference");
    processor.setStateValue ("morphEnabled", false);
}

TEST_F (CurveView, ATrailRepaintedOnlyWhereItChangesLooksAsTheViewRepaintedWhole)
{
    // Two views take the same trail points frame by frame: one is repainted only in the
    // areas it asks for, the other whole. Between the frames the morph blend, the pointer
    // and the curve change without a repaint of their own, as they do in use.
    for (auto bounds : { Rectangle<int> (0, 0, 400, 300), Rectangle<int> (9, 14, 424, 317), Rectangle<int> (23, 5, 251, 180) })
    {
        // The views have different offsets and sizes, and two of the three do not start at the
        // window's origin, so a mix-up of view and window coordinates would show.
        ShownCurve partial (bounds), whole (bounds);
        // A fixed seed makes the frames the same on each run.
        Random random (7);
        int partialFrames = 0;
        // Both start from a complete picture; the partial one would otherwise keep blank pixels
        // wherever no trail passes.
        for (auto* shown : { &partial, &whole })
            shown->paintOnly (shown->window.getLocalBounds()); // shown
        for (int frame = 0; frame < 70; ++frame)
        {
            // A wandering operating point with a jump now and then.
            const float centre = frame % 23 < 15 ? -30.0f : -8.0f;
            // Each frame adds 5 to 44 points. The centre is -30 dB for 15 frames and -8 dB for the
            // next 8, then the cycle starts again.
            for (int i = 0, n = 5 + random.nextInt (40); i < n; ++i)
            {
                // For an input of -30 the output lies between -21 and -26 dB.
                const float in = centre + 6.0f * random.nextFloat(), out = in * 0.7f - 5.0f * random.nextFloat();
                partial.push (in, out);
                whole.push (in, out);
            }
            for (auto* shown : { &partial, &whole })
            {
                auto& p = shown->processor;
                if (frame == 20)
                {
                    p.setStateValue ("morphEnabled", true);
                    p.getParam (UmbrechtAP::morphIndex)->setEnabled (true);
                    p.getParam (UmbrechtAP::morphIndex)->setRealValue (40.0f);
                }
                if (frame == 35)
                    shown->view.mouseMove (makeMouseEvent (shown->view, { shown->view.getWidth() / 2, 40 }, ModifierKeys()));
                if (frame == 50)
                {
                    auto& b = p.getCurves().getBank (0);
                    const ScopedLock sl (b.lock);
                    b.points[1]->out_dB.setRealValue (-35.0f);
                }
                // A second test for the same frame, so that the lock taken in the block above is
                // released before the rebuild.
                if (frame == 50)
                    shown->view.rebuildCurvePath(); // as the processor's change message does
            }

            // Only the partial view is asked for its frame and its area; the other one is painted
            // whole whatever has changed.
            ASSERT_TRUE (partial.view.hasNewFrame());
            partial.view.needsRepaint = true;
            auto area = partial.view.getFrameArea();
            int pixels = 0;
            for (auto r : area)
                pixels += r.getWidth() * r.getHeight();
            // Counts as partial when the areas add up to less than half the view, under 60000
            // pixels at 400 x 300.
            if (pixels < bounds.getWidth() * bounds.getHeight() / 2)
                ++partialFrames;
            // The areas are in view coordinates but painting works on window pixels, so for the
            // view at (9, 14) an area at (0, 0) moves to (9, 14).
            area.offsetAll (bounds.getX(), bounds.getY());
            partial.paintOnly (area);
            whole.paintOnly (whole.window.getLocalBounds());
            // JUCE rounds a stroke that a clip edge cuts by a level now and then, as in any
            // partial repaint; anything stale or missing is off by far more.
            ASSERT_EQ (countDifferences (partial.screen, whole.screen, 2), 0) << "frame " << frame << " at " << bounds.toString();
            ASSERT_LT (countDifferences (partial.screen, whole.screen), 20) << "frame " << frame << " at " << bounds.toString();
        }
        // Without this, a view that asked for its whole area each time would pass the pixel
        // comparison trivially.
        EXPECT_GT (partialFrames, 50) << "most frames repaint only the trail";
        writeArtefact (partial.screen, "umbrecht-curve-partial-frames-" + String (bounds.getWidth()));
    }
}

TEST_F (CurveView, KeptCurveOutlinesLookAsCurvesStrokedAtEachPaint)
{
    // No trail points: only the curves differ between two paints.
    auto* morph = processor.getParam (UmbrechtAP::morphIndex);
    for (auto size : { Point<int> (400, 300), Point<int> (333, 211) })
    {
        view->setSize (size.x, size.y);
        test::fxui::OnScreen screen (*view, size.x, size.y);
        // Paints one state twice, with the outlines kept and then with strokes made during the
        // paint. Nothing else changes in between, so a differing pixel can come only from the way
        // the curves are stroked.
        const auto compare = [&] (const char* what) {
            view->setStrokesKept (true);
            const auto kept = screen.snapshot();
            view->setStrokesKept (false);
            const auto direct = screen.snapshot();
            EXPECT_EQ (countDifferences (kept, direct), 0) << what << " at " << size.toString();
        };
        compare ("bank A");
        {
            const ScopedLock sl (bank (0).lock);
            bank (0).points[1]->out_dB.setRealValue (-35.0f);
        }
        view->rebuildCurvePath();
        compare ("a point moved");
        processor.setStateValue ("morphEnabled", true);
        compare ("the reference shows");
        morph->setEnabled (true);
        morph->setRealValue (30.0f);
        compare ("the blend shows");
        // No rebuild is called after this change, so the paint itself has to notice that a blend
        // outline kept from the value 30 is out of date.
        morph->setRealValue (70.0f);
        compare ("the blend moves");
        view->setBank (1);
        compare ("bank B");
        view->setBank (0);
        morph->setEnabled (false);
        processor.setStateValue ("morphEnabled", false);
        {
            const ScopedLock sl (bank (0).lock);
            // Puts the middle point back to its default output, and with the morph settings and
            // bank restored above the second size starts from the same state as the first.
            bank (0).points[1]->out_dB.setRealValue (-20.0f);
        }
        view->rebuildCurvePath();
    }
}

TEST_F (CurveView, TheReaderOnlyEverSeesWholeTablesWhileAPointIsDragged)
{
    // The two drag targets give two tables; every table the reader acquires must be one of them
    // or the one before the drag.
    const Point<int> from = pointAt (1);
    // Both targets keep the point's x, so the drag changes its output level but not the order of
    // the points.
    const Point<int> a (from.x, roundToInt (view->dbToY (-10.0f))), b (from.x, roundToInt (view->dbToY (-50.0f)));
    const double initial = tableSum (0);
    sendMouseDown (*view, from);
    sendMouseDrag (*view, a);
    const double sumA = tableSum (0);
    sendMouseDrag (*view, b);
    const double sumB = tableSum (0);
    // If the two sums were equal, a table mixed from both could go unnoticed.
    ASSERT_NE (sumA, sumB);

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, blocks { 0 };
    std::thread reader ([&] {
        // The reader only counts, in atomics, and the checks run on the test's own thread after
        // the join.
        for (int n = 0; n < 10000; ++n)
        {
            const float* t = processor.getCurves().readTable (0);
            double s = 0.0;
            for (int j = 0; j < UmbrechtCurves::tableLength; ++j)
                s += t[j];
            // Exact comparison works because a whole table is added in the same order as in
            // tableSum. A table that is part A and part B would give some other sum.
            if (s != initial && s != sumA && s != sumB)
                ++torn;
            ++blocks;
        }
        done = true;
    });
    // The drags go on until the reader is done, so tables are swapped under it all the while.
    // After 200000 steps they stop regardless, and the join waits for the remaining reads.
    for (int step = 0; ! done.load() && step < 200000; ++step)
        sendMouseDrag (*view, step % 2 == 0 ? a : b);
    reader.join();
    sendMouseUp (*view, b);
    EXPECT_EQ (blocks.load(), 10000);
    EXPECT_EQ (torn.load(), 0);
}

} // namespace curve_graph_test
