/*
 * Draws a compressor's levels and gain as a scrolling history, with the transfer curve as a colour
 * band behind it and a draggable threshold on top. The mapping methods turn dB into rows and back
 * and are shared by painting, scales and mouse. The base class supplies the history image and the
 * separator. paint() ends by storing a frame key, which hasNewFrame() compares with a new one. The
 * mouse methods keep the pointer and held state that the key and the overlay read.
 */
#include "CompHistGraph.h"
#include "HistoryPainting.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;
using namespace history_painting;

CompHistGraph::CompHistGraph (CompressorProcessor* p)
    : LevelHistoryGraph (*p, [p] { return p->getHistoryZoom(); }, [p] (float z) { p->setHistoryZoom (z); },
                         { 200.0f, 0.33f, 4.0f, 4, false }),
      processor (*p)
{
    setMouseCursor (MouseCursor::DraggingHandCursor);
}

// ---- mappings --------------------------------------------------------------------------

float CompHistGraph::thresholdDb() const
{
    return processor.getParamAt (CompressorProcessor::thresholdIndex)->getRealValue();
}

float CompHistGraph::yToLevel (float y) const noexcept
{
    const auto H = (float) getHeight();
    const float t = separatorY() + 10.0f;
    const float span = H - t - 4.0f;
    if (span <= 0.0f)
        return 0.0f;
    // Cutting to a whole row can land just above a fractional t; the clamp on the next line then
    // keeps pow from getting a negative base, which would give NaN.
    const auto row = (float) (int) jlimit (t, jmax (t, H - 4.0f), y);
    // At H = 300 with the separator at 100, t is 110 and span 186: row 110 gives 0 dB, row 203
    // gives -60 x 0.5^1.5, about -21.2 dB, and row 296 gives -60 dB.
    return -60.0f * std::pow (jlimit (0.0f, 1.0f, (row - t) / span), 1.5f);
}

float CompHistGraph::gainToY (float g) const noexcept
{
    const float B = separatorY();
    // D is the gain at the section's lower end and at most -3, so a threshold of 0 dB cannot cause
    // a division by zero. A threshold of -20 gives D = -30; with B = 100, a gain of -30 then lands
    // on row 84 and 0 on row 4.
    const float D = jmin (1.5f * thresholdDb(), -3.0f);
    const float y = 4.0f + (B - 20.0f) * std::pow (jlimit (D, 0.0f, g) / D, 2.0f / 3.0f);
    return jlimit (0.0f, jmax (0.0f, B), y);
}

float CompHistGraph::thresholdY() const noexcept { return levelToY (thresholdDb()); }

Array<int> CompHistGraph::gainScaleValues (float T, bool labels)
{
    // A is the largest drop shown, as a positive number: T = -20 gives 30, T = 0 is raised to 6
    // and T = -60 is cut to 60. A grid line may sit at A itself, while a label must stay below it.
    const float A = jlimit (6.0f, 60.0f, -1.5f * T);
    Array<int> values;
    if (labels)
    {
        for (int v : gainLabelDb)
            if ((float) v < A)
                values.add (v);
    }
    else
    {
        for (int v : levelGridDb)
            if ((float) v <= A)
                values.add (v);
    }
    return values;
}

// ---- the image -------------------------------------------------------------------------

LevelHistoryGraph::Queues CompHistGraph::historyQueues()
{
    return { processor.getInputHistoryQueue(), processor.getOutputHistoryQueue(), processor.getGainQueue() };
}

