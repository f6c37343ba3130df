/*
 * Shows the input ring as a mirrored envelope built from section levels that the processor
 * publishes. A 100 ms timer drains the level queue into a local array and then repaints; painting
 * averages that array per column and places the slice and play markers from the processor's
 * positions. A generation counter links the two sides: when it changes, the local levels are
 * cleared before new ones are taken.
 */
#include "StutterViewer.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

// Incoming section numbers index the levels array directly, and those outside it are dropped, so a
// different count would lose or misplace levels without any error.
static_assert (GlitchProcessor::numLevelSections == 1024, "the view keeps one level per section");

StutterViewer::StutterViewer (GlitchProcessor* p) : processor (*p)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, false);
    // What waited before the view opened may describe audio long overwritten.
    generation = processor.getLevelGeneration();
    float discard[256];
    while (processor.getLevelQueue()->read (discard, 256) > 0) {}
    startTimer (100);
}

StutterViewer::~StutterViewer()
{
    stopTimer();
}

void StutterViewer::timerCallback()
{
    drainLevels();
    repaint();
}

void StutterViewer::drainLevels()
{
    auto& queue = *processor.getLevelQueue();
    const int now = processor.getLevelGeneration();
    if (now != generation)
    {
        generation = now;
        // Cleared before reading, so levels taken in this call are not wiped.
        levels.fill (0.0f);
    }
    float pairs[256];
    for (;;)
    {
        const int n = queue.read (pairs, 256) & ~1; // the writer pushes whole pairs
        for (int i = 0; i + 1 < n; i += 2)
        {
            const int section = (int) pairs[i];
            // A non-finite level is refused because it would spoil the sum of every column
            // covering its section until that section was written again.
            if (section >= 0 && section < (int) levels.size() && std::isfinite (pairs[i + 1]))
                levels[(size_t) section] = pairs[i + 1];
        }
        // 256 is even, so masking cannot make a full read look short; fewer values mean the queue
        // is drained.
        if (n < 256)
            break;
    }
}

float StutterViewer::levelBetween (double from, double to) const noexcept
{
    const int size = (int) levels.size();
    const int first = jlimit (0, size - 1, (int) (from * size));
    // At least one section is covered, which keeps the divisor above zero. The range 0.5 to 0.501
    // reads sections 512 and 513, since the end rounds up to 514.
    const int last = jlimit (first + 1, size, (int) std::ceil (to * size));
    double sum = 0.0;
    for (int i = first; i < last; ++i)
        sum += levels[(size_t) i];
    return (float) std::sqrt (sum / (last - first));
}

StutterViewer::Markers StutterViewer::computeMarkers (int width) const
{
    Markers m;
    const int spb = sharedData->getSamplesPerBar();
    if (spb <= 0)
        return m;
    const auto w = (float) width;
    // Positions are folded onto one bar: with 88200 samples per bar, 110250 becomes 22050, a
    // quarter of the width. An end exactly on a bar line folds to 0 and so lies left of the start.
    m.sliceStart = (float) (processor.getSliceStart() % spb) / (float) spb * w;
    m.sliceEnd = (float) (processor.getSliceEnd() % spb) / (float) spb * w;

    const auto pos = sharedData->playHead.getPosition();
    const auto bpm = pos.hasValue() ? pos->getBpm() : Optional<double>();
    // A missing tempo still lets the play line move; a reported tempo of zero or less leaves it at
    // the left edge.
    if ((! bpm.hasValue() || *bpm > 0.0) && sharedData->sampleRate.load() != 0.0)
    {
        const auto f = std::fmod ((double) processor.getPlayPosition(), (double) spb) / spb;
        m.play = std::isfinite (f) ? (float) (w * f) : 0.0f;
    }
    return m;
}

