#include "CompHistGraph.h"
#include "HistoryPainting.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    constexpr float historyFloorDb = -60.0f;
    using namespace history_painting;
}

//==============================================================================
//==============================================================================
CompHistGraph::CompHistGraph (CompressorProcessor* p)
    : processor (*p),
      zoomButton ([p] { return p->getHistoryZoom(); }, [p] (float z) { p->setHistoryZoom (z); }, 200.0f)
{
    jassert (p != nullptr);
    setOpaque (true);
    setMouseCursor (MouseCursor::DraggingHandCursor);

    inputSeries.assign ((size_t) historyLength, historyFloorDb);
    outputSeries.assign ((size_t) historyLength, historyFloorDb);
    gainSeries.assign ((size_t) historyLength, 1.0f);

    separator = jlimit (0.1f, 0.7f, (float) processor.getSettingsProperty ("graph_separator_prop", 0.33f));

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
    setUpInfoButton (infoButton, (bool) processor.getSettingsProperty ("infoEnabled", true));
    infoButton.onClick = [this] { repaint(); };
}

CompHistGraph::~CompHistGraph()
{
    processor.setSettingsProperty ("infoEnabled", infoButton.getToggleState());
    processor.setSettingsProperty ("graph_separator_prop", separator);
}

// ---- mappings --------------------------------------------------------------------------

float CompHistGraph::thresholdDb() const
{
    return processor.getParamAt (CompressorProcessor::thresholdIndex)->getRealValue();
}

float CompHistGraph::levelToY (float d) const noexcept
{
    const auto H = (float) getHeight();
    const float t = separatorY() + 10.0f;
    return t + (H - t - 4.0f) * std::pow (jlimit (0.0f, 1.0f, d / historyFloorDb), 2.0f / 3.0f);
}

float CompHistGraph::yToLevel (float y) const noexcept
{
    const auto H = (float) getHeight();
    const float t = separatorY() + 10.0f;
    const float span = H - t - 4.0f;
    if (span <= 0.0f)
        return 0.0f;
    const auto row = (float) (int) jlimit (t, jmax (t, H - 4.0f), y);
    return historyFloorDb * std::pow (jlimit (0.0f, 1.0f, (row - t) / span), 1.5f);
}

float CompHistGraph::gainToY (float g) const noexcept
{
    const float B = separatorY();
    const float D = jmin (1.5f * thresholdDb(), -3.0f);
    const float y = 4.0f + (B - 20.0f) * std::pow (jlimit (D, 0.0f, g) / D, 2.0f / 3.0f);
    return jlimit (0.0f, jmax (0.0f, B), y);
}

float CompHistGraph::thresholdY() const noexcept { return levelToY (thresholdDb()); }

Array<int> CompHistGraph::gainScaleValues (float T, bool labels)
{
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

// ---- state -----------------------------------------------------------------------------

bool CompHistGraph::isTransportPlaying() const
{
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() && pos->getIsPlaying();
}

bool CompHistGraph::isFrozen() const { return buttonHeld || ! isTransportPlaying(); }

void CompHistGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 30 || H < 30)
        return;
    if (historyImage.getWidth() != W || historyImage.getHeight() != H)
        historyImage = historyImage.rescaled (W, H);
    historyLength = W;
    inputSeries.assign ((size_t) W, historyFloorDb);
    outputSeries.assign ((size_t) W, historyFloorDb);
    gainSeries.assign ((size_t) W, 0.0f);
    writeIndex = 0;
    zoomButton.setBounds (W - 25, 3, 22, 22);
    infoButton.setBounds (W - 50, 4, 22, 22);
    repaint();
}

void CompHistGraph::lookAndFeelChanged() { needsRedraw = true; }

// ---- the image -------------------------------------------------------------------------

void CompHistGraph::updateHistoryImage()
{
    const bool frozen = isFrozen();
    if (frozen && ! needsRedraw)
        return;
    auto& inQueue = processor.getInputHistoryQueue();
    if (inQueue.getNumReady() <= 3 && ! needsRedraw)
        return;

    std::vector<float>* rings[3] = { &inputSeries, &outputSeries, &gainSeries };
    const int a = frozen ? 0
                         : readSeries (inQueue, processor.getOutputHistoryQueue(), processor.getGainQueue(), rings, writeIndex);

    const int H = historyImage.getHeight();
    const int n = needsRedraw ? historyImage.getWidth() : a;
    needsRedraw = false;
    const std::vector<float>* series[3] = { &inputSeries, &outputSeries, &gainSeries };
    const std::function<float (float)> mappings[3] = { [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return gainToY (d); } };
    Trace trace;
    if (! scrollAndTrace (historyImage, n, writeIndex, series, mappings, lastY, trace))
        return;
    auto& lines = trace.lines;
    const Path& inputArea = trace.inputArea;
    const Path& outputArea = trace.outputArea;

    Graphics g (historyImage);
    g.setImageResamplingQuality (Graphics::highResamplingQuality);
    const auto h = (float) H;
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
    paintLevelLines (g, *this, h, a0, lines[0], inputArea, lines[1], outputArea, outputFill);

    const auto indicator = findColour (StyleSheet::indicatorColourId);
    const auto lit = indicator.withRotatedHue (0.1f);
    g.setGradientFill (ColourGradient (indicator, 0.0f, 0.0f, lit.withLightness (jmin (1.0f, lit.getLightness() * 1.5f)),
                                       0.0f, separatorY(), false));
    g.strokePath (lines[2], PathStrokeType (0.7f, PathStrokeType::curved));
}

// ---- painting --------------------------------------------------------------------------

