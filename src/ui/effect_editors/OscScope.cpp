/*
 * Draws a fading oscilloscope trace into an off-screen picture and blends that picture with a
 * background and a glow. A new frame starts in hasNewFrame, or in paint when needsRepaint is set;
 * both go through drawFrame, which pulls the newest samples into a ring, turns the ring into a
 * path, fades and shifts the old picture and strokes the path on top. litRows carries over from
 * frame to frame which rows may hold pixels, and so limits the repaint. paint then blends the
 * layers pixel by pixel if scale, size and background allow it, and otherwise draws them one after
 * the other.
 */
#include "OscScope.h"
#include "AfterimageFade.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/FastImageDraw.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

OscScope::OscScope (InternalPlugin& processor) : OscScope (processor.getOutputNode().getDisplayQueue (0)) {}

OscScope::OscScope (LockFreeQueue::Ptr q) : queue (std::move (q))
{
    setOpaque (true);
    setSeed (Time::currentTimeMillis());
}

OscScope::~OscScope() = default;

// The offsets start within -1.5..1.5 and -5..5, and driftSpeed stays fixed until the next call.
// The order of the nextFloat calls is part of the result: swapping two of them gives another
// drawing for the same seed.
void OscScope::setSeed (int64 seed)
{
    random.setSeed (seed);
    dx = (random.nextFloat() - 0.5f) * 3.0f;
    dy = (random.nextFloat() - 0.5f) * 10.0f;
    driftSpeed = random.nextFloat() * 10.0f;
    brightnessDrift = 0.8f;
}

void OscScope::resized()
{
    // Below 50 pixels in either direction the old picture stays, so it can differ in size from the
    // component; paint checks for that.
    if (getWidth() >= 50 && getHeight() >= 50)
        picture = picture.rescaled (getWidth(), getHeight());
    // The rescaled picture may hold pixels anywhere.
    litRows = { 0, picture.getHeight() };
}

// A random walk that takes one step per paint, not per drawn frame. With driftSpeed 6, dx moves by
// at most 0.1 and dy by at most 0.15 in a step.
void OscScope::drift()
{
    dx += (random.nextFloat() - 0.5f) * driftSpeed / 30.0f;
    dy += (random.nextFloat() - 0.5f) * driftSpeed / 20.0f;
    brightnessDrift = jlimit (0.0f, 1.0f, brightnessDrift + (random.nextFloat() - 0.5f) * driftSpeed / 20.0f);
}

void OscScope::drawFrame()
{
    // Advancing by the count read leaves writeIndex at the oldest sample, where the trace below
    // begins. With nothing ready, the ring is drawn again as it is.
    if (queue != nullptr && queue->getNumReady() > 0)
        writeIndex = (writeIndex + queue->readLatest (ring.data(), ringSize, writeIndex)) % ringSize;

    trace.clear();
    // These two lone points draw nothing; they stretch the path's bounds to at least -1.1..1.1, so
    // that a quiet signal is not blown up to full height.
    trace.startNewSubPath (0.0f, 1.1f);
    trace.startNewSubPath (0.0f, -1.1f);
    float largest = ring[(size_t) writeIndex];
    for (int i = 0; i < ringSize; ++i)
    {
        const float s = ring[(size_t) ((i + writeIndex) % ringSize)];
        largest = jmax (largest, s);
        if (i == 0)
            trace.startNewSubPath (0.0f, -s);
        else
            trace.lineTo ((float) i, -s);
    }
    peak = jlimit (0.0f, 2.0f, largest);

    const auto bounds = trace.getBounds();
    if (bounds.getWidth() < 0.01f)
        return;
    const auto iw = (float) picture.getWidth(), ih = (float) picture.getHeight();
    // Moves the bounds to the origin, then stretches them to the full width and 90 % of the
    // height. In a picture 100 high with bounds of -1.1..1.1, silence lands at 1.1 * 90 / 2.2 + 5
    // = 50, the middle.
    trace.applyTransform (AffineTransform::translation (-bounds.getX(), -bounds.getY())
                              .scaled (iw / bounds.getWidth(), 0.9f * ih / bounds.getHeight())
                              .translated (0.0f, 0.05f * ih));

    // With brightnessDrift 0.8 and peak 0.5 the factor is 0.16 + 0.7 - 0.1 = 0.76.
    const auto faded = fadeAfterimage (picture, brightnessDrift * 0.2f + 0.7f - peak * 0.2f);
    // The casts cut towards zero, so an offset of 0.9 or -0.9 moves nothing.
    const int ox = (int) dx, oy = (int) dy;
    const int pw = picture.getWidth(), ph = picture.getHeight();
    if (ox != 0 || oy != 0)
    {
        picture.moveImageSection (ox, oy, 0, 0, pw, ph);
        // The strips the move uncovers would otherwise smear the old edge.
        if (ox > 0) picture.clear ({ 0, 0, ox, ph });
        if (ox < 0) picture.clear ({ pw + ox, 0, -ox, ph });
        if (oy > 0) picture.clear ({ 0, 0, pw, oy });
        if (oy < 0) picture.clear ({ 0, ph + oy, pw, -oy });
    }

    const auto pictureRows = Range<int> (0, ph);
    // The faded rows move with the picture: 20..60 with oy = -3 becomes 17..57. Leaving out the
    // shift would let hasNewFrame miss rows that changed.
    litRows = faded.isEmpty() ? Range<int>() : faded.movedToStartAt (faded.getStart() + oy).getIntersectionWith (pictureRows);
    // The margin of two covers half the stroke width of 1.5 and its soft edge.
    const auto drawn = trace.getBounds().expanded (2.0f).getSmallestIntegerContainer();
    const auto traceRows = Range<int> (drawn.getY(), drawn.getBottom()).getIntersectionWith (pictureRows);
    if (! traceRows.isEmpty())
        litRows = litRows.isEmpty() ? traceRows : litRows.getUnionWith (traceRows);

    const auto text = findColour (StyleSheet::textColourId);
    const auto back = findColour (StyleSheet::backgroundColourId);
    const auto m = text.withRotatedHue (0.35f * peak).withBrightness (0.5f + 0.5f * peak).withSaturation (0.1f + 0.9f * peak);
    const auto q = back.withBrightness (jmin (back.getBrightness() * (0.5f + 0.5f * peak), 1.0f)).withSaturation (0.1f + 0.9f * peak);
    Graphics g (picture);
    g.setGradientFill (ColourGradient (m, iw * 0.5f, ih * 0.5f, q, 0.0f, ih * 0.5f, true));
    g.strokePath (trace, PathStrokeType (1.5f));
}

