/*
 * Turns analyser values into a curve in trail-image pixels, which paint strokes on the view and
 * also adds faintly to the slowly fading trail. When a repaint is due, paint calls updateCurve,
 * which passes new values to buildCurve once enough samples wait; otherwise the last curve is used
 * again. The activity level sets how strongly the curve enters the trail and, together with
 * quietPaints, tells hasNewFrame when the animation has run out. The constructor registers a
 * watcher on the analyser and the destructor removes it.
 */
#include "FFTGraphView.h"
#include "effects/dynamics_eq/FFTProcessor.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    /** Multiplies every alpha of an ARGB image by factor. */
    void fadeAlpha (Image& image, float factor)
    {
        if (factor >= 1.0f)
            return;
        if (factor <= 0.0f)
        {
            image.clear (image.getBounds());
            return;
        }
        image.multiplyAllAlphas (factor);
    }

    Colour hueRaised (Colour c, float by)
    {
        float h = c.getHue() + by;
        // Hue is circular, so only the fraction is kept: 0.8 raised by 0.6 becomes 0.4.
        h -= std::floor (h);
        return c.withHue (h);
    }
}

FFTGraphView::FFTGraphView (FFTProcessor* p) : processor (p)
{
    if (processor != nullptr)
        processor->addWatcher();
    maxRepaintRate = 30.0f;
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);

    const auto purple = Colour (0xff800080).withSaturation (0.7f);
    const float b = findColour (StyleSheet::deepBackgroundColourId).getBrightness();
    // The background brightness is moved by 0.6, wrapped into 0..1 and mapped to 0.2..1: 0.1 gives
    // 0.76, 0.5 gives 0.28.
    const auto base = purple.withAlpha ((uint8) 255).withBrightness (0.2f + 0.8f * (b + 0.6f - std::floor (b + 0.6f)));
    // Both end stops are transparent, so the curve fades out towards the left and right edges.
    ColourGradient g (base.withAlpha ((uint8) 0), 0.0f, 0.0f, hueRaised (base, 0.95f).withAlpha ((uint8) 0),
                      (float) trail.getWidth(), 0.0f, false);
    for (int i = 1; i <= 4; ++i)
        g.addColour (0.2 * i, hueRaised (base, 0.2f * (float) i));
    fillGradient = std::move (g);

    // This runs resized, which fits the stored gradient to the new trail width, so it follows the
    // gradient.
    setSize (300, 300);
}

FFTGraphView::~FFTGraphView()
{
    if (processor != nullptr)
        processor->removeWatcher();
}

void FFTGraphView::setGradient (ColourGradient gradient)
{
    fillGradient = std::move (gradient);
    fillGradient.point1 = { 0.0f, 0.0f };
    fillGradient.point2 = { (float) getWidth(), 0.0f };
}

void FFTGraphView::resized()
{
    // Rescaling keeps the earlier curves visible through a resize; at tiny sizes the old image
    // stays.
    if (getWidth() > 20 && getHeight() > 20)
        trail = trail.rescaled (getWidth(), getHeight());
    numPoints = jlimit (256, 1024, (int) nextPowerOfTwo (getWidth() / 2));
    fillGradient.point1 = { 0.0f, 0.0f };
    fillGradient.point2 = { (float) trail.getWidth(), 0.0f };
}

bool FFTGraphView::updateCurve()
{
    if (processor == nullptr || trail.getWidth() < 20 || trail.getHeight() < 20 || ! isVisible() || numPoints == 0)
        return false;
    // With an FFT size of 4096, the curve waits for 1024 new samples.
    if (processor->getNumWaiting() < processor->getFFTSize() / 4)
        return false;

    values = outlineMode ? processor->getDifferenceSpectrum (numPoints) : processor->getSpectrum (numPoints);
    buildCurve (values.getRawDataPointer(), jmin (numPoints, values.size()));
    return true;
}

void FFTGraphView::buildCurve (const float* points, int count)
{
    curve.clear();
    bool started = false;
    for (int i = 0; i < count; ++i)
    {
        const float v = points[i];
        // A skipped value adds no point, so the line runs straight across the gap.
        if (v == -1.0f || (std::isinf (v) && v > 0.0f) || std::isnan (v))
            continue;
        // Larger values lie higher, as y grows downwards: 0 gives 0.975 and 1 gives 0.725, or 0.5
        // and 0.375 in outline mode.
        const float y = outlineMode ? 0.5f - 0.125f * v : 0.975f - 0.25f * v;
        if (! started)
        {
            curve.startNewSubPath (0.0f, 1.0f);
            curve.lineTo (0.0f, y);
            started = true;
        }
        curve.lineTo ((float) i, y);
    }
    // A spectrum without a single value leaves the curve empty: nothing is drawn.
    if (started)
        curve.lineTo ((float) numPoints, 1.0f);

    const auto bounds = curve.getBounds();
    // The curve's own bounds are stretched over the whole trail, so its highest point touches the
    // top edge whatever its level. Zero width or height cannot be stretched and is left as it is.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        curve.applyTransform (AffineTransform::fromTargetPoints (bounds.getTopLeft(), Point<float> (0.0f, 0.0f),
                                                                 bounds.getTopRight(), Point<float> ((float) trail.getWidth(), 0.0f),
                                                                 bounds.getBottomLeft(), Point<float> (0.0f, (float) trail.getHeight())));
    curveReady = true;
}

bool FFTGraphView::hasNewFrame()
{
    if (processor == nullptr)
        return ! curveReady;
    if (Time::getMillisecondCounter() - processor->lastActivityTime.load() < 101)
        return true;
    // Each paint fades the trail's alpha by the persistence: after this many it is gone.
    const auto fadePaints = trailPersistence <= 0.0f ? 1
                          : trailPersistence >= 1.0f ? 0
                          : (int) std::ceil (std::log (0.5f / 255.0f) / std::log (trailPersistence)) + 1;
    // A persistence of 0.9 gives 61 paints. At 1 the trail never fades, so only the activity keeps
    // frames coming.
    return quietPaints < fadePaints || activity > 0.0f;
}

void FFTGraphView::paint (Graphics& g)
{
    if (getWidth() < 50 || getHeight() < 50 || ! isShownInWindow (*this))
        return;

    if (needsRepaint || isDueForRepaint())
    {
        needsRepaint = false;
        updateCurve();
    }
    if (! curveReady || processor == nullptr)
        return;

    const bool active = Time::getMillisecondCounter() - processor->lastActivityTime.load() < 101;
    // Going from 0 to full takes 10 paints with audio, and falling back takes 20 without.
    activity = jlimit (0.0f, maxActivity, activity + (active ? 10.0f : -5.0f));

    quietPaints = active || activity > 0.0f ? 0 : quietPaints + 1;
    fadeAlpha (trail, trailPersistence);
    if (! active)
        trail.desaturate();

    if (activity > 0.0f)
    {
        Graphics tg (trail);
        tg.setGradientFill (fillGradient);
        // Even at full activity one paint adds only an eighth of the opacity, so the trail builds
        // up over several.
        tg.setOpacity (activity / maxActivity * 0.125f);
        if (outlineMode)
            tg.strokePath (curve, PathStrokeType (1.2f, PathStrokeType::curved));
        else
            tg.fillPath (curve);
    }

    const auto bounds = curve.getBounds();
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        g.setGradientFill (fillGradient);
        g.strokePath (curve, PathStrokeType (1.2f));
        g.setOpacity (1.0f);
        g.drawImageAt (trail, 0, 0);
    }
}
