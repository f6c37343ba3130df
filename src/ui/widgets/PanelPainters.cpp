/*
 * Paints the backgrounds, frames, headers and curve graphs of components straight from their
 * style-sheet colours and current bounds. The glow, the shaded frame and the raised face also read
 * where the component sits on its display, so a moved component shows its new light only at its
 * next paint. The glow, the raised face and the two-tone panel are drawn through pictures kept per
 * component, each with a key built from the values its painting lambda uses. A new input to such a
 * lambda must therefore go into the key too, unless it follows from values already there.
 */
#include "PanelPainters.h"
#include "CachedPicture.h"
#include "StyleSheet.h"

using namespace juce;

namespace
{
    /** The user area of the display that shows c's screen bounds; empty when none is known. */
    Rectangle<int> userAreaFor (const Component& c)
    {
        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds()))
            return display->userArea;
        // Callers then take the origin as the display's centre, because the centre of an empty
        // rectangle at 0, 0 is 0, 0.
        return {};
    }

    Point<int> userCentre (const Rectangle<int>& user)
    {
        return { user.getX() + user.getWidth() / 2, user.getY() + user.getHeight() / 2 };
    }

    // True once the path holds a line or curve; sub-path starts and closes alone do not count, and
    // an empty path gives false.
    bool hasDrawnSegments (const Path& p)
    {
        Path::Iterator it (p);
        while (it.next())
            if (it.elementType == Path::Iterator::lineTo || it.elementType == Path::Iterator::quadraticTo
                || it.elementType == Path::Iterator::cubicTo)
                return true;
        return false;
    }

    // A source counts when it is over c or one of its descendants. A mouse needs no button down,
    // but a touch source counts only while it is pressed.
    bool isHovered (Component& c)
    {
        for (auto& source : Desktop::getInstance().getMouseSources())
        {
            auto* under = source.getComponentUnderMouse();
            if (under == nullptr || (under != &c && ! c.isParentOf (under)))
                continue;
            // The first source over c decides.
            return source.getCurrentModifiers().isAnyMouseButtonDown() || ! source.isTouch();
        }
        return false;
    }

    /** A picture kept in a component's properties, so it goes with the component. */
    struct KeptPicture : public ReferenceCountedObject
    {
        CachedPicture picture;
    };

    // Finds the picture under name or makes it on first use; a property of another type under that
    // name is replaced. Each kind of picture needs its own name, or two painters of one component
    // would share a single picture and key.
    CachedPicture& keptPicture (Component& c, const Identifier& name)
    {
        auto& properties = c.getProperties();
        if (auto* kept = dynamic_cast<KeptPicture*> (properties[name].getObject()))
            return kept->picture;
        auto* made = new KeptPicture();
        // The var takes a reference to the new object, and the property set then holds it; without
        // this nothing would own the picture that is returned.
        properties.set (name, var (made));
        return made->picture;
    }

    /** Draws a panel picture kept for c. JUCE leaves the right-most columns of a shape that
        fills the width partly covered, so no row of the whole picture is opaque and every pixel
        would be blended: a copy of the whole picture's pixels but those columns, whose opaque
        rows are copied, draws the rest, and the whole picture only those columns. */
    void drawPanelPicture (Graphics& g, Component& c, CachedPicture::Slot slot, const Identifier& narrowName,
                           const CachedPicture::Key& key, const std::function<void (Graphics&)>& paintPicture)
    {
        // Width in pixels of the right-hand strip drawn separately. For a 200 pixel wide component
        // the narrow copy covers x 0 to 198 and the whole picture supplies 198 to 200. A component
        // no wider than the strip would leave nothing for the copy.
        constexpr int edge = 2;
        const int w = c.getWidth(), h = c.getHeight();
        auto& whole = CachedPicture::of (c, slot);
        // A scaled context draws the picture itself.
        if (w <= edge || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
            return whole.draw (g, w, h, key, paintPicture);
        // Drawn into a narrower image, the shape would again leave that image's last column partly covered.
        keptPicture (c, narrowName).draw (g, w - edge, h, key, [&] (Graphics& ng) { whole.draw (ng, w, h, key, paintPicture); });
        // The narrower clip is for the strip only; the saved state restores the caller's clip on
        // return. Nothing is drawn when the strip lies outside the area being repainted.
        const Graphics::ScopedSaveState save (g);
        if (g.reduceClipRegion (w - edge, 0, edge, h))
            whole.draw (g, w, h, key, paintPicture);
    }
}