void OscScope::refreshLayers (Colour deep)
{
    const int w = getWidth(), h = getHeight();
    // What paintGlowBackground reads.
    CachedPicture::Key key;
    key.add (w).add (h).add (deep).add (findColour (StyleSheet::textColourId)).add (getScreenBounds());
    if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        key.add (display->userArea);
    if (layersValid && key == layersKey && glowLayer.getWidth() == w && glowLayer.getHeight() == h)
        return;

    glowLayer = Image (Image::ARGB, w, h, true, SoftwareImageType());
    {
        Graphics gg (glowLayer);
        paintGlowBackground (gg, *this);
    }
    // Holds the finished colour for places where the picture is empty, so composite can copy those
    // pixels instead of blending them.
    baseLayer = Image (Image::RGB, w, h, false, SoftwareImageType());
    {
        Graphics bg (baseLayer);
        bg.fillAll (deep);
        bg.drawImageAt (glowLayer, 0, 0);
    }
    // Opaque ARGB: the window's image takes its rows four pixels at a time.
    frameImage = Image (Image::ARGB, w, h, false, SoftwareImageType());
    layersKey = key;
    layersValid = true;
}

void OscScope::composite (Rectangle<int> area, Colour deep)
{
    // The rows below are read through raw pointers, so the area has to lie inside the images; the
    // glow and base layers share frameImage's size.
    area = area.getIntersection (frameImage.getBounds()).getIntersection (picture.getBounds());
    if (area.isEmpty())
        return;
    const Image::BitmapData pic (picture, Image::BitmapData::readOnly);
    const Image::BitmapData glow (glowLayer, Image::BitmapData::readOnly);
    const Image::BitmapData base (baseLayer, Image::BitmapData::readOnly);
    const Image::BitmapData out (frameImage, Image::BitmapData::writeOnly);
    const auto deepPixel = deep.getPixelARGB();
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // The casts rely on the formats chosen at creation: ARGB for picture, glow and frame, RGB
        // for the base. Changing one there means changing it here.
        const auto* p = reinterpret_cast<const PixelARGB*> (pic.getPixelPointer (area.getX(), y));
        const auto* gl = reinterpret_cast<const PixelARGB*> (glow.getPixelPointer (area.getX(), y));
        const auto* b = reinterpret_cast<const PixelRGB*> (base.getPixelPointer (area.getX(), y));
        auto* o = reinterpret_cast<PixelARGB*> (out.getPixelPointer (area.getX(), y));
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // The same blends as drawing the layers one over the other.
            if (p[x].getNativeARGB() == 0)
            {
                o[x].set (b[x]);
                continue;
            }
            auto d = deepPixel;
            d.blend (p[x]);
            d.blend (gl[x]);
            o[x] = d;
        }
    }
}

bool OscScope::hasNewFrame()
{
    const auto before = litRows;
    drawFrame();
    auto rows = litRows;
    // Rows lit before need a repaint too, since the fade or the shift may have emptied them:
    // 20..60 before and 17..57 now repaints 17..60.
    if (! before.isEmpty())
        rows = rows.isEmpty() ? before : rows.getUnionWith (before);
    if (! rows.isEmpty())
        repaint (0, rows.getStart(), getWidth(), rows.getLength());
    return false;
}

void OscScope::paint (Graphics& g)
{
    drift();
    refreshShiftedColours();
    if (needsRepaint)
    {
        needsRepaint = false;
        drawFrame();
    }
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    // The layers hold unit-scale pixels of an opaque background; anything else draws directly.
    if (! deep.isOpaque() || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f
        || picture.getWidth() != getWidth() || picture.getHeight() != getHeight())
    {
        g.fillAll (deep);
        g.drawImageAt (picture, 0, 0);
        paintGlowBackground (g, *this);
    }
    else
    {
        refreshLayers (deep);
        const auto area = g.getClipBounds();
        // Pixels of frameImage outside the clip may be out of date; the same clip keeps them off
        // the screen when the image is drawn.
        composite (area, deep);
        FastImageDraw::drawAt (g, frameImage, 0, 0);
    }
    paintShadedFrame (g, *this);
}
