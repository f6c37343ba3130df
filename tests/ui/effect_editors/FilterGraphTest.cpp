/*
 * Paints a filter's response in a graph and checks the curve, the type and order selectors and
 * when the curve is redrawn. A change to the filter reaches the picture by way of a paint, a
 * delivered message and another paint, which is why curve tests wait in renderSettled before they
 * read anything. The curve path holds one point per pixel column with y as minus the dB value, and
 * getCurveTransform maps it to pixels. The selectors are compared with the band's stored type and
 * order, which they must follow without overwriting them.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/FilterGraph.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "core/Constants.h"
#include <cmath>

namespace filter_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class FilterGraphTest : public test::fxui::EditorTest
    {
    protected:
        /** A prepared filter of that type and order with its ramps on the parameters. */
        std::unique_ptr<AutoFilterProcessor> makeFilter (int type, int order, float freq, float res, float gainDb)
        {
            auto f = std::make_unique<AutoFilterProcessor>();
            // The parameters are set before prepareToPlay, so the filter is prepared at these
            // values rather than gliding to them while a test reads the curve.
            f->getFreqParam()->setRealValue (freq);
            f->getResParam()->setRealValue (res);
            f->getGainParam()->setRealValue (gainDb);
            f->prepareToPlay (48000.0, 512);
            f->setFilterType (type);
            f->setOrder (order);
            return f;
        }

        /** Paints until the curve has been rebuilt from a settled response. */
        bool renderSettled (test::fxui::OnScreen& screen, AutoFilterProcessor& f)
        {
            // A render after a redesign recomputes, then posts the clearing of the old path;
            // the next render rebuilds it.
            return pumpUntil ([&]
            {
                // The first paint of the pair; a false from deliverPending ends this attempt and
                // pumpUntil tries again.
                screen.snapshot();
                if (! test::deliverPending())
                    return false;
                screen.snapshot();
                // Both conditions are needed: while the flag is set the path may be the old one,
                // and once it is clear the path may still be empty.
                return ! f.getBand().responseDirty.load() && ! f.getBand().responsePath.isEmpty();
            });
        }

        /** The curve's value in dB at a column, read back from the drawn (transformed) path. */
        static float drawnDbAt (const FilterGraph& g, int column)
        {
            // The transform is applied to a local copy of the path and undone for the single point
            // found, so the result also depends on the transform being invertible.
            auto path = g.getCurvePath();
            path.applyTransform (g.getCurveTransform());
            const auto inverse = g.getCurveTransform().inverted();
            float px = 0.0f, py = 0.0f, x = 0.0f, y = 0.0f;
            // Starting at -1 skips the path's first element: column 40 is element 41. If the path
            // has no such element the point stays at (0, 0) and the result is no curve value.
            int k = -1;
            for (Path::Iterator it (path); it.next();)
                if (k++ == column)
                {
                    px = it.x1;
                    py = it.y1;
                }
            x = px;
            y = py;
            inverse.transformPoint (x, y);
            return -y;
        }
    };
}

TEST_F (FilterGraphTest, AFlatBandDrawsTheZeroDbLineAtMidHeight)
{
    auto f = makeFilter (FilterBand::peak, 1, 1000.0f, 1.0f, 0.0f);
    FilterGraph shown (f.get());
    auto* graph = &shown;
    test::fxui::OnScreen screen (*graph, 300, 200);
    ASSERT_TRUE (renderSettled (screen, *f));
    auto image = screen.snapshot();

    // The view covers 12 dB in 200 - 2 * 4 = 192 px, so 16 px per dB: 0 dB lies at 100 and +6 dB
    // at 100 - 96 = 4.
    const auto t = graph->getCurveTransform();
    float x = 10.0f, y = 0.0f;
    t.transformPoint (x, y);
    EXPECT_NEAR (y, 100.0f, 0.5f) << "0 dB sits in the middle of a +6 .. -6 dB view";
    float x2 = 0.0f, y6 = -6.0f;
    t.transformPoint (x2, y6);
    EXPECT_NEAR (y6, 4.0f, 0.5f) << "+6 dB is the top, less the 4 px margin";

    // The stroke runs along the middle: a pixel there differs from the background.
    const auto background = graph->findColour (StyleSheet::deepBackgroundColourId);
    EXPECT_GT (channelDistance (image.getPixelAt (150, 100), background), 20);
    // Row 40 would be +3.75 dB, far from a flat curve, so only background may show there.
    EXPECT_LE (channelDistance (image.getPixelAt (150, 40), background), 2);
    writeArtefact (image, "filter-graph-flat");
}

