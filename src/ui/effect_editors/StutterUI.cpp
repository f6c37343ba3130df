/*
 * Records the current bar as a picture and lets the mouse place the grain on it. Each timer tick
 * reads the write position, copies the queued samples into a private bar-sized array and draws the
 * finished columns from lastDrawn onwards into the cached image; painting then stretches that
 * image into both halves and lays the live grain markers and grids over it. Bar length, decimation
 * step and lastDrawn tie these stages together, so a new bar length resets them before anything is
 * drawn. The surrounding editor lays out knobs, meters and switches that act on the same
 * processor.
 */
#include "StutterUI.h"
#include "effects/time_colour/StutterProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    // Positions in the processor's parameter list. Length and position also fall in the range of
    // knobs laid out below, so the mouse and those knobs edit the same parameters.
    enum Index { enabledIndex = 0, lengthIndex = 2, positionIndex = 6, thruIndex = 8, stuttersIndex = 9 };
}

//==============================================================================
StutterUI::MeasureViewer::MeasureViewer (StutterProcessor* p)
    : processor (*p),
      positionParam (*p->getParam (positionIndex)),
      lengthParam (*p->getParam (lengthIndex)),
      enabledParam (*p->getParam (enabledIndex)),
      image (Image::RGB, 300, 50, true)
{
    Graphics (image).fillAll (findColour (StyleSheet::deepBackgroundColourId));
    incoming.resize (1024);
    // What waited before the view opened belongs to bars long gone.
    auto& queue = *processor.getWaveformQueue();
    while (queue.read (incoming.data(), (int) incoming.size()) > 0) {}
    processor.addChangeListener (this);
    startTimer (50);
}

StutterUI::MeasureViewer::~MeasureViewer()
{
    stopTimer();
    processor.removeChangeListener (this);
}

Colour StutterUI::MeasureViewer::grainColour (bool enabled)
{
    // The cast selects the 8-bit overload of withAlpha; a plain int would be ambiguous between
    // uint8 and float. 0xb2 is about 70 % opacity, 0x4c about 30 %.
    return Colour (0xffe0ffff).withAlpha ((uint8) (enabled ? 0xb2 : 0x4c));
}

void StutterUI::MeasureViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 100 || h < 20)
        return;
    // Each half of the view shows the whole image in h / 2 pixels, so 0.75 h gives the same 1.5
    // density as the width: a 632 x 117 view gets 948 x 87. Rescaling keeps the bar drawn so far,
    // and lastDrawn stays valid because it counts samples, not columns.
    image = image.rescaled ((int) (w * 1.5), (int) (h * 1.5 * 0.5));
}

void StutterUI::MeasureViewer::takeQueuedSamples (int writePosition)
{
    const int L = processor.getBarLength();
    if (L != barLength)
    {
        barLength = L;
        step = jmax (1, L / 1000); // the processor's decimation
        // Rounded up so that a partial last step has a slot: a bar of 88200 samples gives step 88
        // and 1003 slots.
        samples.assign ((size_t) jmax (1, (L + step - 1) / step), 0.0f);
        placedEnd = -1;
        lastDrawn = 0;
        lastPoint = {};
    }

    // The newest sample sits just behind the write position; place the batch backwards from it.
    auto& queue = *processor.getWaveformQueue();
    const int size = (int) samples.size();
    for (;;)
    {
        const int n = queue.read (incoming.data(), (int) incoming.size());
        if (n == 0)
            break;
        const int end = writePosition / step;
        // Wrapping lets a batch straddle the bar line: with 1003 slots, end 5 and 8 samples, it
        // starts at slot 1000 and runs through 1002 into 0 to 4.
        const int start = wrapIndex ((juce::int64) end - n, size);
        // A batch may hold one sample fewer than the positions it spans: hold its first one
        // over that gap rather than leave an old sample there.
        if (placedEnd >= 0)
            for (int gap = wrapIndex ((juce::int64) start - placedEnd, size), k = 0; gap > 0 && gap <= 2 && k < gap; ++k)
                samples[(size_t) wrapIndex ((juce::int64) placedEnd + k, size)] = incoming[0];
        for (int j = 0; j < n; ++j)
            samples[(size_t) wrapIndex ((juce::int64) start + j, size)] = incoming[(size_t) j];
        placedEnd = wrapIndex (end, size);
        // A partly filled batch means the queue has run dry.
        if (n < (int) incoming.size())
            break;
    }
}

float StutterUI::MeasureViewer::levelOf (int from, int n) const noexcept
{
    const int size = (int) samples.size();
    const int first = from / step;
    // The end is computed as the next column's start is, so neighbouring columns leave no slot
    // out. A column narrower than step may span no slot at all; the minimum of one makes it reuse
    // the slot it lies in and keeps the divisor above zero.
    const int count = jmax (1, (from + n) / step - first);
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const auto v = samples[(size_t) wrapIndex ((juce::int64) first + k, size)];
        sum += (double) v * v;
    }
    return (float) std::sqrt (sum / count);
}