void paintTitledPanel (Graphics& g, Component& c, const String& title, Rectangle<float> r)
{
    // The gradient is radial, centred on the middle of the top edge, and its radius is half the
    // width: in a 200 pixel wide panel the surface colour is reached 100 pixels from that point.
    g.setGradientFill (ColourGradient (c.findColour (StyleSheet::widgetColourId), r.getX() + r.getWidth() * 0.5f, r.getY(),
                                       c.findColour (StyleSheet::surfaceColourId), r.getX(), r.getY(), true));
    g.fillRect (r);

    g.setColour (c.findColour (StyleSheet::secondTextColourId));
    g.setFont (Font (10.0f, Font::italic));
    g.drawText (title, Rectangle<int> ((int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight()),
                Justification::centred, true);

    g.setColour (c.findColour (StyleSheet::textColourId).withAlpha ((uint8) 128));
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), 1.0f);
}

void paintSectionHeader (Graphics& g, Component& c, const String& label, Rectangle<float> r)
{
    g.setColour (c.findColour (StyleSheet::mutedIndicatorColourId));
    g.fillRoundedRectangle (r, 4.0f);
    g.setFont (Font (10.0f, Font::italic));
    g.setColour (c.findColour (StyleSheet::indicatorContrastColourId));
    g.drawText (label, r, Justification::centred, false);
}

// Works out the glow's colours and its two gradient points in the component's own coordinates. The
// centre slides from the middle of the component towards the middle of the display, further the
// further away the component is. Example: 400 by 300, centred 200 pixels right of the display's
// centre, gives a distance of 0.5 widths, an offset of 100 and a glow centre at (100, 150).
GlowLayout getGlowLayout (const Component& c)
{
    const auto glow = c.findColour (StyleSheet::textColourId).interpolatedWith (Colours::white, 0.5f);
    // The minimum of 200 keeps the offset and the division by W usable for tiny or empty
    // components.
    const auto W = (float) jmax (c.getWidth(), 200), H = (float) jmax (c.getHeight(), 200);

    const auto sb = c.getScreenBounds();
    const Point<float> centre ((float) sb.getX() + (float) sb.getWidth() * 0.5f, (float) sb.getY() + (float) sb.getHeight() * 0.5f);
    const auto uc = userCentre (userAreaFor (c)).toFloat();

    // Measured clockwise from straight up, from the display's centre to the component's; adding pi
    // below turns it back towards the display's centre.
    const auto a0 = std::atan2 (centre.x - uc.x, uc.y - centre.y);
    // Distance in component widths. A component without width would divide by zero, so it counts
    // as centred.
    const auto d = sb.getWidth() > 0 ? centre.getDistanceFrom (uc) / (float) sb.getWidth() : 0.0f;
    const auto t = jlimit (0.0f, 1.0f, d);

    const auto angle = a0 + MathConstants<float>::pi;
    const auto offset = t * W * 0.5f;
    const auto px = std::sin (angle) * offset + (float) (c.getWidth() / 2);
    const auto py = (float) (c.getHeight() / 2) - std::cos (angle) * offset;

    // The outer point lies half a width beyond the side nearer to the glow centre. In the 400
    // pixel example the centre at x 100 gives -200, a radius of 300 and 0.6 - 0.75, which is
    // raised to the minimum strength of 0.07, an alpha of 18.
    const auto qx = px > W * 0.5f ? 1.5f * W : -0.5f * W;
    const Point<float> edge (qx, H * 0.5f);
    const auto r2 = Point<float> (px, py).getDistanceFrom (edge);
    const auto strength = (float) jlimit (0.07, 0.6, 0.6 - (double) r2 / (double) W);

    return { glow.withAlpha ((uint8) roundToInt (strength * 255.0f)), glow.withAlpha ((uint8) 0), { px, py }, edge };
}

