/*
 * Renders the curve, glow, face, frame and panel painters into off-screen images and checks the
 * pixels they leave. A test typically builds a plain Component, gives it a size and colours, calls
 * a painter inside a render callback and compares alpha, hue or distance from a known colour. The
 * curve painter also returns the transform it used, so its mapping is checked by numbers as well.
 * A test that installs a StyleSheet declares it before the component and detaches it at the end,
 * because a component merely refers to its look and feel and must not outlive it while attached.
 */
#include "UiTestKit.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

namespace panel_painters_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    // Null when the machine has no display, so a test that needs a screen position checks this
    // first and skips itself.
    const Displays::Display* mainDisplay() { return Desktop::getInstance().getDisplays().getPrimaryDisplay(); }

    // Dereferences the display unchecked: call it only once mainDisplay() is known to be non-null.
    // The halves are integer divisions, so an area 1921 wide starting at x 0 gives 960.
    Point<int> userCentre()
    {
        const auto user = mainDisplay()->userArea;
        return { user.getX() + user.getWidth() / 2, user.getY() + user.getHeight() / 2 };
    }

    /** A flat horizontal curve from x = 0 to 1 at value y. */
    Path flatCurve (float y)
    {
        Path p;
        p.startNewSubPath (0, y);
        p.lineTo (1, y);
        return p;
    }
}

TEST (CurveGraph, NarrowComponentsAndCurvesWithoutWidthDrawNothing)
{
    // The narrow component gets a good curve and the wide one gets bad curves, so each case has a
    // single reason to draw nothing.
    Component narrow, wide;
    narrow.setSize (19, 100);
    wide.setSize (100, 100);

    // Both points share x = 5, so the curve's bounds have no width and no horizontal scale can be
    // derived from them.
    Path vertical;
    vertical.startNewSubPath (5, 0);
    vertical.lineTo (5, 1);

    const std::tuple<Component*, Path, const char*> cases[] = {
        { &narrow, flatCurve (0.5f), "narrow" },
        { &wide, vertical, "flat in x" },
        { &wide, Path(), "empty" },
    };
    for (auto& [c, curve, name] : cases)
    {
        // Starts as a scale by 3, so the identity check below passes only if the painter really
        // returned an identity.
        AffineTransform t = AffineTransform::scale (3.0f);
        const auto image = render (c->getWidth(), c->getHeight(), [&] (Graphics& g) { t = paintCurveGraph (g, *c, curve, 0, 1, 0, 2); });
        EXPECT_TRUE (t.isIdentity()) << name;
        EXPECT_TRUE (isBlank (image)) << name;
    }
}

TEST (CurveGraph, MapsTheRangeAndClampsTheBaseline)
{
    StyleSheet sheet;
    Component c;
    c.setLookAndFeel (&sheet);
    c.setSize (100, 100);
    // Pixels are measured against this background colour: a channel distance above 6 counts as
    // painted, a smaller one as bare background.
    const auto deep = sheet.findColour (StyleSheet::deepBackgroundColourId);

    // Curve at value 0.5 of the range 0..1, no margin: it lands on y = 50.
    struct Case { float baseline; bool filledAbove, filledBelow; };
    // Values grow downwards in the image. A baseline of 10 lies past the range's end at the
    // bottom, so the fill covers the half under the curve; -10 lies before its start at the top,
    // so the fill covers the half above.
    const Case cases[] = { { 10.0f, false, true }, { -10.0f, true, false } };
    for (auto& k : cases)
    {
        SCOPED_TRACE (k.baseline);
        AffineTransform t;
        const auto image = render (100, 100, [&] (Graphics& g) { t = paintCurveGraph (g, c, flatCurve (0.5f), 0, 1, k.baseline, 0); });
        const auto mapped = Point<float> (0.5f, 0.5f).transformedBy (t);
        EXPECT_NEAR (mapped.x, 50.0f, 0.01f);
        EXPECT_NEAR (mapped.y, 50.0f, 0.01f);
        EXPECT_EQ (channelDistance (image.getPixelAt (50, 25), deep) > 6, k.filledAbove);
        EXPECT_EQ (channelDistance (image.getPixelAt (50, 75), deep) > 6, k.filledBelow);
        // The curve itself runs along y = 50, so this pixel must differ from the background
        // whichever side is filled.
        EXPECT_GT (channelDistance (image.getPixelAt (50, 50), deep), 6);
    }

    // The mapping always takes in x = 0 and the whole range, with margins of m and 2m.
    Path right;
    // The curve covers x 2 to 4, yet the mapping starts at 0: four units share the 90 pixels
    // between the margins of 5, or 22.5 each, which puts the curve's own start at x = 50.
    // Vertically the range -1 to 1 shares the 80 pixels between margins of 10, so value 0 lands on
    // y = 50.
    right.startNewSubPath (2, 0.25f);
    right.lineTo (4, 0.75f);
    AffineTransform t;
    render (100, 100, [&] (Graphics& g) { t = paintCurveGraph (g, c, right, -1, 1, 0, 5); });
    EXPECT_NEAR (Point<float> (0, -1).transformedBy (t).x, 5.0f, 0.01f);
    EXPECT_NEAR (Point<float> (4, -1).transformedBy (t).x, 95.0f, 0.01f);
    EXPECT_NEAR (Point<float> (0, -1).transformedBy (t).y, 10.0f, 0.01f);
    EXPECT_NEAR (Point<float> (0, 1).transformedBy (t).y, 90.0f, 0.01f);

    c.setLookAndFeel (nullptr);
}

