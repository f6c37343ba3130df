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
}

CircleScope::~CircleScope() = default;

void CircleScope::resized()
{
    XY_Graph::resized();
    if (getWidth() > 40 && getHeight() > 10)
    {
        picture = picture.rescaled (getWidth(), getHeight());
        // The rescaled picture may hold anything.
        numTrails = 1;
        trails[0] = { picture.getBounds().toFloat(), 255 };
        pictureContent = picture.getBounds();
        spareContent = sparePicture.getBounds();
    }
}

void CircleScope::drift (float y)
{
    fade = jlimit (0.6f, 0.9f, fade + (0.5f - nextRandom()) * 0.01f);
    hueDrift = jlimit (-0.025f, 0.025f, hueDrift + (0.5f - nextRandom()) * 0.015f);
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
    if (std::abs (angularStep) <= 0.0001f)
        angularStep *= -10.0f;

    const int n = ring != nullptr ? ring->getScopeQueue().read (samples.data(), (int) samples.size()) : 0;

    const int iw = picture.getWidth(), ih = picture.getHeight();
    const Point<float> centre ((float) iw * 0.5f, (float) ih * 0.5f);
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
    // Outside the area of what earlier renders drew every pixel is transparent, and the fade
    // and the turned copy leave it so: only that area is faded, cleared and copied.
    if (! pictureContent.isEmpty())
        picture.getClippedImage (pictureContent).multiplyAllAlphas (fade);
    feedback = AffineTransform::rotation (rotation * MathConstants<float>::halfPi, centre.x, centre.y)
                   .scaled (1.0f + zoom, 1.0f + zoom, centre.x, centre.y);
    RectangleList<int> turnedArea;
    {
        // As the image's multiplyAlpha rounds: the most any earlier drawing keeps of its alpha.
        const int keep = (int) (fade * 255.0f) + 1;
        int kept = 0;
        for (int i = 0; i < numTrails; ++i)
        {
            auto t = trails[(size_t) i];
            t.alpha = (t.alpha * keep) >> 8;
            // The resampled copy reaches a pixel beyond what it turns.
            t.area = t.area.expanded (2.0f).transformedBy (feedback).expanded (1.0f).getIntersection (picture.getBounds().toFloat());
            if (t.alpha > 0 && ! t.area.isEmpty())
            {
                trails[(size_t) kept++] = t;
                turnedArea.addWithoutMerging (t.area.getSmallestIntegerContainer());
            }
        }
        numTrails = kept;
    }
    {
        // The turned copy replaces the picture: drawn over it, each render would give back
        // the alpha the fade took, and the trail would fill the scope instead of fading. The
        // faded picture becomes the source and the spare image takes the copy, so no image
        // is allocated or copied per render.
        if (sparePicture.getBounds() != picture.getBounds())
        {
            sparePicture = Image (Image::ARGB, picture.getWidth(), picture.getHeight(), true);
            spareContent = {};
        }
        std::swap (picture, sparePicture);
        std::swap (pictureContent, spareContent);
        if (! pictureContent.isEmpty())
            picture.clear (pictureContent);
        Graphics g (picture);
        g.setImageResamplingQuality (Graphics::highResamplingQuality);
        if (! turnedArea.isEmpty())
        {
            Graphics::ScopedSaveState save (g);
            if (g.reduceClipRegion (turnedArea))
                g.drawImageTransformed (sparePicture, feedback);
        }

        const auto bounds = trace.getBounds();
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            g.setGradientFill (ColourGradient (faded, previousPoint, traceColour, lastPoint, true));
            g.strokePath (trace, PathStrokeType (1.7f, PathStrokeType::curved, PathStrokeType::rounded));
            g.setGradientFill (ColourGradient (Colours::transparentBlack, centre, withHueRaised (traceColour, 0.2f),
                                               { (float) iw / 4.0f, (float) ih / 4.0f }, true));
            g.strokePath (trace, PathStrokeType (1.2f, PathStrokeType::curved, PathStrokeType::rounded));

            if (numTrails == (int) trails.size())
            {
                // Full: the two oldest drawings are followed as one.
                trails[1] = { trails[0].area.getUnion (trails[1].area), jmax (trails[0].alpha, trails[1].alpha) };
                std::move (trails.begin() + 1, trails.begin() + numTrails, trails.begin());
                --numTrails;
            }
            trails[(size_t) numTrails++] = { bounds.expanded (3.0f).getIntersection (picture.getBounds().toFloat()), 255 };
        }
    }
    pictureContent = {};
    for (int i = 0; i < numTrails; ++i)
        pictureContent = pictureContent.getUnion (trails[(size_t) i].area.getSmallestIntegerContainer());
    pictureContent = pictureContent.getIntersection (picture.getBounds());

    Graphics out (graphImage);
    if (graphImage.getBounds() == picture.getBounds())
    {
        // The graph's image is clear: the transparent rest of the picture would add nothing.
        if (! pictureContent.isEmpty())
            out.drawImageAt (picture.getClippedImage (pictureContent), pictureContent.getX(), pictureContent.getY());
    }
    else
    {
        out.drawImage (picture, graphImage.getBounds().toFloat());
    }
}
