/*
 * Keeps a subclass's graph in graphImage and lays the marker, overlay, debug read-out and glow
 * over it. At a vertical blank hasNewFrame compares frameKey with the key stored by the last
 * paint; paint then uses pictureKey and graphChanged to decide whether renderGraph must run again
 * or the image can be reused. The mouse handlers write to the parameters, and the new values
 * change frameKey, which brings the next repaint.
 */
#include "XY_Graph.h"
#include "FastImageDraw.h"
#include "PanelPainters.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"

using namespace juce;

XY_Graph::XY_Graph (InternalPlugin* p, int indexX, int indexY) : plugin (p)
{
    setOpaque (true);
    // A graph built while the processor is busy or saving, or with -1 for either index, keeps both
    // references null; drawMarker and the mouse handlers then pass over them.
    if (p != nullptr && ! p->isLoadingOrBusy() && ! p->isSaving() && indexX != -1 && indexY != -1)
    {
        paramX = p->getParam (indexX);
        paramY = p->getParam (indexY);
    }
}

XY_Graph::~XY_Graph() = default;

bool XY_Graph::isActive() const
{
    for (auto* c = static_cast<const Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isEnabled())
            return false;
    if (plugin != nullptr)
        if (auto* enabled = plugin->getEnabledParam())
            return enabled->getValueObject()->getValue() != 0.0f;
    return true;
}

void XY_Graph::paint (Graphics& g)
{
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    // The component is opaque, so its whole area has to be filled even when no graph is drawn. The
    // stored keys stay untouched, so hasNewFrame goes on comparing with the last real picture.
    if (! isShownInWindow (*this) || getWidth() < 20 || getHeight() < 20)
    {
        g.fillAll (deep);
        return;
    }

    const bool active = isActive();
    const auto key = frameKey();
    const auto base = pictureKey();
    // isActive is part of the picture key, so a graph that becomes active again is rendered anew
    // and loses its greyed pixels.
    if (active)
    {
        // The marker is drawn over the image: moving it needs no new image.
        if (! graphValid || base != drawnPictureKey || graphChanged())
        {
            graphImage.clear (graphImage.getBounds());
            renderGraph();
            ++imageGeneration;
        }
        graphValid = true;
    }
    else
    {
        // Desaturating an already grey image leaves it as it is, so the generation rises only when
        // the frame key differs, and a kept picture stays usable otherwise.
        if (key != drawnFrameKey)
            ++imageGeneration;
        graphImage.desaturate();
        graphValid = true;
    }
    drawnFrameKey = key;
    drawnPictureKey = base;

    const bool debug = sharedData->debugDisplay.load();
    const auto paintPicture = [&] (Graphics& pg, bool withMarker) {
        pg.fillAll (deep);
        pg.setOpacity (1.0f);
        if (graphImage.getWidth() == getWidth() && graphImage.getHeight() == getHeight())
            FastImageDraw::drawAt (pg, graphImage, 0, 0);
        else
            pg.drawImage (graphImage, getLocalBounds().toFloat());
        if (withMarker)
            drawMarker (pg);
        paintOverlay (pg);

        if (debug)
        {
            // The read-out holds still while the button is pressed over the graph. Otherwise it
            // inverts the gap between two paints: 25 ms gives 1 / 0.025 = 40.
            if (! (isMouseButtonDown() && isMouseOver()))
            {
                const auto now = wallClock();
                framesPerSecond = 1.0f / ((float) (now - lastFrameTime) * 0.001f);
                lastFrameTime = now;
            }
            if (framesPerSecond > 1.0f)
            {
                pg.setColour (Colours::white);
                pg.setFont (Font (30.0f));
                pg.drawText ("FPS " + String ((int) framesPerSecond), 10, 35, 100, 30, Justification::centredLeft, true);
            }
        }

        paintGlowBackground (pg, *this);
    };
    const bool marker = active && showMarker;

    // An opaque graph's picture does not depend on what lies below: it is kept without the
    // marker, and only the marker's area is painted again over the copy, so a moving marker
    // and repaints for a child's frame copy it while nothing else changed.
    if (keepsWholePicture && ! debug && deep.isOpaque())
    {
        // imageGeneration stands for the pixels of graphImage, which the key does not hold. The
        // marker's position is absent, so dragging the marker alone leaves the kept picture valid.
        auto wholeKey = pictureKey();
        wholeKey.add ((juce::uint64) imageGeneration).add (getScreenBounds()).add (findColour (StyleSheet::textColourId));
        wholePicture.draw (g, getWidth(), getHeight(), wholeKey, [&] (Graphics& pg) { paintPicture (pg, false); });
        const auto area = markerBounds();
        if (marker && ! area.isEmpty() && g.clipRegionIntersects (area))
        {
            // The overlay and glow lie above the marker, so a dot drawn straight onto the copy
            // would cover them; the whole stack is painted again inside the clip instead.
            const Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (area);
            paintPicture (g, true);
        }
    }
    else
    {
        paintPicture (g, marker);
    }
}

