#include "HistoryGraph.h"
#include "HistoryPainting.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;
using namespace history_painting;

namespace
{
    constexpr float floorDb = -60.0f;
    const int gainGridDb[] = { 3, 6, 9, 12, 18, 24, 36, 48, 60 };

    float toDb (float linear) { return linear > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }
}

HistoryGraph::HistoryGraph (UmbrechtAP* p)
    : processor (*p),
      zoomButton ([p] { return p->getHistoryZoom(); }, [p] (float z) { p->setHistoryZoom (z); }, 50.0f)
{
    jassert (p != nullptr);
    setOpaque (true);

    inputSeries.assign ((size_t) historyLength, floorDb);
    outputSeries.assign ((size_t) historyLength, floorDb);
    gainSeries.assign ((size_t) historyLength, 1.0f);

    separator = jlimit (0.1f, 0.7f, (float) processor.getSettingsProperty ("graph_separator_prop", 0.15f));

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
    setUpInfoButton (infoButton, (bool) processor.getSettingsProperty ("infoEnabled", true));
    infoButton.onClick = [this] { repaint(); };
}

HistoryGraph::~HistoryGraph()
{
    processor.setSettingsProperty ("infoEnabled", infoButton.getToggleState());
    processor.setSettingsProperty ("graph_separator_prop", separator);
}

// ---- mappings --------------------------------------------------------------------------

float HistoryGraph::levelToY (float d) const noexcept
{
    const auto H = (float) getHeight();
    const float t = separatorY() + 10.0f;
    return t + (H - t - 10.0f) * std::pow (jlimit (0.0f, 1.0f, d / floorDb), 2.0f / 3.0f);
}

float HistoryGraph::dbToY (float g) const noexcept
{
    const float B = separatorY();
    const float y = (1.0f - (jlimit (-60.0f, 60.0f, g) + 60.0f) / 120.0f) * (B - 16.0f - 4.0f) + 4.0f;
    return jlimit (0.0f, jmax (0.0f, B), y);
}

Colour HistoryGraph::glowColour (float O) const
{
    const float k = jlimit (0.0f, 1.0f, (O + 60.0f) / 60.0f);
    auto c = findColour (StyleSheet::surfaceColourId).withBrightness (0.6f).withSaturation (0.7f).withRotatedHue (0.1f * k);
    c = c.withLightness (jmin (1.0f, c.getLightness() * (1.0f + 0.3f * k)));
    return c.withAlpha ((uint8) 168);
}

// ---- state -----------------------------------------------------------------------------

bool HistoryGraph::isTransportPlaying() const
{
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() && pos->getIsPlaying();
}

bool HistoryGraph::isFrozen() const { return buttonHeld || ! isTransportPlaying(); }

void HistoryGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 30 || H < 30)
        return;
    historyImage = Image (Image::ARGB, W, H, true);
    historyLength = W;
    inputSeries.assign ((size_t) W, floorDb);
    outputSeries.assign ((size_t) W, floorDb);
    gainSeries.assign ((size_t) W, 0.0f);
    writeIndex = 0;
    needsRedraw = true;
    zoomButton.setBounds (W - 25, 3, 22, 22);
    infoButton.setBounds (W - 50, 4, 22, 22);
    repaint();
}

void HistoryGraph::lookAndFeelChanged() { needsRedraw = true; }

// ---- the image -------------------------------------------------------------------------

void HistoryGraph::updateHistoryImage()
{
    const bool frozen = isFrozen();
    if (frozen && ! needsRedraw)
        return;
    auto& inQueue = processor.getQueue (UmbrechtAP::inputHistoryQueue);
    if (inQueue.getNumReady() <= 9 && ! needsRedraw)
        return;

    std::vector<float>* rings[3] = { &inputSeries, &outputSeries, &gainSeries };
    const int a = frozen ? 0
                         : readSeries (inQueue, processor.getQueue (UmbrechtAP::outputHistoryQueue),
                                       processor.getQueue (UmbrechtAP::gainQueue), rings, writeIndex);

    const int H = historyImage.getHeight();
    const int n = needsRedraw ? historyImage.getWidth() : a;
    needsRedraw = false;
    const std::vector<float>* series[3] = { &inputSeries, &outputSeries, &gainSeries };
    const std::function<float (float)> mappings[3] = { [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return dbToY (d); } };
    Trace trace;
    if (! scrollAndTrace (historyImage, n, writeIndex, series, mappings, lastY, trace))
        return;
    auto& lines = trace.lines;
    const Path& inputArea = trace.inputArea;
    const Path& outputArea = trace.outputArea;

    // The newest detector level sets where the gradients turn; older ones are dropped.
    auto& detector = processor.getQueue (UmbrechtAP::bandOutputQueue);
    float D = -100.0f;
    if (detector.getNumReady() > 0)
    {
        float latest[1];
        detector.readLatest (latest, 1, 0);
        D = jmax (-100.0f, latest[0]);
    }
    const float a0 = 0.7f + 0.2f * jlimit (0.1f, 0.99f, (D + 60.0f) / 60.0f);

    Graphics g (historyImage);
    g.setImageResamplingQuality (Graphics::highResamplingQuality);
    const auto h = (float) H;
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto Y = findColour (StyleSheet::widgetColourId).withRotatedHue (0.02f).withAlpha (0.5f);
    const auto outputFill = gradient (h, a0, Y.withRotatedHue (-0.02f), brightness (Y.withRotatedHue (-0.02f), 1.2f), Y,
                                      brightness (Y.withRotatedHue (0.07f), 0.4f).withAlpha (0.25f), deep.withAlpha (0.25f));
    paintLevelLines (g, *this, h, a0, lines[0], inputArea, lines[1], outputArea, outputFill);

    const auto indicator = findColour (StyleSheet::indicatorColourId).withRotatedHue (0.1f);
    g.setGradientFill (ColourGradient (indicator, 0.0f, 0.0f,
                                       indicator.withLightness (jmin (1.0f, indicator.getLightness() * 1.5f)), 0.0f,
                                       separatorY(), false));
    g.strokePath (lines[2], PathStrokeType (0.7f, PathStrokeType::curved));
}