void StutterViewer::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto background = findColour (StyleSheet::deepBackgroundColourId);
    g.fillAll (background);
    const int w = getWidth(), h = getHeight();
    if (! (w > 49 && h > 9))
        return;
    const auto fw = (float) w, fh = (float) h, mid = fh / 2.0f;

    auto running = background.withRotatedHue (0.1f).withBrightness (0.7f).withSaturation (0.7f);

    // The envelope, from the right edge inwards, darkening towards both ends.
    Path envelope;
    envelope.startNewSubPath (fw, mid);
    ColourGradient fill (running, fw, mid, running, 0.0f, mid, false);
    const int L = processor.getRingLength();
    // A ring shorter than the width has no whole sample per column, and the envelope stays flat.
    const int spp = L / w;
    for (int t = w - 2; t >= 1; --t)
    {
        const double gpos = (double) t / w;
        float v = spp >= 1 ? levelBetween (gpos, gpos + (double) spp / L) : 0.0f;
        if (std::isnan (v))
            break;
        // Logarithmic height: a level of 1 gives 9 / 15 = 0.6, while 1/512 gives 0 and anything
        // quieter is clamped there. Silence skips the logarithm, which would be minus infinity.
        if (v != 0.0f)
            v = (std::log2 (v) + 9.0f) / 15.0f;
        const float lv = jmax (v, 0.0f);
        // Fades from 1 at the centre to 0 at the edges; a quarter of the way across it is 0.5.
        const float e = jmin (1.0f, 1.0f - (float) std::abs ((int) ((float) t - fw / 2.0f)) * 2.0f / fw);
        auto column = running.withBrightness (0.2f + 0.8f * lv).withRotatedHue ((1.0f - lv) * 0.3f);
        column = column.withBrightness (jlimit (0.0f, 1.0f, column.getBrightness() * e));
        // The gradient runs from right to left, so its proportion is the reverse of the ring
        // fraction.
        fill.addColour (1.0 - gpos, column);
        running = running.withBrightness (jlimit (0.0f, 1.0f, running.getBrightness() * e));
        envelope.lineTo ((float) t, mid - lv * mid);
    }
    envelope.lineTo (0.0f, mid);
    // The upper half is copied before its mirror image, y to fh - y, is appended to the same path.
    const auto upper = envelope;
    envelope.addPath (upper, AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, fh));

    g.setGradientFill (fill);
    g.fillPath (envelope);
    g.fillRect (0.0f, mid, fw, 1.0f);

    const auto a = running.withBrightness (1.0f).withSaturation (0.5f).withRotatedHue (0.15f);
    const auto bc = a.withBrightness (a.getBrightness() * 0.4f);
    g.setGradientFill (ColourGradient (a, fw / 2.0f, mid, bc, fw / 4.0f, fh, true));
    g.strokePath (envelope, PathStrokeType (1.5f));

    // The slice, one bar across the width.
    const auto m = computeMarkers (w);
    g.setColour (findColour (StyleSheet::widgetColourId));
    g.fillRect (m.sliceStart, 2.0f, 1.0f, fh - 4.0f);
    g.fillRect (m.sliceEnd, 2.0f, 1.0f, fh - 4.0f);
    g.setColour (background.withAlpha ((uint8) 0xbf));
    // A start right of the end means the slice crosses the bar line, so what lies outside it is
    // one block in the middle instead of two at the sides.
    if (m.sliceStart > m.sliceEnd)
    {
        g.fillRect (m.sliceEnd, 0.0f, m.sliceStart - m.sliceEnd, fh);
    }
    else
    {
        g.fillRect (0.0f, 0.0f, m.sliceStart, fh);
        g.fillRect (m.sliceEnd, 0.0f, fw - m.sliceEnd, fh);
    }

    g.setColour (findColour (StyleSheet::indicatorColourId));
    // Drawn after the shading, so the play line keeps its full colour even outside the slice.
    g.fillRect (m.play, 2.0f, 1.0f, fh - 4.0f);

    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0x99));
    g.setFont (Font (12.0f, Font::italic));
    g.drawText ("Input", Rectangle<int> (4, 2, 50, 12), Justification::centredLeft, true);
}