TEST_F (FilterGraphTest, TheDrawnCurveIsTheBandsPublishedMagnitude)
{
    auto f = makeFilter (FilterBand::lowPass, 8, 2000.0f, 0.7f, 0.0f);
    FilterGraph shown (f.get());
    auto* graph = &shown;
    test::fxui::OnScreen screen (*graph, 520, 189);
    ASSERT_TRUE (renderSettled (screen, *f));
    writeArtefact (screen.snapshot(), "filter-graph-lowpass-96");

    for (int column : { 40, 200, 330 })
    {
        // The + 1 matches drawnDbAt, which skips the path's first element: column 40 is compared
        // at position 41 / 520 of the frequency range.
        const auto hz = (double) melSpectrumRange.convertFrom0to1 ((float) (column + 1) / 520.0f);
        const auto m = f->getBand().getMagnitudeForFrequency (hz, 48000.0);
        // A magnitude of 0 would give minus infinity, so the expected value stops at -100 dB.
        const auto expected = jmax (-100.0, 20.0 * std::log10 (m));
        EXPECT_NEAR (drawnDbAt (*graph, column), expected, 0.1) << column << " px, " << hz << " Hz";
    }

    // An order-8 low-pass falls far below -24 dB: the view stops there and the curve leaves it.
    const auto t = graph->getCurveTransform();
    // Path y grows downwards, so 24 stands for -24 dB.
    float x = 0.0f, bottom = 24.0f;
    t.transformPoint (x, bottom);
    EXPECT_NEAR (bottom, 189.0f - 4.0f, 0.5f);
    // The path itself is not cut at the view's lower edge: it goes on beyond -60 dB, and only the
    // picture ends at -24.
    EXPECT_GT (graph->getCurvePath().getBounds().getBottom(), 60.0f);
}

TEST_F (FilterGraphTest, AnUnlistedTypeAndOrderStayWhatTheStateSaysWhileAGraphShowsThem)
{
    auto f = makeFilter (FilterBand::highPass, 2, 1000.0f, 1.0f, 6.0f);
    FilterGraph graph (f.get());
    graph.showTypeSelector();
    test::fxui::OnScreen screen (graph, 300, 200);
    EXPECT_EQ (graph.getTypeSelector().getSelectedIndex(), 1);
    EXPECT_EQ (graph.getOrderBox().getSelectedId(), 2);

    // A loaded state holds a type the selector has no icon for and an order the box does not list.
    ValueTree state ("state");
    state.setProperty ("filterType", 8, nullptr);
    state.setProperty ("order", 3, nullptr);
    f->loadExtraState (state);
    // The paint and the delivered message give the graph its chance to take over the loaded state
    // before the selectors are read.
    screen.snapshot();
    ASSERT_TRUE (test::deliverPending());
    // Nothing is selected in either control. Clearing a selection must not be taken for a user's
    // choice, or the loaded type 8 and order 3 would be overwritten, which the next two checks
    // rule out.
    EXPECT_EQ (graph.getTypeSelector().getSelectedIndex(), -1);
    EXPECT_EQ (graph.getOrderBox().getSelectedId(), 0);
    EXPECT_EQ (f->getBand().filterType.load(), 8);
    EXPECT_EQ (f->getBand().order.load(), 3);

    FilterBand::Coefficients before {}, after {}, allPass {};
    int designedOrder = 0;
    // The coefficients are kept from before the second graph opens. Equal ones afterwards show
    // that neither opening nor closing it had the filter designed anew.
    ASSERT_TRUE (f->getBand().getDesignedCoefficients (before, allPass, designedOrder));
    {
        FilterGraph another (f.get()); // opening an editor
        another.showTypeSelector();
        // Change messages are delivered later, on the message thread, so the pending ones are run
        // while the second graph still exists.
        f->sendChangeMessage();
        ASSERT_TRUE (test::deliverPending());
    }
    EXPECT_EQ (f->getBand().filterType.load(), 8);
    EXPECT_EQ (f->getBand().order.load(), 3);
    ASSERT_TRUE (f->getBand().getDesignedCoefficients (after, allPass, designedOrder));
    EXPECT_EQ (after, before) << "no redesign";
    EXPECT_EQ (designedOrder, 3);
}