// ---- painting --------------------------------------------------------------------------

float HistoryGraph::outputLevelDb()
{
    auto& out = processor.getOutputNode();
    out.getMeter (0).update();
    out.getMeter (1).update();
    return toDb (0.5f * (out.getMeter (0).getRms() + out.getMeter (1).getRms()));
}

void HistoryGraph::paint (Graphics& g)
{
    updateHistoryImage();
    refreshShiftedColours();
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    g.fillAll (deep);

    const auto H = (float) getHeight(), B = separatorY();
    ColourGradient glow (deep.withAlpha (0.0f), 0.0f, B, deep.withAlpha (0.0f), 0.0f, H, false);
    glow.addColour (0.5, glowColour (outputLevelDb()));
    g.setGradientFill (glow);
    g.fillAll();

    g.setOpacity (1.0f);
    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (historyImage, 0, 0);
    drawOverlay (g);
    paintGlowBackground (g, *this);
}

void HistoryGraph::drawOverlay (Graphics& g)
{
    if (! infoButton.getToggleState() && ! buttonHeld)
        return;

    const int W = getWidth(), H = getHeight(), L = historyLength;
    const float B = separatorY();

    if ((buttonHeld || (pointer.x >= 0 && ! isTransportPlaying())) && pointer.x >= 1)
    {
        const int i = ((writeIndex + L + pointer.x - W) % L + L) % L;
        g.setFont (12.0f);
        const auto text = findColour (StyleSheet::textColourId), indicator = findColour (StyleSheet::indicatorColourId);
        paintReadout (g, *this, pointer.x, levelToY (inputSeries[(size_t) i]), "IN ", inputSeries[(size_t) i], text);
        paintReadout (g, *this, pointer.x, levelToY (outputSeries[(size_t) i]), "OUT ", outputSeries[(size_t) i], text);
        paintReadout (g, *this, pointer.x, dbToY (gainSeries[(size_t) i]), "GR ", gainSeries[(size_t) i], indicator);
    }

    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha (0.8f));
    g.fillRect (0, 0, jmin (22, W), H);
    g.setFont (Font (10.0f, Font::plain));
    paintSeparator (g, *this, (float) W, B);

    const auto widget = findColour (StyleSheet::widgetColourId);
    {
        GridMajorRule isMajor;
        for (int v : levelGridDb)
        {
            g.setColour (isMajor (v) ? widget.withAlpha ((uint8) 0x33) : widget.withAlpha (0.1f));
            const float y = levelToY ((float) -v);
            g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
        }
    }
    g.setColour (findColour (StyleSheet::textColourId));
    paintLabels (g, levelLabelDb, (int) std::size (levelLabelDb), [this] (int v) { return levelToY ((float) -v); });

    for (int v : gainGridDb)
    {
        g.setColour (widget.withAlpha ((uint8) (v == 3 ? 0x33 : 0x1a)));
        for (float y : { dbToY ((float) -v), dbToY ((float) v) })
            g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
    }

    g.setColour (brightness (findColour (StyleSheet::indicatorColourId), 1.2f));
    const float y0 = dbToY (0.0f);
    float below = y0, above = y0;
    for (int v : gainLabelDb)
    {
        const float yb = dbToY ((float) -v) - 10.0f;
        if (yb > below + 10.0f || below == 0.0f)
        {
            g.drawText ("-" + String (v), 0, (int) yb, 20, 20, Justification::centred, true);
            below = yb;
        }
        const float ya = dbToY ((float) v) - 10.0f;
        if (above - 10.0f > ya && ya > 0.0f)
        {
            g.drawText (String (v), 0, (int) ya, 20, 20, Justification::centred, true);
            above = ya;
        }
    }
}

// ---- mouse -----------------------------------------------------------------------------

bool HistoryGraph::isOnSeparator (Point<int> p) const
{
    return infoButton.getToggleState() && std::abs ((float) p.y - separatorY()) < 10.0f && p.x < 30;
}

void HistoryGraph::mouseMove (const MouseEvent& e)
{
    pointer = e.getPosition();
    setMouseCursor (isOnSeparator (pointer) ? MouseCursor::UpDownResizeCursor : MouseCursor::NormalCursor);
}

void HistoryGraph::mouseExit (const MouseEvent&) { pointer = { -1, -1 }; }

void HistoryGraph::mouseDown (const MouseEvent& e)
{
    pointer = e.getPosition();
    buttonHeld = true;
    draggingSeparator = isOnSeparator (pointer);
    repaint();
}

void HistoryGraph::mouseDrag (const MouseEvent& e)
{
    pointer = e.getPosition();
    if (draggingSeparator)
    {
        separator = jlimit (0.1f, 0.7f, (float) e.y / (float) jmax (1, getHeight()));
        needsRedraw = true;
        if (auto* parent = getParentComponent())
            parent->resized();
    }
    repaint();
}

void HistoryGraph::mouseUp (const MouseEvent&)
{
    draggingSeparator = false;
    buttonHeld = false;
    repaint();
}