void paintGlowBackground (Graphics& g, Component& c)
{
    const auto glow = getGlowLayout (c);
    const auto paintGlow = [&] (Graphics& gg) {
        gg.setGradientFill (ColourGradient (glow.inner, glow.centre.x, glow.centre.y, glow.outer, glow.edge.x, glow.edge.y, true));
        gg.fillRect (gg.getClipBounds());
    };
    // The cached picture covers the component: a painter drawing elsewhere draws directly.
    if (! c.getLocalBounds().contains (g.getClipBounds()))
        return paintGlow (g);
    CachedPicture::Key key;
    // The outer colour needs no entry: it is the inner colour with alpha 0.
    key.add (glow.inner).add (glow.centre).add (glow.edge).add (c.getWidth()).add (c.getHeight());
    CachedPicture::of (c, CachedPicture::glowSlot).draw (g, c.getWidth(), c.getHeight(), key, paintGlow);
}

void paintShadedFrame (Graphics& g, Component& c)
{
    const auto sb = c.getScreenBounds();
    const auto uc = userCentre (userAreaFor (c));
    const auto angle = std::atan2 ((float) (uc.x - (sb.getX() + sb.getWidth())), (float) sb.getY() + (float) sb.getHeight() * 0.5f);

    const auto surface = c.findColour (StyleSheet::surfaceColourId);
    const auto s1 = surface.withBrightness (angle);
    const auto s2 = surface.withBrightness (std::sin (angle));
    const auto t1 = s1.withAlpha ((uint8) 26), t2 = s2.withAlpha ((uint8) 26);

    const int w = c.getWidth(), h = c.getHeight();
    // Limits the strips to the component: at a width of 3 the right strip starts at x 0 instead of
    // -1.
    const int kx = jmin (4, w), ky = jmin (4, h);
    const auto fw = (float) w, fh = (float) h;

    g.setGradientFill (ColourGradient (t1, fw - 4.0f, 0, s1, fw, 0, false));
    g.fillRect (w - kx, 0, kx, h);
    g.setGradientFill (ColourGradient (t1, 4.0f, 0, s1, 0, 0, false));
    g.fillRect (0, 0, kx, h);
    g.setGradientFill (ColourGradient (s1, 0, 0, t1, 0, 4.0f, false));
    g.fillRect (0, 0, w, ky);
    g.setGradientFill (ColourGradient (t2, 0, fh - 4.0f, s2, 0, fh, false));
    g.fillRect (0, h - ky, w, ky);
}

// The angle, clockwise from straight up, from the component's centre to the middle of the top edge
// of the display's user area. A component right below that point gets 0; one centred 300 pixels to
// its left and 300 below gets pi / 4.
float getLightAngle (const Component& c)
{
    const auto sb = c.getScreenBounds();
    const auto user = userAreaFor (c);
    const auto uc = userCentre (user);
    return std::atan2 ((float) (uc.x - (sb.getX() + sb.getWidth() / 2)),
                       (float) ((sb.getY() + sb.getHeight() / 2) - user.getY()));
}

// Derives all colours first, then draws through the kept picture, so hover, enablement or a new
// position shows up as a changed key. A base with all four channels zero stands for the surface
// colour.
void paintRaisedFace (Graphics& g, Component& c, Colour base)
{
    const auto fw = (float) c.getWidth(), fh = (float) c.getHeight();
    const auto d = (fw + fh) / 15000.0f;

    if (base.getARGB() == 0)
        base = c.findColour (StyleSheet::surfaceColourId);
    if (! c.isEnabled())
        base = base.withMultipliedSaturation (0.5f);

    // The far gradient colours are taken before the hover tint, so hovering brightens only the
    // near ends, base and rim1. The hue turn grows with size: 300 by 150 pixels gives 450 / 15000,
    // or 0.03 of the colour circle.
    const auto face2 = base.withRotatedHue (d);
    auto rim1 = base.withMultipliedSaturation (0.5f).withMultipliedBrightness (1.5f);
    auto rim2 = rim1.withRotatedHue (d);

    if (isHovered (c))
    {
        base = base.withMultipliedBrightness (1.3f);
        rim1 = rim1.withMultipliedBrightness (1.3f);
    }

    if (c.isOnDesktop())
    {
        base = base.withMultipliedBrightness (1.5f);
        rim1 = rim1.withMultipliedBrightness (1.5f);
        rim2 = rim2.withMultipliedBrightness (1.5f);
    }

    const auto angle = getLightAngle (c);
    // A point one component height from the top-left corner in the light's direction; at pi / 2 it
    // is (fh, 0).
    const Point<float> v (std::sin (angle) * fh, -std::cos (angle) * fh);

    const auto paintFace = [&] (Graphics& fg) {
        fg.setGradientFill (ColourGradient (base, 0, 0, face2, v.x, v.y, false));
        fg.fillRoundedRectangle (0, 0, fw, fh, 4.0f);
        fg.setGradientFill (ColourGradient (rim1, 0, 0, rim2, v.x, v.y, false));
        fg.drawRoundedRectangle (1.0f, 1.0f, fw - 2.0f, fh - 2.0f, 4.0f, 1.0f);
    };
    CachedPicture::Key key;
    key.add (base).add (face2).add (rim1).add (rim2).add (v).add (c.getWidth()).add (c.getHeight());
    drawPanelPicture (g, c, CachedPicture::raisedFaceSlot, "raisedFaceWithoutRightColumn", key, paintFace);
}