void StutterUI::MeasureViewer::drawColumns (int from, int to, int spp)
{
    // Only columns that end at or before the target are drawn. With 93 samples per column, going
    // from 150 to 190 draws column 1 in full, from sample 93, although the last call stopped
    // inside it.
    const int x0 = from / spp, x1 = to / spp;
    if (x1 <= x0)
        return;
    const auto ih = (float) image.getHeight();
    Graphics g (image);
    g.setColour (Colour (0xff000000));
    // Erases what the previous bar left in these columns.
    g.fillRect (x0, 0, x1 - x0, image.getHeight());

    Path envelope;
    // Continues from the last point of the previous call, so the outline has no break between
    // ticks.
    envelope.startNewSubPath (lastPoint);
    const auto base = findColour (StyleSheet::textColourId);
    // Both end stops start with a placeholder colour and are overwritten in the loop; columns
    // between them add a stop at every even index, which keeps the gradient small.
    ColourGradient fill (base, (float) x0, 0.0f, base, (float) x1, 0.0f, false);
    // Column x1 is still being recorded: it is drawn whole at the next tick, so a dip of
    // its unrecorded part never stays behind in the image.
    for (int c = x0; c < x1; ++c)
    {
        const int i = c * spp;
        const int n = jmin (spp, barLength - i);
        const float p = n > 0 ? levelOf (i, n) : 0.0f;
        // Level zero is the image's top row and louder levels reach downwards; paint() flips the
        // copy for the upper half.
        const float y = p * ih;
        envelope.lineTo ((float) c, y);
        lastPoint = { (float) c, y };
        const auto colour = base.withBrightness (jmin (1.0f, base.getBrightness() * p));
        if (c == x0)
            fill.setColour (0, colour);
        if (c == x1 - 1)
            fill.setColour (fill.getNumColours() - 1, colour);
        else if (c > x0 && c % 2 == 0)
            fill.addColour ((double) (c - x0) / (x1 - x0), colour);
    }

    // The fill needs a closed shape down to the zero line, while the envelope stays open so that
    // its stroke does not trace that baseline.
    auto area = envelope;
    area.lineTo ((float) x1, 0.0f);
    area.lineTo ((float) x0, 0.0f);
    area.closeSubPath();
    g.setGradientFill (fill);
    g.fillPath (area);
    g.setColour (Colour (0xffffffff));
    g.strokePath (envelope, PathStrokeType (1.2f, PathStrokeType::curved, PathStrokeType::rounded));
}

void StutterUI::MeasureViewer::update()
{
    const int g = processor.getWritePos();
    takeQueuedSamples (g);
    // Read after the queue is taken, since a changed bar length has just set lastDrawn back to
    // zero.
    const int f = lastDrawn;
    if (f == g || barLength <= 0)
        return;

    // A bar shorter than the image has no whole sample per column: nothing to draw.
    const int spp = barLength / jmax (1, image.getWidth());
    const bool wrapped = g < f;
    // When the write position has wrapped, this tick finishes the old bar and the next one starts
    // the new bar at zero. With a bar of 88200, going from 88000 to 1200 draws up to 88200 first.
    const int target = wrapped ? barLength : g;
    if (spp > 0)
        drawColumns (f, target, spp);

    if (target == barLength)
    {
        lastDrawn = 0;
        lastPoint = {};
    }
    else if (spp == 0 || target / spp > f / spp)
    {
        // Advances only once a column boundary is crossed; until then the start stays put and the
        // unfinished column waits. Without whole samples per column it advances anyway, so the
        // gold line keeps moving.
        lastDrawn = target;
    }
    repaint();
}