void CompHistGraph::paintCurveBand (Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float B = separatorY();
    if (H <= B)
        return;
    const float T = thresholdDb();
    const int mode = processor.compressorMode.load();
    auto GR = [this] (float dB) { return processor.computeGainReduction (dB <= -100.0f ? 0.0f : Decibels::decibelsToGain (dB, -1000.0f)); };

    const float C = jlimit (1.0f, 6.0f, std::abs (GR (T)));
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
        const bool nearRow = (mode == 0 || mode == 3) ? L < T : L > T;
        const auto colour = nearRow ? brightness (K.withRotatedHue (-0.2f * S).withMultipliedAlpha (V), 0.8f)
                                 : K.withRotatedHue (-0.5f * Q).withMultipliedAlpha ((1.0f - S) * (1.0f - jlimit (0.0f, 1.0f, 2.0f * Q)));
        band.addColour (jlimit (0.01, 0.99, (double) ((y - B) / (H - B))), colour);
    }
    g.setGradientFill (band);
    g.fillRect (0.0f, 0.0f, W, H);
}

void CompHistGraph::paint (Graphics& g)
{
    updateHistoryImage();
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    paintCurveBand (g);
    g.setOpacity (1.0f);
    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (historyImage, 0, 0);
    drawOverlay (g);
    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
}

void CompHistGraph::drawReadouts (Graphics& g)
{
    const int W = getWidth(), L = historyLength;
    const int mx = pointer.x;
    const int i = ((writeIndex + L + mx - W) % L + L) % L;
    g.setFont (12.0f);
    struct Readout
    {
        const char* label;
        float value, y;
        Colour colour;
    };
    const auto text = findColour (StyleSheet::textColourId), indicator = findColour (StyleSheet::indicatorColourId);
    const Readout readouts[] = { { "IN ", inputSeries[(size_t) i], levelToY (inputSeries[(size_t) i]), text },
                                 { "OUT ", outputSeries[(size_t) i], levelToY (outputSeries[(size_t) i]), text },
                                 { "GR ", gainSeries[(size_t) i], gainToY (gainSeries[(size_t) i]), indicator } };
    for (const auto& r : readouts)
        paintReadout (g, *this, mx, r.y, r.label, r.value, r.colour);
}

void CompHistGraph::drawOverlay (Graphics& g)
{
    if (! infoButton.getToggleState() && ! buttonHeld)
        return;

    const int W = getWidth(), H = getHeight();
    const float B = separatorY();
    const float T = thresholdDb();

    if ((buttonHeld || ! isTransportPlaying()) && pointer.x >= 1)
        drawReadouts (g);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 168));
    const auto ty = (float) (int) thresholdY();
    g.drawLine (4.0f, ty, (float) W - 4.0f, ty);

    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha (0.8f));
    g.fillRect (0, 0, jmin (22, W), H);
    g.setFont (Font (10.0f, Font::plain));

    paintSeparator (g, *this, (float) W, B);

    const auto widget = findColour (StyleSheet::widgetColourId);
    auto gridLine = [&] (float y, bool major) {
        g.setColour (widget.withAlpha ((uint8) (major ? 51 : 26)));
        g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
    };
    {
        GridMajorRule isMajor;
        for (int v : levelGridDb)
            gridLine (levelToY ((float) -v), isMajor (v));
    }

    auto labels = [&] (const int* values, int count, bool gain) {
        paintLabels (g, values, count, [&] (int v) { return gain ? gainToY ((float) -v) : levelToY ((float) -v); });
    };
    g.setColour (findColour (StyleSheet::textColourId));
    labels (levelLabelDb, (int) std::size (levelLabelDb), false);

    {
        GridMajorRule isMajor;
        for (int v : gainScaleValues (T, false))
            gridLine (gainToY ((float) -v), isMajor (v));
    }
    g.setColour (brightness (findColour (StyleSheet::indicatorColourId), 1.2f));
    const auto gainLabels = gainScaleValues (T, true);
    labels (gainLabels.begin(), gainLabels.size(), true);

    if (buttonHeld)
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (String (roundToInt (T)), 0, (int) thresholdY(), 20, 20, Justification::centred, true);
    }
}

// ---- mouse -----------------------------------------------------------------------------

bool CompHistGraph::isOnThreshold (Point<int> p) const { return std::abs ((float) p.y - thresholdY()) < 10.0f; }

bool CompHistGraph::isOnSeparator (Point<int> p) const
{
    return infoButton.getToggleState() && std::abs ((float) p.y - separatorY()) < 10.0f && p.x < 30;
}

void CompHistGraph::mouseMove (const MouseEvent& e)
{
    pointer = e.getPosition();
    setMouseCursor (isOnThreshold (pointer) || isOnSeparator (pointer) ? MouseCursor::UpDownResizeCursor
                                                                       : MouseCursor::NormalCursor);
}

void CompHistGraph::mouseExit (const MouseEvent&) { pointer = { -1, -1 }; }

void CompHistGraph::mouseDown (const MouseEvent& e)
{
    pointer = e.getPosition();
    buttonHeld = true;
    if (isOnThreshold (pointer))
    {
        auto* threshold = processor.getParamAt (CompressorProcessor::thresholdIndex);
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
    if (draggingSeparator)
    {
        separator = jlimit (0.1f, 0.7f, (float) e.y / (float) jmax (1, getHeight()));
        needsRedraw = true;
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    else if (thresholdDragMarker != -1.0f)
    {
        processor.getParamAt (CompressorProcessor::thresholdIndex)->setRealValue (yToLevel ((float) e.y));
    }
    repaint();
}

void CompHistGraph::mouseUp (const MouseEvent&)
{
    if (thresholdDragMarker != -1.0f)
        processor.getParamAt (CompressorProcessor::thresholdIndex)->endGesture();
    thresholdDragMarker = -1.0f;
    draggingSeparator = false;
    buttonHeld = false;
    repaint();
}