TEST (CurveGraph, AreaUnderCurveUsesOnlyTheFirstSubPath)
{
    // The first sub-path spans x 0 to 10 and y 2 to 5 and is closed; the second lies far off at x
    // 50 to 60 with negative y. Any point taken from the second would pull the top of the bounds
    // below zero.
    Path curve;
    curve.startNewSubPath (0, 5);
    curve.lineTo (10, 2);
    curve.closeSubPath();
    curve.startNewSubPath (50, -40);
    curve.lineTo (60, -45);

    // The first sub-path stops at x = 10 but the area reaches 60: its right edge comes from the
    // bounds of the whole curve, while its outline follows the first sub-path alone.
    const auto area = makeAreaUnderCurve (curve, 20.0f);
    const auto b = area.getBounds();
    EXPECT_FLOAT_EQ (b.getX(), 0.0f);
    EXPECT_FLOAT_EQ (b.getRight(), 60.0f) << "ends at the curve's right edge";
    EXPECT_FLOAT_EQ (b.getY(), 2.0f) << "the second sub-path is left out";
    EXPECT_FLOAT_EQ (b.getBottom(), 20.0f);
    EXPECT_TRUE (area.isUsingNonZeroWinding());

    // The source has two starts and one close. The area must hold one start and no close, as a
    // close carried over from the curve would end the outline before it runs down to the baseline.
    int starts = 0, closes = 0;
    Path::Iterator it (area);
    while (it.next())
    {
        starts += it.elementType == Path::Iterator::startNewSubPath ? 1 : 0;
        closes += it.elementType == Path::Iterator::closePath ? 1 : 0;
    }
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (closes, 0);
}