void StutterUI::MeasureViewer::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The envelope rises from the centre line in both halves.
    g.drawImageTransformed (image, AffineTransform::scale (w / iw, -(h / 2.0f) / ih).translated (0.0f, h / 2.0f));
    // Row 0 already lies on the centre line here, so this half needs no flip.
    g.drawImage (image, Rectangle<float> (0.0f, h / 2.0f, w, h / 2.0f), RectanglePlacement::stretchToFit);

    const int L = processor.getBarLength();
    if (L <= 0)
        return;
    const auto perSample = w / (float) L;

    g.setColour (Colour (0xffffd700));
    // Marks the drawn position rather than the processor's current one, so the line stays with the
    // edge of the picture. Truncation puts it on a whole pixel.
    g.fillRect ((float) (int) ((float) lastDrawn * perSample), 0.0f, 1.0f, h);

    const auto grainStart = (float) processor.getGrainStart();
    const auto grainLength = processor.getGrainLengthSamples();
    g.setColour (grainColour (enabledParam.getRealValue() != 0.0f));
    // The speed target scales the band: at 0.5 it covers half the grain's length.
    g.fillRect (grainStart * perSample, 0.0f, grainLength * processor.getSpeedTarget() * perSample, h);
    g.fillRect ((float) (int) (((float) (int) processor.getGrainPlayOffset() + grainStart) * perSample), 0.0f, 1.0f, h);

    const auto grid = [&] (float period, Colour colour, float y, float height)
    {
        // Written as a negated comparison so that NaN is rejected too. A period of zero or less
        // would keep the loop below from ending.
        if (! (period > 4.0f))
            return;
        g.setColour (colour);
        float s = 0.0f;
        do
        {
            // The inset leaves two pixels between cells. A period of 158 across 632 pixels gives
            // four cells, starting at 1, 159, 317 and 475.
            g.fillRect (s + 1.0f, y, period - 2.0f, height);
            s += period;
        } while (s < w);
    };
    grid (w * processor.getGrainWindowSamples() / (float) L, Colour (0xff808080), 2.0f, 10.0f);
    grid (w * grainLength / (float) L, Colour (0xff87ceeb), 14.0f, 5.0f);

    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
}

void StutterUI::MeasureViewer::setGrainFromMouse (const MouseEvent& e)
{
    const auto w = (float) jmax (1, getWidth()), h = (float) jmax (1, getHeight());
    // A drag can leave the view, hence the clamping. Height is inverted: the top edge gives the
    // longest grain, the bottom edge the shortest.
    positionParam.applyValue (jlimit (0.0f, 1.0f, (float) e.x / w), true);
    lengthParam.applyValue (jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true);
}

void StutterUI::MeasureViewer::mouseDown (const MouseEvent& e)
{
    enabledParam.applyValue (1.0f, true);
    // Both gestures open before the first value is set and close in mouseUp(), so press, drag and
    // release form one edit.
    positionParam.beginChangeGesture();
    lengthParam.beginChangeGesture();
    setGrainFromMouse (e);
}

void StutterUI::MeasureViewer::mouseDrag (const MouseEvent& e)
{
    setGrainFromMouse (e);
}

void StutterUI::MeasureViewer::mouseUp (const MouseEvent&)
{
    // In "Live" the stutter plays only while the mouse is held.
    if (processor.getLiveParam()->getRealValue() == 1.0f)
        enabledParam.applyValue (0.0f, true);
    positionParam.endChangeGesture();
    lengthParam.endChangeGesture();
}

//==============================================================================
StutterUI::StutterUI (StutterProcessor* p)
    : EffectEditor (*p),
      stutter (*p),
      thruMeter (&p->getThruNode(), "Thru"),
      stuttersMeter (&p->getStutterNode(), "Stutters"),
      measure (p)
{
    createKnobs (7);
    thruMeter.setMidiParam (p->getParam (thruIndex), false);
    stuttersMeter.setMidiParam (p->getParam (stuttersIndex), false);
    addAndMakeVisible (thruMeter);
    addAndMakeVisible (stuttersMeter);
    addAndMakeVisible (measure);

    for (auto* b : { &gateButton, &dynamicsButton })
    {
        // The button must flip its own state before onClick runs, because the handlers below pass
        // on getToggleState().
        b->setClickingTogglesState (true);
        addAndMakeVisible (b);
    }
    gateButton.onClick = [this] { stutter.setGateEnabled (gateButton.getToggleState()); };
    dynamicsButton.onClick = [this] { stutter.setDynamicsEnabled (dynamicsButton.getToggleState()); };
    // Comes last because it triggers resized(), which places the children set up above.
    setSize (700, 250);
}

StutterUI::~StutterUI() = default;

void StutterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 700 x 250 the view is 632 x 117 and ends at x 636, clear of the meters that start at 640.
    measure.setBounds (4, 4, w - 68, (int) (h / 2.0 - 8.0));
    stuttersMeter.setBounds (w - 60, 0, 30, h * 3 / 4);
    thruMeter.setBounds (w - 30, 0, 30, h * 3 / 4);

    const int y = (int) (h / 2.0 + 4.0);
    gateButton.setBounds (4, y, 100, 25);
    dynamicsButton.setBounds (4, (int) (h / 2.0 + 34.0), 100, 25);

    beginKnobLayout();
    int x = 150;
    // Six knobs at x 150 to 550; the last ends at 630, left of the meters at the natural width.
    for (int index = 2; index <= 7; ++index, x += 80)
        placeKnob (index, { x, y, 80, 80 });
    endKnobLayout();
}
