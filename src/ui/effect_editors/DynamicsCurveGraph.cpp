/*
 * Draws the compressor's transfer curve over a fading trail of its measured levels, and turns
 * mouse drags into threshold and ratio edits. Painting also advances the state: each paint fades
 * the trail picture, drains both level queues into the rings, stamps the new points and level
 * strips into the trail, and then moves the ring index on. The trail therefore ages with the paint
 * rate, and the order of these steps matters.
 */
#include "DynamicsCurveGraph.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/widgets/FastImageDraw.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    // Silence has no finite logarithm, so zero and negative input give -100 dB. An amplitude of 1
    // gives 0 dB and 0.5 about -6 dB.
    float curveLevelDb (float linear) noexcept
    {
        return linear > 0.0f ? 20.0f * std::log10 (linear) : -100.0f;
    }
}

DynamicsCurveGraph::DynamicsCurveGraph (CompressorProcessor* p)
    : processor (*p),
      threshold (p->getParamAt (CompressorProcessor::thresholdIndex)),
      ratio (p->getParamAt (CompressorProcessor::ratioIndex)),
      inputQueue (&p->getEnvelopeQueue()),
      outputQueue (&p->getOperatingPointQueue())
{
    setMouseCursor (MouseCursor::DraggingHandCursor);
}

DynamicsCurveGraph::~DynamicsCurveGraph() = default;

// Maps 0 dB to 0 and minDb to 1, clamping levels outside. The result grows downwards like y;
// horizontal positions use 1 minus it.
float DynamicsCurveGraph::proportion (float db) noexcept
{
    const float linear = jlimit (minDb, 0.0f, db) / minDb;
    return jlimit (0.0f, 1.0f, std::pow (linear, 1.0f / power));
}

float DynamicsCurveGraph::dbToY (float db) const noexcept
{
    return (float) getHeight() * proportion (db);
}

// The inverse of proportion for a horizontal position: x = 0 gives minDb and the right edge 0 dB.
// The clamp keeps the base of pow from going negative, which would give NaN for a fractional
// power.
float DynamicsCurveGraph::columnToDb (float x) const noexcept
{
    const auto w = (float) jmax (1, getWidth());
    return minDb * std::pow (jlimit (0.0f, 1.0f, 1.0f - x / w), power);
}

float DynamicsCurveGraph::thresholdDb() const
{
    return threshold != nullptr ? threshold->getRealValue() : 0.0f;
}

// The point is in proportions of the view, not pixels, and the argument is left untouched when
// there is none yet.
bool DynamicsCurveGraph::getNewestPoint (Point<float>& point) const noexcept
{
    if (hasNewestPoint)
        point = newestPoint;
    return hasNewestPoint;
}

void DynamicsCurveGraph::rebuildCurvePath()
{
    const int w = getWidth();
    const auto W = (float) w, H = (float) getHeight();
    curvePath.clear();
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (W, H);
    // The curve continues from this corner, so it starts with a vertical stroke up the left edge
    // to its value at column 0.
    curvePath.startNewSubPath (0.0f, H);
    for (int b = 0; b < w; ++b)
    {
        const float d = columnToDb ((float) b);
        // computeGainReduction takes a linear level, so the decibels are converted first (-20 dB
        // becomes 0.1); its result is subtracted in decibels.
        const float o = d - processor.computeGainReduction (std::pow (10.0f, d / 20.0f));
        curvePath.lineTo ((float) b, H * proportion (o));
    }
}

void DynamicsCurveGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // A tiny view keeps its old trail picture, which paint then stretches to fit.
    if (w < 30 || h < 30)
        return;
    trail = trail.rescaled (w, h);
    // The stop colours are placeholders: every paint replaces them from the histograms.
    const auto makeStrip = [h]
    {
        // Position 0 is the bottom, so bin 0, the quietest, lies lowest. The two end colours plus
        // numBins - 1 inner stops make the numBins + 1 that drawStrips checks for.
        ColourGradient g (Colour (0xff808080), 0.0f, (float) h, Colour (0xff808080), 0.0f, 0.0f, false);
        for (int k = 1; k < numBins; ++k)
            g.addColour ((double) k / numBins, Colour (0xff008000));
        return g;
    };
    inputStrip = makeStrip();
    outputStrip = makeStrip();
}