void paintShiftingGradient (Graphics& g, Rectangle<float> r, Colour col)
{
    g.setColour (col);
    g.fillRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, jmax (r.getWidth() - 2.0f, 0.0f), jmax (r.getHeight() - 2.0f, 0.0f), 4.0f);

    // The hues follow the left and right edges of r, so neighbours in the same colour match where
    // they meet: a cell from 0 to 300 ends on a turn of 0.02, and the next one, starting at 300,
    // begins with it.
    const auto a = col.withMultipliedBrightness (1.35f).withRotatedHue (r.getX() / 15000.0f);
    const auto b = col.withMultipliedBrightness (0.75f).withRotatedHue ((r.getWidth() + r.getX()) / 15000.0f);
    const auto w = (double) r.getWidth(), h = (double) r.getHeight();
    g.setGradientFill (ColourGradient (a, (float) (0.2 * w), (float) (0.2 * h), b, (float) (0.9 * w), (float) (0.9 * h), true));

    // The two strokes overlap: this one covers depths 0.75 to 2.25 from the edge of r and the next
    // 0 to 1.5, giving one rim 2.25 pixels deep.
    g.drawRoundedRectangle (r.getX() + 1.5f, r.getY() + 1.5f, jmax (r.getWidth() - 3.0f, 0.0f), jmax (r.getHeight() - 3.0f, 0.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, jmax (r.getWidth() - 1.5f, 0.0f), jmax (r.getHeight() - 1.5f, 0.0f), 4.0f, 1.5f);
}

void paintTwoTonePanel (Graphics& g, Component& c)
{
    const auto fw = (float) c.getWidth(), fh = (float) c.getHeight();
    const auto a = fw / 15000.0f;
    const auto surface = c.findColour (StyleSheet::surfaceColourId);
    const auto outline = c.findColour (StyleSheet::outlineColourId);

    const auto paintPanel = [&] (Graphics& pg) {
        pg.setGradientFill (ColourGradient (surface, 0, 0, surface.withMultipliedBrightness (0.75f).withRotatedHue (a), fw, 0, false));
        pg.fillRoundedRectangle (0, 0, fw, fh, 4.0f);
        pg.setGradientFill (ColourGradient (outline, 0, 0, outline.withRotatedHue (a), fw, 0, false));
        pg.drawRoundedRectangle (0, 0, fw, fh, 4.0f, 1.0f);
    };
    CachedPicture::Key key;
    // The hue turn is not added because it depends on the width alone, which is in the key.
    key.add (surface).add (outline).add (c.getWidth()).add (c.getHeight());
    drawPanelPicture (g, c, CachedPicture::twoTonePanelSlot, "twoTonePanelWithoutRightColumn", key, paintPanel);
}