void CompHistGraph::paintTrace (Graphics& g, const Trace& trace, float h)
{
    const float a0 = jlimit (0.1f, 0.9f, thresholdY() / h);
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto surface = findColour (StyleSheet::surfaceColourId);
    const auto Y = findColour (StyleSheet::widgetColourId).withRotatedHue (0.02f).withAlpha ((uint8) 255);
    const int mode = processor.compressorMode.load();
    const auto outputFill = (mode == 1 || mode == 3)
        ? gradient (h, a0, Y.interpolatedWith (Colours::white, 0.75f).withAlpha (0.6f), brightness (Y, 1.1f).withAlpha (0.5f),
                    brightness (Y, 0.9f).withAlpha (0.3f), surface.withAlpha (0.4f), deep.withAlpha (0.0f))
        : gradient (h, a0, Y.withRotatedHue (-0.02f), brightness (Y.withRotatedHue (-0.02f), 1.2f), Y,
                    brightness (Y.withRotatedHue (0.07f), 0.33f).withAlpha (0.5f), deep.withAlpha (0.5f));
    paintLevelLines (g, *this, h, a0, trace.lines[0], trace.inputArea, trace.lines[1], trace.outputArea, outputFill);

    const auto indicator = findColour (StyleSheet::indicatorColourId);
    const auto lit = indicator.withRotatedHue (0.1f);
    g.setGradientFill (ColourGradient (indicator, 0.0f, 0.0f, lit.withLightness (jmin (1.0f, lit.getLightness() * 1.5f)),
                                       0.0f, separatorY(), false));
    g.strokePath (trace.lines[2], PathStrokeType (0.7f, PathStrokeType::curved));
}

// ---- painting --------------------------------------------------------------------------

ColourGradient CompHistGraph::makeCurveBand() const
{
    const auto H = (float) getHeight();
    const float B = separatorY();
    // The empty gradient has no colours, which paint() tests before filling.
    if (H <= B)
        return {};
    const float T = thresholdDb();
    const int mode = processor.compressorMode.load();
    auto GR = [this] (float dB) { return processor.computeGainReduction (dB <= -100.0f ? 0.0f : Decibels::decibelsToGain (dB, -1000.0f)); };

    const float C = jlimit (1.0f, 6.0f, std::abs (GR (T)));
    // F is the gain change at one end of the range: at a gain of 0.001 (-60 dB) in modes 1 and 2,
    // at full level otherwise. The lower limit of 1, here and in C, keeps the later divisions away
    // from zero.
    const float F = jlimit (1.0f, 60.0f, std::abs (processor.computeGainReduction (mode == 1 || mode == 2 ? 0.001f : 1.0f)));
    const auto K = findColour (StyleSheet::indicatorColourId);
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const float Tq = T == 0.0f ? 0.001f : T;

    ColourGradient band (deep.withAlpha (0.0f), 0.0f, B, deep, 0.0f, H, false);
    for (float y = B; y < H; y += 5.0f)
    {
        const float L = yToLevel (y);
        const float gr = GR (L);
        const float Q = jlimit (0.0f, 1.0f, std::abs (gr / Tq));
        const float S = jlimit (0.0f, 1.0f, std::abs (gr / F));
        const float V = 1.0f - jlimit (0.0f, 1.0f, std::abs (gr - C) / C);
        // Modes 0 and 3 take levels below the threshold as the near side, the other modes those
        // above it. On the far side the colour is gone once the gain change reaches half the
        // threshold: T = -20 and a change of 10 give Q = 0.5 and an alpha of 0.
        const bool nearRow = (mode == 0 || mode == 3) ? L < T : L > T;
        const auto colour = nearRow ? brightness (K.withRotatedHue (-0.2f * S).withMultipliedAlpha (V), 0.8f)
                                 : K.withRotatedHue (-0.5f * Q).withMultipliedAlpha ((1.0f - S) * (1.0f - jlimit (0.0f, 1.0f, 2.0f * Q)));
        // A stop at 0 would replace the transparent first colour, so positions stay between 0.01
        // and 0.99.
        band.addColour (jlimit (0.01, 0.99, (double) ((y - B) / (H - B))), colour);
    }
    return band;
}

CachedPicture::Key CompHistGraph::frameKey()
{
    CachedPicture::Key key;
    key.add (getWidth()).add (getHeight()).add (getScreenBounds()).add (separatorY()).add (thresholdDb());
    key.add (isInfoEnabled() ? 1 : 0).add (buttonHeld ? 1 : 0).add (isTransportPlaying() ? 1 : 0).add (pointer.x).add (pointer.y);
    for (auto id : { StyleSheet::deepBackgroundColourId, StyleSheet::textColourId, StyleSheet::indicatorColourId,
                     StyleSheet::widgetColourId, StyleSheet::backgroundColourId, StyleSheet::surfaceColourId })
        key.add (findColour (id));
    // The band's own colours go into the key, so a change of mode or curve that alters them is
    // noticed without naming the parameters behind it.
    const auto band = makeCurveBand();
    for (int i = 0; i < band.getNumColours(); ++i)
        key.add (band.getColour (i)).add ((float) band.getColourPosition (i));
    return key;
}