// Reads in pieces that stop at the ring's end. With 10 slots left and a count of 30, it reads 10,
// wraps to 0 and reads 20. An empty read ends the loop early.
void DynamicsCurveGraph::drainInto (LockFreeQueue& q, std::array<float, ringSize>& ring, int start, int count) noexcept
{
    int pos = start;
    while (count > 0)
    {
        const int chunk = jmin (count, ringSize - pos);
        const int got = q.read (ring.data() + pos, chunk);
        if (got <= 0)
            return;
        pos = (pos + got) % ringSize;
        count -= got;
    }
}

void DynamicsCurveGraph::fadeTrail()
{
    const auto W = (float) trail.getWidth(), H = (float) trail.getHeight();
    // The shrink is centred at half the width and nine tenths of the height, so older dots drift
    // there. In a picture 100 high, a dot at y = 0 moves to 90 - 0.995 * 90 = 0.45.
    trailDrift.apply (trail, 0.98f, AffineTransform::scale (0.995f, 0.995f, W * 0.5f, H * 0.9f));
}

void DynamicsCurveGraph::drawNewPoints (int count, float thresholdY)
{
    // A burst longer than the rings keeps only its newest points.
    const int n = jmin (count, ringSize);
    // Needs ringWriteIndex as it was before this batch. With the index at 0 and a count of
    // ringSize + 5, this gives 5, the oldest point not overwritten.
    const int first = (ringWriteIndex + count - n) % ringSize;
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto dot = findColour (StyleSheet::indicatorColourId);
    Graphics g (trail);
    // Dots are placed in view coordinates, while the trail picture may have another size.
    g.addTransform (AffineTransform::scale ((float) trail.getWidth() / jmax (1.0f, W), (float) trail.getHeight() / jmax (1.0f, H)));

    for (int i = 0; i < n; ++i)
    {
        const float z = n > 1 ? (float) i / (float) (n - 1) : 1.0f;
        const int j = (first + i) % ringSize;
        for (int k = 0; k < numBins; ++k)
        {
            // The decay runs once per point rather than per paint: a bin not hit again falls to
            // about 0.61 after 100 points.
            inputHistogram[(size_t) k] *= 0.995f;
            outputHistogram[(size_t) k] *= 0.995f;
        }
        const float pi = proportion (curveLevelDb (inputRing[(size_t) j]));
        const float po = proportion (curveLevelDb (outputRing[(size_t) j]));
        // As pi is within 0 to 1, the bin is within 0 to 59: 0 dB lands in 59, minDb in 0, and pi
        // = 0.25 in 44 (44.25 cut off).
        inputHistogram[(size_t) (int) (59.0f * (1.0f - pi))] = 1.0f;
        outputHistogram[(size_t) (int) (59.0f * (1.0f - po))] = 1.0f;

        const float x = (1.0f - pi) * W, y = po * H;
        g.setColour (dot.withRotatedHue (0.03f * std::abs (y - thresholdY) / 40.0f).withAlpha ((0.9f + 0.1f * z) * 0.33f));
        g.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);

        newestPoint = { 1.0f - pi, po };
        hasNewestPoint = true;
    }
}

void DynamicsCurveGraph::drawStrips()
{
    // The gradients lack their stops until resized has run with a large enough view.
    if (inputStrip.getNumColours() != numBins + 1)
        return;
    const auto base = findColour (StyleSheet::indicatorColourId);
    for (int k = 0; k <= numBins; ++k)
    {
        const float hi = k < numBins ? inputHistogram[(size_t) k] : 0.0f;
        // The last stop has no bin of its own and stays transparent.
        const float ho = k < numBins ? outputHistogram[(size_t) k] : 0.0f;
        inputStrip.setColour (k, base.withRotatedHue (0.2f * hi).withAlpha (hi));
        outputStrip.setColour (k, base.withRotatedHue (0.2f * ho).withAlpha (ho));
    }
    const auto W = (float) trail.getWidth(), H = (float) trail.getHeight();
    Graphics g (trail);
    g.setGradientFill (inputStrip);
    g.fillRect (0.0f, 0.0f, 4.0f, H);
    g.setGradientFill (outputStrip);
    g.fillRect (W - 4.0f, 0.0f, 4.0f, H);
}