// Scales the curve into the component, fills between it and the baseline, strokes it, and returns
// the transform from curve units to pixels so callers can place further points. Nothing is drawn
// and the identity comes back when the component is under 20 pixels wide or the curve has no
// width. The curve is a copy, so the caller's path stays unscaled.
AffineTransform paintCurveGraph (Graphics& g, Component& c, Path curve, float rangeStart, float rangeEnd,
                                 float baselineValue, float m)
{
    const auto W = (float) c.getWidth(), H = (float) c.getHeight();
    const auto b = curve.getBounds();
    if (W < 20.0f || b.getWidth() == 0.0f)
        return {};

    const auto deep = c.findColour (StyleSheet::deepBackgroundColourId);
    g.setColour (deep);
    g.fillRect (Rectangle<int> (0, 0, (int) W, (int) H));

    // Zero is included in x, and the given range, in either order, in y. As the curve has width,
    // xMax is above xMin and the division below is valid.
    const auto xMin = jmin (b.getX(), 0.0f), xMax = jmax (b.getRight(), 0.0f);
    const auto yMin = jmin (b.getY(), rangeStart, rangeEnd), yMax = jmax (b.getBottom(), rangeStart, rangeEnd);

    const auto sx = (W - 2.0f * m) / (xMax - xMin);
    // A curve flat in y over an empty range keeps its scale rather than dividing by zero.
    const auto sy = yMax > yMin ? (H - 4.0f * m) / (yMax - yMin) : 1.0f;
    // Leaves m at each side and 2m above and below; y is not flipped, so larger values lie lower.
    // With W 220, H 120, m 10 and both axes running 0 to 1, the scales are 200 and 80, which puts
    // (0, 0) at (10, 20) and (1, 1) at (210, 100).
    const auto t = AffineTransform::scale (sx, sy).translated (m - xMin * sx, 2.0f * m - yMin * sy);
    curve.applyTransform (t);

    const auto baselineY = jlimit (0.0f, H, sy * baselineValue + 2.0f * m - yMin * sy);
    // Moves the brightness by half and wraps it, so the curve stands out from any background: 0.1
    // becomes 0.6 and 0.7 becomes 0.2.
    const auto C = deep.withBrightness (std::fmod (deep.getBrightness() + 0.5f, 1.0f));
    const auto area = makeAreaUnderCurve (curve, baselineY);
    const bool clipEmpty = g.getClipBounds().isEmpty();

    const auto fillColour = C.withAlpha ((uint8) 168).withRotatedHue (0.1f);
    ColourGradient fill (fillColour, 0, 0, fillColour, 0, H, false);
    // The fill is transparent at the baseline and gains colour towards the top and bottom. The
    // stop must lie within 0 to 1, and a zero height has no ratio to take.
    fill.addColour (H > 0.0f ? jlimit (0.0, 1.0, (double) (baselineY / H)) : 0.0, C.withAlpha ((uint8) 0));
    if (! clipEmpty && hasDrawnSegments (area))
    {
        g.setGradientFill (fill);
        g.fillPath (area);
    }

    // A radial fade from the middle of the graph: opaque there, 80 percent at 0.7 of the way to
    // the corner and 20 percent at the corner.
    ColourGradient stroke (C, W * 0.5f, H * 0.5f, C.withRotatedHue (0.2f).withAlpha ((uint8) 51), 0, 0, true);
    stroke.addColour (0.7, C.withAlpha ((uint8) 204));
    if (! clipEmpty && ! curve.isEmpty())
    {
        g.setGradientFill (stroke);
        g.strokePath (curve, PathStrokeType (1.5f, PathStrokeType::mitered, PathStrokeType::butt));
    }

    return t;
}

// Builds an outline from the baseline at the curve's left bound, along the curve, and back down to
// the baseline at its right bound; filling joins the two ends along the baseline. Curve and
// baseline must be in the same coordinates, and the curve is expected to run left to right.
Path makeAreaUnderCurve (const Path& curve, float baselineY)
{
    Path area;
    area.setUsingNonZeroWinding (true);
    const auto b = curve.getBounds();
    area.startNewSubPath (b.getX(), baselineY);

    bool started = false;
    Path::Iterator it (curve);
    while (it.next())
    {
        if (it.elementType == Path::Iterator::startNewSubPath)
        {
            // Only the first sub-path is copied; a second start ends the walk, so a later piece is
            // not joined on.
            if (started)
                break;
            started = true;
            area.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == Path::Iterator::lineTo)
            area.lineTo (it.x1, it.y1);
        else if (it.elementType == Path::Iterator::quadraticTo)
            area.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == Path::Iterator::cubicTo)
            area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }

    area.lineTo (b.getRight(), baselineY);
    return area;
}