TEST (GlowBackground, SmallComponentsGlowAsIf200AndCentredComponentsGlowInTheMiddle)
{
    if (mainDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    StyleSheet sheet;

    Component c;
    c.setLookAndFeel (&sheet);
    // Without a parent the component's bounds are also its screen position, so this puts its
    // middle on the centre of the display's user area.
    c.setBounds (Rectangle<int> (60, 60).withCentre (userCentre()));
    const auto small = render (60, 60, [&] (Graphics& g) { paintGlowBackground (g, c); });
    // Sized as for 200: the glow still reaches the corner with most of its centre's alpha.
    const auto centreAlpha = small.getPixelAt (30, 30).getAlpha();
    EXPECT_GT (centreAlpha, 0);
    // Doubling the corner keeps the test in whole numbers: for a centre alpha of 41, a corner of
    // 21 passes and one of 20 fails.
    EXPECT_GE (small.getPixelAt (0, 0).getAlpha() * 2, centreAlpha);

    // Both sides are now longer than 200, and the four probes sit 10 or 20 pixels in from the
    // edges, where the glow must have faded below its middle.
    c.setBounds (Rectangle<int> (300, 240).withCentre (userCentre()));
    const auto big = render (300, 240, [&] (Graphics& g) { paintGlowBackground (g, c); });
    const auto middle = big.getPixelAt (150, 120).getAlpha();
    for (auto p : { Point<int> (20, 120), Point<int> (280, 120), Point<int> (150, 10), Point<int> (150, 230) })
        EXPECT_LT (big.getPixelAt (p.x, p.y).getAlpha(), middle) << p.toString();
    // x 40 and x 260 both lie 110 pixels from the middle at 150, so a centred glow gives them
    // equal alpha but for rounding.
    EXPECT_NEAR (big.getPixelAt (40, 120).getAlpha(), big.getPixelAt (260, 120).getAlpha(), 2);

    c.setLookAndFeel (nullptr);
}

TEST (RaisedFace, TransparentBaseMeansSurfaceColourAndDisabledDesaturates)
{
    Component parent, c;
    parent.addAndMakeVisible (c);
    c.setSize (80, 40);
    // A colour set on the component itself takes precedence over its look and feel, so the surface
    // colour is fixed without installing a StyleSheet.
    c.setColour (StyleSheet::surfaceColourId, Colour (0xffcc3333));

    const auto image = render (80, 40, [&] (Graphics& g) { paintRaisedFace (g, c); });
    const auto face = image.getPixelAt (40, 20);
    // Hue is compared instead of the whole colour, which leaves the painter free to lighten or
    // darken the face.
    EXPECT_NEAR (face.getHue(), Colour (0xffcc3333).getHue(), 0.01f);
    EXPECT_EQ (face.getAlpha(), 255);

    // The explicit blue has to win over the red surface colour still set on the component.
    const auto given = render (80, 40, [&] (Graphics& g) { paintPanelBackground (g, c, Colour (0xff3333cc)); });
    EXPECT_NEAR (given.getPixelAt (40, 20).getHue(), Colour (0xff3333cc).getHue(), 0.01f);

    // Disabling the parent is enough, since isEnabled() on a child is false while an ancestor is
    // disabled.
    parent.setEnabled (false);
    const auto disabled = render (80, 40, [&] (Graphics& g) { paintLitPanel (g, c); });
    // The base colour has a saturation of 0.75; a face pixel that kept it would have to drop to
    // 0.375, within 0.03.
    EXPECT_NEAR (disabled.getPixelAt (40, 20).getSaturation(), face.getSaturation() * 0.5f, 0.03f);
    parent.removeChildComponent (&c);
}

TEST (PanelPictures, AKeptFaceOrPanelDrawsThePixelsOfBlendingItsWholePictureOverWhatLiesBelow)
{
    // A noisy opaque backdrop shows any pixel the kept picture draws otherwise.
    const auto backdrop = [] (Graphics& g, int w, int h) {
        // Seeded afresh on each call, so every backdrop of one size has the same noise and a
        // difference can come only from the painter.
        Random random (5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The three shifted channels leave the alpha bits at zero, so opacity is set
                // separately.
                g.setColour (Colour (random.nextInt (256) << 16 | random.nextInt (256) << 8 | random.nextInt (256)).withAlpha ((uint8) 255));
                g.fillRect (x, y, 1, 1);
            }
    };
    struct Case
    {
        const char* name;
        std::function<void (Graphics&, Component&)> paint;
    };
    const Case painters[] = { { "raised face", [] (Graphics& g, Component& c) { paintRaisedFace (g, c); } },
                              { "two-tone panel", [] (Graphics& g, Component& c) { paintTwoTonePanel (g, c); } } };
    // The sizes go down to 2 and 3 pixels wide, where left and right edges meet or nearly meet,
    // and include odd sides that have no exact half.
    for (const auto& painter : painters)
        for (const auto size : { Point<int> (400, 116), Point<int> (80, 40), Point<int> (31, 17), Point<int> (2, 12), Point<int> (3, 12) })
        {
            Component parent, c;
            parent.addAndMakeVisible (c);
            c.setSize (size.x, size.y);
            c.setColour (StyleSheet::surfaceColourId, Colour (0xff4a5a6a));
            // With alpha 0xa8, about two thirds, the outline lets the backdrop through. Painting
            // layers straight onto the backdrop could then round differently from blending the
            // finished picture once.
            c.setColour (StyleSheet::outlineColourId, Colour (0xa8d0d0d0));
            const int w = size.x, h = size.y;

            // Painted on an empty image of its own, then laid over the noise in one blend to make
            // the reference.
            const auto picture = render (w, h, [&] (Graphics& g) { painter.paint (g, c); });
            const auto expected = render (w, h, [&] (Graphics& g) {
                backdrop (g, w, h);
                g.drawImageAt (picture, 0, 0);
            });
            for (int pass = 0; pass < 2; ++pass) // drawn anew and from the kept picture
            {
                const auto drawn = render (w, h, [&] (Graphics& g) {
                    backdrop (g, w, h);
                    painter.paint (g, c);
                });
                EXPECT_EQ (countDifferences (drawn, expected), 0) << painter.name << " " << size.toString() << " pass " << pass;
            }
            parent.removeChildComponent (&c);
        }
}

TEST (ShadedFrame, NarrowComponentsGetSideStripsOfTheirFullWidth)
{
    // Counts the fully transparent pixels in rows 10 to 29 of 40, clear of the frame's top and
    // bottom edges, so only the side strips can cover them.
    auto transparentInMiddleRows = [] (int width)
    {
        Component c;
        c.setBounds (0, 0, width, 40);
        c.setColour (StyleSheet::surfaceColourId, Colour (0xff808080));
        const auto image = render (width, 40, [&] (Graphics& g) { paintShadedFrame (g, c); });
        return countPixels (image, { 0, 10, width, 20 }, [] (Colour p) { return p.getAlpha() == 0; });
    };
    // At 3 and 4 pixels wide the two strips must cover the whole row between them; at 12 a gap has
    // to remain in the middle.
    EXPECT_EQ (transparentInMiddleRows (3), 0);
    EXPECT_EQ (transparentInMiddleRows (4), 0);
    EXPECT_GT (transparentInMiddleRows (12), 0);
}

TEST (PanelPainters, SharedPaintersDrawInsideTheirArea)
{
    StyleSheet sheet;
    Component c;
    c.setLookAndFeel (&sheet);
    c.setSize (120, 40);

    // Each painter gets the same area, x 10 to 109 and y 5 to 24, well inside the 120 by 40 image.
    const std::pair<const char*, std::function<void (Graphics&)>> painters[] = {
        { "titled", [&] (Graphics& g) { paintTitledPanel (g, c, "Title", { 10, 5, 100, 20 }); } },
        { "section", [&] (Graphics& g) { paintSectionHeader (g, c, "Section", { 10, 5, 100, 20 }); } },
        { "shifting", [&] (Graphics& g) { paintShiftingGradient (g, { 10, 5, 100, 20 }, Colours::orange); } },
    };
    for (auto& [name, paint] : painters)
    {
        const auto image = render (120, 40, paint);
        EXPECT_FALSE (isBlank (image)) << name;
        // The probed strips keep 5 rows below the area and 2 columns to its left out of the count,
        // which leaves room for soft edges.
        EXPECT_EQ (countPixels (image, { 0, 30, 120, 10 }, [] (Colour p) { return p.getAlpha() > 0; }), 0) << name;
        EXPECT_EQ (countPixels (image, { 0, 0, 8, 40 }, [] (Colour p) { return p.getAlpha() > 0; }), 0) << name;
    }

    // The pixel at (60, 15) is the centre of the area, 10 + 100 / 2 and 5 + 20 / 2. With no title
    // passed, no letter can cover it.
    const auto section = render (120, 40, [&] (Graphics& g) { paintSectionHeader (g, c, {}, { 10, 5, 100, 20 }); });
    EXPECT_TRUE (pixelIs (section, 60, 15, sheet.findColour (StyleSheet::mutedIndicatorColourId), 2));

    const auto twoTone = render (120, 40, [&] (Graphics& g) { paintTwoTonePanel (g, c); });
    // The two probes lie 10 pixels in from either side on the middle row, so they compare the left
    // tone with the right.
    EXPECT_GT (twoTone.getPixelAt (10, 20).getBrightness(), twoTone.getPixelAt (110, 20).getBrightness());

    c.setLookAndFeel (nullptr);
}

} // namespace panel_painters_test