void DynamicsCurveGraph::paint (Graphics& g)
{
    refreshShiftedColours();
    // Rebuilding at each paint lets the curve follow parameter changes without a listener.
    rebuildCurvePath();
    const int w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;
    const auto W = (float) w, H = (float) h;
    const auto accent = findColour (StyleSheet::widgetColourId);
    const float thresholdY = dbToY (thresholdDb());

    FastImageDraw::fillRect (g, g.getClipBounds(), findColour (StyleSheet::deepBackgroundColourId).withMultipliedAlpha (0.66f));

    if (! g.isClipEmpty())
    {
        // One fill per pixel: blending its cached picture gives the same pixels.
        CachedPicture::Key key;
        // The key must hold everything the fill depends on; a new input left out of it would keep
        // showing the old picture.
        key.add (w).add (h).add (accent);
        belowCurve.draw (g, w, h, key, [&] (Graphics& pg) {
            Path below;
            below.addTriangle (0.0f, H, W, 0.0f, W, H);
            // The gradient runs at right angles to the diagonal where output equals input, so the
            // shade is strongest along that line and fades out below it.
            pg.setGradientFill (ColourGradient (accent.withAlpha ((uint8) 38), W * 0.5f, H * 0.5f,
                                                accent.withAlpha ((uint8) 0), W * 0.5f + 0.05f * H, H * 0.5f + 0.05f * W, false));
            pg.fillPath (below);
        });
    }

    fadeTrail();

    // Both queues are read to the same count, so the rings stay in step.
    const int count = jmin (inputQueue->getNumReady(), outputQueue->getNumReady());
    if (count > 0)
    {
        drainInto (*inputQueue, inputRing, ringWriteIndex, count);
        drainInto (*outputQueue, outputRing, ringWriteIndex, count);
        drawNewPoints (count, thresholdY);
    }
    drawStrips();

    if (! g.isClipEmpty())
    {
        g.setColour (accent);
        g.strokePath (curvePath, PathStrokeType (1.75f));
    }
    // Advanced only now, since drawNewPoints finds the batch from the old index.
    ringWriteIndex = (ringWriteIndex + count) % ringSize;

    if (trail.getWidth() == w && trail.getHeight() == h)
        FastImageDraw::drawAt (g, trail, 0, 0);
    else
        g.drawImage (trail, Rectangle<float> (W, H));

    if (hasNewestPoint)
    {
        const float e = newestPoint.x, f = newestPoint.y;
        const auto dot = findColour (StyleSheet::indicatorColourId);
        const Rectangle<float> marker (e * W - 3.5f, f * H - 3.5f, 7.0f, 7.0f);
        g.setColour (dot.withAlpha ((uint8) 128).withRotatedHue (0.1f * e));
        g.fillEllipse (marker);
        const auto rim = dot.withAlpha ((uint8) 255).withRotatedHue (0.12f * e);
        g.setColour (rim);
        g.drawEllipse (marker, 1.0f);
        // Runs from the equal-level diagonal to the marker, so its length shows the gain change.
        // With e = 0.75, f = 0.4 and a height of 200 it spans y = 50 to 80.
        g.drawLine (e * W, (1.0f - e) * H, e * W, f * H, 2.0f);
    }

    g.setColour (accent.withAlpha ((uint8) 168));
    g.drawLine (4.0f, thresholdY, W - 4.0f, thresholdY, 1.75f);
}

// One position sets both parameters, as clamped values from 0 to 1: height drives the threshold,
// width the ratio. At y = 50 in a view 200 high the threshold gets 0.75.
void DynamicsCurveGraph::applyMouse (Point<float> position)
{
    const auto W = (float) jmax (1, getWidth()), H = (float) jmax (1, getHeight());
    if (threshold != nullptr)
        threshold->applyValue (jlimit (0.0f, 1.0f, 1.0f - position.y / H), true);
    if (ratio != nullptr)
        ratio->applyValue (jlimit (0.0f, 1.0f, position.x / W), true);
}

void DynamicsCurveGraph::mouseDown (const MouseEvent& e)
{
    // Both gestures open before the first value is written, as the press itself already moves both
    // parameters.
    for (auto* p : { threshold, ratio })
        if (p != nullptr)
            p->beginGesture();
    applyMouse (e.position);
}

void DynamicsCurveGraph::mouseDrag (const MouseEvent& e)
{
    applyMouse (e.position);
}

void DynamicsCurveGraph::mouseUp (const MouseEvent&)
{
    // The same null test as in mouseDown, so each gesture begun there is ended here.
    for (auto* p : { threshold, ratio })
        if (p != nullptr)
            p->endGesture();
}
