#include "OscScope.h"
#include "core/InternalPlugin.h"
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
    if (getWidth() >= 50 && getHeight() >= 50)
        picture = picture.rescaled (getWidth(), getHeight());
}

void OscScope::drift()
{
    dx += (random.nextFloat() - 0.5f) * driftSpeed / 30.0f;
    dy += (random.nextFloat() - 0.5f) * driftSpeed / 20.0f;
    brightnessDrift = jlimit (0.0f, 1.0f, brightnessDrift + (random.nextFloat() - 0.5f) * driftSpeed / 20.0f);
}

void OscScope::drawFrame()
{
    if (queue != nullptr && queue->getNumReady() > 0)
        writeIndex = (writeIndex + queue->readLatest (ring.data(), ringSize, writeIndex)) % ringSize;

    trace.clear();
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
    trace.applyTransform (AffineTransform::translation (-bounds.getX(), -bounds.getY())
                              .scaled (iw / bounds.getWidth(), 0.9f * ih / bounds.getHeight())
                              .translated (0.0f, 0.05f * ih));

    picture.multiplyAllAlphas (brightnessDrift * 0.2f + 0.7f - peak * 0.2f);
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

    const auto text = findColour (StyleSheet::textColourId);
    const auto back = findColour (StyleSheet::backgroundColourId);
    const auto m = text.withRotatedHue (0.35f * peak).withBrightness (0.5f + 0.5f * peak).withSaturation (0.1f + 0.9f * peak);
    const auto q = back.withBrightness (jmin (back.getBrightness() * (0.5f + 0.5f * peak), 1.0f)).withSaturation (0.1f + 0.9f * peak);
    Graphics g (picture);
    g.setGradientFill (ColourGradient (m, iw * 0.5f, ih * 0.5f, q, 0.0f, ih * 0.5f, true));
    g.strokePath (trace, PathStrokeType (1.5f));
}

void OscScope::paint (Graphics& g)
{
    drift();
    refreshShiftedColours();
    if (needsRepaint || isDueForRepaint())
    {
        needsRepaint = false;
        drawFrame();
    }
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    g.drawImageAt (picture, 0, 0);
    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
}