bool CompHistGraph::hasNewFrame()
{
    return isHistoryWaiting() || frameKey() != paintedKey;
}

void CompHistGraph::paint (Graphics& g)
{
    updateHistoryImage();
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    if (const auto band = makeCurveBand(); band.getNumColours() > 0)
    {
        g.setGradientFill (band);
        // Although the whole view is filled, the part above the separator stays untinted, because
        // the gradient continues its transparent first colour there.
        g.fillRect (0.0f, 0.0f, (float) getWidth(), (float) getHeight());
    }
    // Images are drawn with the current opacity, so it is reset after the band's fill.
    g.setOpacity (1.0f);
    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (getHistoryImage(), 0, 0);
    drawOverlay (g);
    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
    paintedKey = frameKey();
}

void CompHistGraph::drawOverlay (Graphics& g)
{
    if (! infoButton.getToggleState() && ! buttonHeld)
        return;

    const int W = getWidth();
    const float T = thresholdDb();

    drawReadouts (g);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 168));
    const auto ty = (float) (int) thresholdY();
    g.drawLine (4.0f, ty, (float) W - 4.0f, ty);

    drawLevelScale (g);

    const auto widget = findColour (StyleSheet::widgetColourId);
    auto gridLine = [&] (float y, bool major) {
        g.setColour (widget.withAlpha ((uint8) (major ? 51 : 26)));
        g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
    };
    {
        GridMajorRule isMajor;
        // The scale values are positive drops, so they are negated for gainToY().
        for (int v : gainScaleValues (T, false))
            gridLine (gainToY ((float) -v), isMajor (v));
    }
    g.setColour (brightness (findColour (StyleSheet::indicatorColourId), 1.2f));
    const auto gainLabels = gainScaleValues (T, true);
    paintLabels (g, gainLabels.begin(), gainLabels.size(), [this] (int v) { return gainToY ((float) -v); });

    if (buttonHeld)
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (String (roundToInt (T)), 0, (int) thresholdY(), 20, 20, Justification::centred, true);
    }
}

// ---- mouse -----------------------------------------------------------------------------

bool CompHistGraph::isOnThreshold (Point<int> p) const { return std::abs ((float) p.y - thresholdY()) < 10.0f; }

void CompHistGraph::mouseMove (const MouseEvent& e)
{
    pointer = e.getPosition();
    setMouseCursor (isOnThreshold (pointer) || isOnSeparator (pointer) ? MouseCursor::UpDownResizeCursor
                                                                       : MouseCursor::NormalCursor);
}

void CompHistGraph::mouseDown (const MouseEvent& e)
{
    pointer = e.getPosition();
    buttonHeld = true;
    // Where both handles are within reach the threshold wins and no separator drag starts.
    if (isOnThreshold (pointer))
    {
        auto* threshold = processor.getParamAt (CompressorProcessor::thresholdIndex);
        // Serves as a flag: a normalised value is not negative, so -1 can mean that no threshold
        // drag is running.
        thresholdDragMarker = threshold->getNormalisedValue();
        // One host gesture per drag, so automation and undo see one edit.
        threshold->beginGesture();
    }
    else
    {
        draggingSeparator = isOnSeparator (pointer);
    }
    repaint();
}

void CompHistGraph::mouseDrag (const MouseEvent& e)
{
    pointer = e.getPosition();
    if (! dragSeparator (e) && thresholdDragMarker != -1.0f)
    {
        // yToLevel() clamps the row, so dragging above the level section stays at 0 dB and below
        // it at -60 dB.
        processor.getParamAt (CompressorProcessor::thresholdIndex)->setRealValue (yToLevel ((float) e.y));
    }
    repaint();
}

void CompHistGraph::mouseUp (const MouseEvent&)
{
    // Ends a gesture just when mouseDown() began one, so the calls stay paired after a separator
    // drag or a plain click too.
    if (thresholdDragMarker != -1.0f)
        processor.getParamAt (CompressorProcessor::thresholdIndex)->endGesture();
    thresholdDragMarker = -1.0f;
    draggingSeparator = false;
    buttonHeld = false;
    repaint();
}
