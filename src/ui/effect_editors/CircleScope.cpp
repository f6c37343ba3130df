/*
 * Renders a persistent picture that feeds on itself. Each render reads queued samples, bends them
 * into a path around the centre, fades, turns and zooms the older picture, strokes the new path on
 * top and copies the result into the graph's image. The transform applied to the picture is kept
 * for the next render, where it shifts the start of the new path. Fade, hue, saturation, zoom and
 * rotation wander by small random steps within fixed limits.
 */
#include "CircleScope.h"
#include "effects/time_colour/RingModProcessor.h"
#include <cmath>

using namespace juce;

namespace
{
    Colour withHueRaised (Colour c, float by)
    {
        const float h = c.getHue() + by;
        return c.withHue (h - std::floor (h));
    }

    /** One draw in [0, 1) from this thread's own generator. */
    float nextRandom()
    {
        thread_local Random random;
        return random.nextFloat();
    }
}

CircleScope::CircleScope (RingModProcessor* p) : XY_Graph (p, 2, 1), ring (p)
{
    setOpaque (true);
    trail.setSize (600, 600, false);
}

CircleScope::~CircleScope() = default;

void CircleScope::resized()
{
    XY_Graph::resized();
    if (getWidth() > 40 && getHeight() > 10)
        trail.setSize (getWidth(), getHeight(), true);
}

void CircleScope::drift (float y)
{
    fade = jlimit (0.6f, 0.9f, fade + (0.5f - nextRandom()) * 0.01f);
    hueDrift = jlimit (-0.025f, 0.025f, hueDrift + (0.5f - nextRandom()) * 0.015f);
    // The mix biases this walk: at y = 1 a step lies between -0.0375 and 0.0625, so the colour
    // tends to strengthen, and at y = 0 it tends to pale.
    saturation = jlimit (0.0f, 1.0f, saturation + ((y - 0.5f) * 0.25f + 0.5f - nextRandom()) * 0.1f);
    zoom = jlimit (-0.02f, 0.1f, zoom + 0.005f - 0.01f * nextRandom());
    rotation = jlimit (-0.04f, 0.04f, rotation + 0.005f - 0.01f * nextRandom());
}

void CircleScope::renderGraph()
{
    const float x = paramX != nullptr ? paramX->getValue() : 0.0f;
    const float y = paramY != nullptr ? paramY->getValue() : 0.0f;

    auto& head = sharedData->playHead;
    const auto position = head.getPosition();
    const bool playing = position.hasValue() && position->getIsPlaying();
    if (head.getBeatInBar() == 1 || ! playing)
        drift (y);

    traceColour = withHueRaised (traceColour, x * hueDrift).withSaturation (saturation).withAlpha ((uint8) 255);

    angularStep = jlimit (-0.005f, 0.005f, angularStep + 0.0005f - 0.001f * nextRandom());
    // A step close to standstill is reversed and made ten times larger: 0.00008 becomes -0.0008.
    if (std::abs (angularStep) <= 0.0001f)
        angularStep *= -10.0f;

    const int n = ring != nullptr ? ring->getScopeQueue().read (samples.data(), (int) samples.size()) : 0;

    const int iw = trail.getPicture().getWidth(), ih = trail.getPicture().getHeight();
    const Point<float> centre ((float) iw * 0.5f, (float) ih * 0.5f);
    // Saved before the loop overwrites lastPoint, because the stroke's gradient starts where the
    // last trace ended.
    const auto previousPoint = lastPoint;
    Path trace;
    int points = 0;
    if (n >= minValuesForTrace)
    {
        const float unit = (float) jmin (iw, ih) / 4.0f;
        const int stride = jmax (n / maxPointsPerRender, 1);
        for (int k = 0; k < n; k += stride)
        {
            const float v = samples[(size_t) k];
            angle += angularStep;
            const Point<float> p (centre.x + v * unit * std::cos (angle), centre.y + v * unit * std::sin (angle));
            auto q = p;
            q.applyTransform (feedback);
            // The first point takes the full turn and zoom of the previous render and later ones
            // less and less, half of it midway, so the path eases from the moved position back to
            // its own place.
            const auto point = p + (q - p) * (1.0f - (float) k / (float) n);
            if (points++ == 0)
                trace.startNewSubPath (point);
            else
                trace.lineTo (point);
            lastPoint = point;
        }
    }
    lastPointCount = points;

    const auto faded = traceColour.withMultipliedAlpha (fade);
    feedback = AffineTransform::rotation (rotation * MathConstants<float>::halfPi, centre.x, centre.y)
                   .scaled (1.0f + zoom, 1.0f + zoom, centre.x, centre.y);
    // Older content is faded and moved before the new path is stroked, so the new path starts at
    // full strength.
    trail.step (fade, feedback);

    const auto bounds = trace.getBounds();
    // An empty path, or one flattened to a line or point, is not stroked, though the picture has
    // already faded.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        Graphics g (trail.getPicture());
        g.setGradientFill (ColourGradient (faded, previousPoint, traceColour, lastPoint, true));
        g.strokePath (trace, PathStrokeType (1.7f, PathStrokeType::curved, PathStrokeType::rounded));
        g.setGradientFill (ColourGradient (Colours::transparentBlack, centre, withHueRaised (traceColour, 0.2f),
                                           { (float) iw / 4.0f, (float) ih / 4.0f }, true));
        g.strokePath (trace, PathStrokeType (1.2f, PathStrokeType::curved, PathStrokeType::rounded));
        // The margin covers the stroke's width, which the path's own bounds leave out.
        trail.addDrawn (bounds.expanded (3.0f));
    }

    Graphics out (graphImage);
    // The graph's image is clear: the transparent rest of the picture adds nothing.
    if (graphImage.getBounds() == trail.getPicture().getBounds())
        trail.drawAtOrigin (out);
    else
        out.drawImage (trail.getPicture(), graphImage.getBounds().toFloat());
}