TEST_F (FilterGraphTest, PickingAnOrderStoresItAndRedrawsAfterTheRedesign)
{
    auto f = makeFilter (FilterBand::lowPass, 1, 1000.0f, 0.7f, 0.0f);
    FilterGraph shown (f.get());
    auto* graph = &shown;
    graph->showTypeSelector();
    test::fxui::OnScreen screen (*graph, 400, 200);
    ASSERT_TRUE (renderSettled (screen, *f));
    // In path units a larger bottom means a deeper cut, since y is minus dB.
    const auto before = graph->getCurvePath().getBounds().getBottom();

    // The synchronous notification runs the listener before the call returns, so the band's order
    // can be read on the next line.
    graph->getOrderBox().setSelectedId (4, sendNotificationSync); // "48"
    EXPECT_EQ (f->getBand().order.load(), 4);
    EXPECT_EQ (graph->getOrderBox().getSelectedId(), 4);
    EXPECT_EQ (graph->getOrderBox().getText(), "48");
    // The path still belongs to order 1 until the graph has been through this wait.
    ASSERT_TRUE (renderSettled (screen, *f));
    EXPECT_GT (graph->getCurvePath().getBounds().getBottom(), before + 20.0f) << "four stages cut deeper";

    // A user's pick of a type goes through the processor too.
    graph->getTypeSelector().setSelectedId (1); // index 1: high-pass, id 2
    EXPECT_EQ (f->getBand().filterType.load(), FilterBand::highPass);
}

TEST_F (FilterGraphTest, MovingOntoABoxKeepsBothSelectorsAndLeavingFadesThemOut)
{
    auto f = makeFilter (FilterBand::lowPass, 2, 1000.0f, 0.7f, 0.0f);
    FilterGraph shown (f.get());
    auto* graph = &shown;
    test::fxui::OnScreen screen (*graph, 300, 200);
    auto& type = graph->getTypeSelector();
    auto& order = graph->getOrderBox();
    EXPECT_FALSE (type.isVisible());
    EXPECT_FALSE (order.isVisible());
    // The boxes are 50 by 20 px and keep 2 px from the edges and from each other: 300 - 50 - 2 =
    // 248, and 2 + 20 + 2 = 24.
    EXPECT_EQ (type.getBounds(), Rectangle<int> (248, 2, 50, 20));
    EXPECT_EQ (order.getBounds(), Rectangle<int> (248, 24, 50, 20));

    // Without showTypeSelector (the reverb's graph) hovering shows neither box.
    ASSERT_TRUE (test::modui::hover (*graph, { 100, 100 }));
    EXPECT_FALSE (order.isVisible());
    EXPECT_FALSE (type.isVisible());
    EXPECT_FALSE (graph->isFading());
    // y 300 is below the 200 px graph, so this move leaves it.
    ASSERT_TRUE (test::modui::hover (*graph, { 100, 300 }));
    EXPECT_FALSE (order.isVisible());
    EXPECT_FALSE (type.isVisible());

    graph->showTypeSelector();
    ASSERT_TRUE (test::modui::hover (*graph, { 100, 100 }));
    EXPECT_TRUE (type.isVisible());
    EXPECT_TRUE (order.isVisible());
    // Both boxes reach full opacity first, so the moves below start from a finished fade-in.
    ASSERT_TRUE (pumpUntil ([&] { return order.getAlpha() == 1.0f && type.getAlpha() == 1.0f; }));

    // (270, 30) lies inside the order box. The pointer passes from the graph to its child there,
    // which must not be treated as leaving.
    ASSERT_TRUE (test::modui::hover (*graph, { 270, 30 }));
    EXPECT_TRUE (type.isVisible());
    EXPECT_TRUE (order.isVisible()) << "moving onto the order box keeps both";
    EXPECT_FALSE (graph->isFading());

    ASSERT_TRUE (test::modui::hover (*graph, { 270, 260 }));
    EXPECT_FALSE (type.isVisible());
    EXPECT_FALSE (order.isVisible());
    // The boxes themselves are already hidden at this point; what still runs is the animation, so
    // isFading() and isVisible() answer different questions.
    EXPECT_TRUE (graph->isFading()) << "a proxy of each fades out";
    ASSERT_TRUE (pumpUntil ([&] { return ! graph->isFading(); }, 10000));
}

