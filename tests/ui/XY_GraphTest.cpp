/*
 * Drives an XY graph bound to two processor parameters and checks its pixels, its mouse handling
 * and its frame rate. The tests build a FlatGraph, whose even fill makes a dot or a joining line
 * stand out, and show it on the desktop before painting. paintGraph then calls paint straight into
 * an image, so a test decides when a frame is drawn and can compare two frames that differ in one
 * setting.
 */
#include "UiTestKit.h"
#include "support/TestProcessors.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/XY_Graph.h"

namespace xy_graph_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** Fills its image with one colour and counts its renders. */
    class FlatGraph : public XY_Graph
    {
    public:
        using XY_Graph::XY_Graph;

        void renderGraph() override
        {
            // The count tells a fresh render from a reuse of the kept image.
            ++renders;
            graphImage.clear (graphImage.getBounds(), colour);
        }

        // Draws nothing, so an overlay can't be mistaken for a dot in the pixel checks.
        void paintOverlay (Graphics&) override { ++overlays; }

        Colour colour { 0xff3060c0 };
        int renders = 0, overlays = 0;
    };

    class Graph : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        void show (Component& c, int w, int h)
        {
            c.setBounds (50, 50, w, h);
            c.addToDesktop (0);
            c.setVisible (true);
        }

        /** What paint draws, for a graph that is on screen. */
        Image paintGraph (XY_Graph& g)
        {
            // Calling paint directly leaves out child components and the window's own repaint
            // timing.
            return render (g.getWidth(), g.getHeight(), [&] (Graphics& gr) { g.paint (gr); });
        }

        MouseEvent at (Component& c, Point<int> p) { return makeMouseEvent (c, p); }

        test::PassThroughProcessor processor { 3 };
    };
}

TEST_F (Graph, ASmallGraphShowsOnlyItsFill)
{
    FlatGraph g (&processor, 0, 1);
    // Only the width is small: 19 by 40 is enough to skip both the render and the overlay.
    show (g, 19, 40);
    const auto image = paintGraph (g);
    EXPECT_EQ (g.renders, 0);
    EXPECT_EQ (g.overlays, 0);
    EXPECT_TRUE (regionIs (image, { 0, 0, 19, 40 }, g.findColour (StyleSheet::deepBackgroundColourId), 0));
}