// This has to cover everything drawMarker paints, since paint clips the marker to it. At width 200
// and x = 0.25 the dot spans 45 to 55, and 43 to 57 once widened. While modulated, the union of
// both dots also takes in the line between them.
Rectangle<int> XY_Graph::markerBounds() const
{
    auto* px = paramX.get();
    auto* py = paramY.get();
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (px == nullptr || py == nullptr || w < 10.0f || h < 10.0f)
        return {};
    const auto dot = [w, h] (float x, float y) { return Rectangle<float> (w * x - 5.0f, (1.0f - y) * h - 5.0f, 10.0f, 10.0f); };
    auto area = dot (px->getValue(), py->getValue());
    if (px->isModulated() || py->isModulated())
        area = area.getUnion (dot (jlimit (0.0f, 1.0f, px->getValue() + px->getModOffset()),
                                   jlimit (0.0f, 1.0f, py->getValue() + py->getModOffset())));
    // The outlines' and the line's antialiased edges reach a pixel further.
    return area.expanded (2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

CachedPicture::Key XY_Graph::pictureKey() const
{
    CachedPicture::Key key;
    key.add (getWidth()).add (getHeight()).add (graphImage.getWidth()).add (graphImage.getHeight());
    key.add (findColour (StyleSheet::deepBackgroundColourId)).add (findColour (StyleSheet::indicatorColourId));
    key.add (isActive() ? 1 : 0).add (showMarker ? 1 : 0).add (sharedData->debugDisplay.load() ? 1 : 0);
    return key;
}

CachedPicture::Key XY_Graph::frameKey() const
{
    auto key = pictureKey();
    // The -10 marks a parameter without modulation, so modulation that starts at offset 0 still
    // gives a different key.
    for (auto* p : { paramX.get(), paramY.get() })
        if (p != nullptr)
            key.add (p->getValue()).add (p->isModulated() ? p->getModOffset() : -10.0f).add (p->getValueObject()->getColour());
    return key;
}

bool XY_Graph::hasNewFrame()
{
    // A disabled graph shows its last image, greyed, until something it depends on changes.
    if (! graphValid || frameKey() != drawnFrameKey)
        return true;
    return isActive() && graphChanged();
}

void XY_Graph::drawMarker (Graphics& g)
{
    auto* px = paramX.get();
    auto* py = paramY.get();
    if (px == nullptr || py == nullptr)
        return;

    const auto x = px->getValue(), y = py->getValue();
    const bool modulated = px->isModulated() || py->isModulated();
    auto c = findColour (StyleSheet::indicatorColourId);
    if (modulated)
        c = c.withSaturation (0.0f);
    drawValueDot (g, x, y, c);
    if (! modulated)
        return;

    auto m = px->getValueObject()->getColour().interpolatedWith (py->getValueObject()->getColour(), 0.5f);
    m = m.withAlpha ((uint8) jmin (255, roundToInt ((float) m.getAlpha() * 0.33f)));
    const auto mx = jlimit (0.0f, 1.0f, x + px->getModOffset());
    const auto my = jlimit (0.0f, 1.0f, y + py->getModOffset());
    drawValueDot (g, mx, my, m);

    g.setColour (m);
    const auto w = (float) getWidth(), h = (float) getHeight();
    const Line<float> joining ({ w * x, (1.0f - y) * h }, { w * mx, (1.0f - my) * h });
    // Each dot has a radius of 5, so cutting 7 from both ends leaves a gap of 2 pixels: dots 20
    // pixels apart get a line of 6, and at 14 or less there is none.
    if (joining.getLength() > 14.0f)
        g.drawLine (Line<float> (joining.getPointAlongLine (7.0f), joining.getPointAlongLine (joining.getLength() - 7.0f)), 1.0f);
}

void XY_Graph::drawValueDot (Graphics& g, float x, float y, Colour c)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;
    const Rectangle<float> dot (w * x - 5.0f, (1.0f - y) * h - 5.0f, 10.0f, 10.0f);
    g.setColour (c.withAlpha ((uint8) 0x99));
    g.fillEllipse (dot);
    g.setColour (c);
    g.drawEllipse (dot, 1.0f);
}

void XY_Graph::resized()
{
    // Rescaling keeps the last picture, which an inactive graph goes on showing. The new size
    // alters pictureKey, so an active graph is rendered again at its next paint. At or below these
    // limits the old image stays and paint stretches it.
    if (getWidth() > 40 && getHeight() > 10)
        graphImage = graphImage.rescaled (getWidth(), getHeight());
}

void XY_Graph::mouseDown (const MouseEvent& e)
{
    auto* px = paramX.get();
    auto* py = paramY.get();
    if (px != nullptr && py != nullptr)
    {
        px->beginGesture();
        px->applyValue (jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()), true);
        py->beginGesture();
        // Component y grows downwards while the parameter grows upwards: y = 50 in a height of 200
        // gives 1 - 0.25 = 0.75.
        py->applyValue (jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight()), true);
    }
    if (auto* pz = paramZ.get())
    {
        pz->beginGesture();
        pz->applyValue (1.0f, true);
    }
}

void XY_Graph::mouseDrag (const MouseEvent& e)
{
    setMouseCursor (MouseCursor::NoCursor);
    auto* px = paramX.get();
    auto* py = paramY.get();
    if (px != nullptr && py != nullptr)
    {
        // The pointer may leave the component during a drag, so the limits hold the values at 0 or
        // 1. The gestures opened by mouseDown are still running.
        px->applyValue (jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()), true);
        py->applyValue (jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) getHeight()), true);
    }
}

void XY_Graph::mouseUp (const MouseEvent&)
{
    setMouseCursor (MouseCursor::DraggingHandCursor);
    auto* px = paramX.get();
    auto* py = paramY.get();
    // The references are weak and may have become null since the press, so they are tested again.
    if (px != nullptr && py != nullptr)
    {
        px->endGesture();
        py->endGesture();
    }
    if (auto* pz = paramZ.get())
        pz->endGesture();
}