TEST_F (FilterGraphTest, ADisabledGraphDrawsNoNewCurve)
{
    auto f = makeFilter (FilterBand::lowPass, 2, 1000.0f, 0.7f, 0.0f);
    FilterGraph shown (f.get());
    auto* graph = &shown;
    test::fxui::OnScreen screen (*graph, 300, 200);
    ASSERT_TRUE (renderSettled (screen, *f));
    const auto lit = screen.snapshot();
    // The count of drawn curves is compared below because an unchanged picture alone would not
    // show whether the graph had done the work.
    const int drawn = graph->getNumCurvesDrawn();

    graph->setEnabled (false);
    f->setOrder (6);
    // An enabled graph needs two paints with a message between them to redraw, so three rounds
    // would be enough for a new curve to appear.
    for (int i = 0; i < 3; ++i)
    {
        screen.snapshot();
        test::deliverPending();
    }
    EXPECT_EQ (graph->getNumCurvesDrawn(), drawn);
    const auto grey = screen.snapshot();
    writeArtefact (grey, "filter-graph-disabled");
    // The kept image is greyed: the curve's pixels lose their colour.
    const auto saturationOf = [] (const Image& im)
    {
        float most = 0.0f;
        for (int y = 0; y < im.getHeight(); y += 2)
            for (int x = 0; x < im.getWidth(); x += 2)
                most = jmax (most, im.getPixelAt (x, y).getSaturation());
        return most;
    };
    EXPECT_LE (saturationOf (grey), saturationOf (lit));

    // The order changed while the graph was disabled, so once enabled it has to catch up and draw
    // that response.
    graph->setEnabled (true);
    ASSERT_TRUE (renderSettled (screen, *f));
    EXPECT_GT (graph->getNumCurvesDrawn(), drawn);
}

TEST_F (FilterGraphTest, AResizedGraphRedrawsItsCurveAtTheNewWidthThenAsksForNoFrames)
{
    auto f = makeFilter (FilterBand::lowPass, 2, 1000.0f, 0.7f, 0.0f);
    FilterGraph graph (f.get());
    test::fxui::OnScreen screen (graph, 300, 200);
    ASSERT_TRUE (renderSettled (screen, *f));
    EXPECT_FALSE (graph.hasNewFrame());

    // A new size with no redesign of the band.
    graph.setSize (graph.getWidth() + 80, graph.getHeight());
    // The curve has a point per pixel column, so a new width calls for a new response although the
    // filter is unchanged.
    EXPECT_TRUE (graph.hasNewFrame());
    const int drawn = graph.getNumCurvesDrawn();
    ASSERT_TRUE (renderSettled (screen, *f));
    EXPECT_GT (graph.getNumCurvesDrawn(), drawn);
    // The graph is now 380 px wide and the last point belongs at 379.
    EXPECT_NEAR (graph.getCurvePath().getBounds().getRight(), (float) graph.getWidth() - 1.0f, 1.0f);
    EXPECT_FALSE (graph.hasNewFrame()) << "the response is known for this width";
}

TEST_F (FilterGraphTest, ArtefactsInBothThemes)
{
    auto f = makeFilter (FilterBand::peak, 2, 1200.0f, 2.0f, 9.0f);
    // The filter is made outside the lambda because it has to outlive the graphs made there, which
    // only point to it.
    const auto images = test::modui::artefactsInBothThemes ("filter-graph-peak", 520, 189, [&]
    {
        auto g = std::make_unique<FilterGraph> (f.get());
        g->showTypeSelector();
        return std::unique_ptr<Component> (std::move (g));
    });
    // Over half of the 98280 pixels must differ, more than the curve and the boxes alone could
    // account for, so the background has to change with the theme.
    EXPECT_GT (countDifferences (images[0], images[1], 8), 520 * 189 / 2) << "the theme reaches the graph";
}

TEST_F (FilterGraphTest, TheDebugOverlayShowsOnlyWithShowDebugOnALargeGraph)
{
    auto f = makeFilter (FilterBand::lowPass, 1, 1000.0f, 0.7f, 0.0f);
    FilterGraph graph (f.get());
    test::fxui::OnScreen screen (graph, 300, 250);
    // The line runs down x = 5 from y = 5; the frame-rate read-out sits at y 35 .. 65.
    const Rectangle<int> column (4, 100, 3, 140);
    const auto difference = [&]
    {
        const auto plain = screen.snapshot();
        shared->debugDisplay = true;
        const auto debug = screen.snapshot();
        shared->debugDisplay = false;
        writeArtefact (debug, "filter-graph-debug");
        return countDifferences (plain.getClippedImage (column), debug.getClippedImage (column), 8);
    };
    // The flag is shared beyond this test and the lambda leaves it false, so its value is kept
    // here and put back at the end.
    const bool saved = shared->debugDisplay.load();
    EXPECT_GT (difference(), 100);
    // The parent is resized and the graph follows, which brings it to 299 px, one below the limit,
    // with the height unchanged.
    screen.parent().setSize (299, 250);
    EXPECT_EQ (difference(), 0) << "under 300 px wide";
    shared->debugDisplay = saved;
}

} // namespace filter_graph_test