TEST_F (Graph, DotsAndDragsFollowTheTwoParameters)
{
    // The two numbers are the parameter indices for the X and Y axes.
    FlatGraph g (&processor, 0, 1);
    show (g, 200, 100);
    auto* x = processor.getParam (0);
    auto* y = processor.getParam (1);
    ASSERT_NE (x, nullptr);
    ASSERT_EQ (g.paramX.get(), x);
    ASSERT_EQ (g.paramY.get(), y);

    // On 200 by 100, x is 50 / 200 = 0.25 and y is 1 - 25 / 100 = 0.75, since values grow upwards
    // while pixels grow downwards.
    g.mouseDown (at (g, { 50, 25 }));
    EXPECT_NEAR (x->getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (y->getValue(), 0.75f, 1.0e-4f);
    EXPECT_TRUE (x->isInGesture());
    // Positions outside the graph are clamped to its edges: left of and below it gives 0 and 0,
    // right of and above it gives 1 and 1.
    g.mouseDrag (at (g, { -40, 300 }));
    EXPECT_FLOAT_EQ (x->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 0.0f);
    g.mouseDrag (at (g, { 400, -30 }));
    EXPECT_FLOAT_EQ (x->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (y->getValue(), 1.0f);
    // The gesture opened by mouseDown stays open through the drags and must be closed here.
    g.mouseUp (at (g, { 400, -30 }));
    EXPECT_FALSE (x->isInGesture());

    // Half of each range puts the dot at pixel (100, 50).
    x->applyValue (0.5f, true);
    y->applyValue (0.5f, true);
    const auto marked = paintGraph (g);
    g.showMarker = false;
    const auto plain = paintGraph (g);
    EXPECT_EQ (g.renders, 2);
    EXPECT_GT (channelDistance (marked.getPixelAt (100, 50), plain.getPixelAt (100, 50)), 30) << "the dot at the values";
    // Thirty pixels from the dot the two images must match, so the marker stays local.
    EXPECT_EQ (marked.getPixelAt (130, 50), plain.getPixelAt (130, 50));
}

TEST_F (Graph, WithoutParametersNoDotIsDrawnAndTheMouseChangesNothing)
{
    // Index -1 leaves the X axis without a parameter; one missing axis is enough to suppress the
    // dot.
    FlatGraph without (&processor, -1, 1);
    show (without, 200, 100);
    processor.getParam (1)->applyValue (0.5f, true);
    const auto image = paintGraph (without);
    without.showMarker = false;
    EXPECT_EQ (countDifferences (image, paintGraph (without)), 0);

    // If the click were taken, Y would move to 1 - 10 / 100 = 0.9.
    without.mouseDown (at (without, { 10, 10 }));
    without.mouseUp (at (without, { 10, 10 }));
    EXPECT_FLOAT_EQ (processor.getParam (1)->getValue(), 0.5f);
}

TEST_F (Graph, ModulatedDotsAreJoinedOnlyWhenMoreThan14PixelsApart)
{
    FlatGraph g (&processor, 0, 1);
    show (g, 200, 100);
    auto* x = processor.getParam (0);
    x->getValueObject()->setModScalar (0, 1.0f);
    x->applyValue (0.5f, true);
    processor.getParam (1)->applyValue (0.5f, true);

    // The frame without markers is the reference for both distances below.
    g.showMarker = false;
    const auto plain = paintGraph (g);
    g.showMarker = true;

    // 40 pixels apart: the line runs between the dots.
    x->getValueObject()->modOffset = 0.2f;
    // The offset 0.2 of 200 pixels puts the dots at x = 100 and 140, so 120 is the middle of the
    // line.
    auto image = paintGraph (g);
    EXPECT_GT (channelDistance (image.getPixelAt (120, 50), plain.getPixelAt (120, 50)), 4);

    // 13 pixels apart: the gap between the dots stays clear.
    x->getValueObject()->modOffset = 0.065f;
    // The offset 0.065 gives dots at 100 and 113; pixel 106 lies between them and may differ only
    // slightly.
    image = paintGraph (g);
    EXPECT_LE (channelDistance (image.getPixelAt (106, 50), plain.getPixelAt (106, 50)), 2);
    x->getValueObject()->modOffset = 0.0f;
}

TEST_F (Graph, TheDebugReadOutCountsFramesByTheWallClock)
{
    FlatGraph g (&processor, 0, 1);
    show (g, 200, 100);
    juce::int64 now = 1000;
    // The clock captures now by reference, so adding to it moves the graph's time without waiting.
    g.wallClock = [&] { return now; };
    processor.getSharedData().debugDisplay = true;
    paintGraph (g);
    now += 25;
    // Two paints are needed for one interval: 25 ms between them gives 1000 / 25 = 40 frames per
    // second.
    paintGraph (g);
    processor.getSharedData().debugDisplay = false;
    EXPECT_FLOAT_EQ (g.framesPerSecond, 40.0f);
}

TEST_F (Graph, ADisabledProcessorFreezesTheLastImageInGrey)
{
    FlatGraph g (&processor, 0, 1);
    show (g, 200, 100);
    const auto active = paintGraph (g).getPixelAt (20, 80);
    processor.getEnabledParam()->applyValue (0.0f, true);
    // This paint must reuse the first image, which is why the render count below stays at 1.
    const auto frozen = paintGraph (g).getPixelAt (20, 80);
    processor.getEnabledParam()->applyValue (1.0f, true);
    EXPECT_EQ (g.renders, 1);
    EXPECT_LT (frozen.getSaturation(), active.getSaturation() * 0.5f);
    // Black has no saturation either, so the brightness check rules out a blank frame.
    EXPECT_GT (frozen.getBrightness(), 0.05f);
}

TEST_F (Graph, ArtefactOfAModulatedGraph)
{
    FlatGraph g (&processor, 0, 1);
    show (g, 200, 120);
    processor.getParam (0)->getValueObject()->setModScalar (0, 1.0f);
    processor.getParam (0)->applyValue (0.3f, true);
    processor.getParam (1)->applyValue (0.6f, true);
    // The dots sit at x = 60 and 120, far enough apart for the picture to include the joining
    // line.
    processor.getParam (0)->getValueObject()->modOffset = 0.3f;
    const auto image = paintGraph (g);
    processor.getParam (0)->getValueObject()->modOffset = 0.0f;
    writeArtefact (image, "xy_graph_modulated");
    EXPECT_FALSE (isBlank (image));
}

} // namespace xy_graph_test
