/*
 * Keeps three ring buffers of levels and gain, one slot per pixel column, and a picture of them
 * that scrolls left as columns arrive. updateHistoryImage reads the subclass's queues into the
 * rings, shifts the picture and has the subclass paint the new part; a pending redraw traces the
 * full width from the rings instead. The trace, drawReadouts and drawLevelScale share levelToY,
 * which keeps curve, numbers and grid aligned.
 */
#include "LevelHistoryGraph.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;
using namespace history_painting;

namespace
{
    // Fills the level rings as silence and divides the level in levelToY, so it must stay below
    // zero.
    constexpr float levelHistoryFloorDb = -60.0f;
}

LevelHistoryGraph::LevelHistoryGraph (InternalPlugin& o, std::function<float()> getZoom,
                                      std::function<void (float)> setZoom, const Setup& s)
    : owner (o),
      setup (s),
      zoomButton (std::move (getZoom), std::move (setZoom), s.zoomStepsPerPixel)
{
    setOpaque (true);

    inputSeries.assign ((size_t) historyLength, levelHistoryFloorDb);
    outputSeries.assign ((size_t) historyLength, levelHistoryFloorDb);
    gainSeries.assign ((size_t) historyLength, 1.0f);

    separator = jlimit (0.1f, 0.7f, (float) owner.getSettingsProperty ("graph_separator_prop", s.defaultSeparator));

    addAndMakeVisible (zoomButton);
    addAndMakeVisible (infoButton);
    setUpInfoButton (infoButton, (bool) owner.getSettingsProperty ("infoEnabled", true));
    infoButton.onClick = [this] { repaint(); };
}

LevelHistoryGraph::~LevelHistoryGraph()
{
    owner.setSettingsProperty ("infoEnabled", infoButton.getToggleState());
    owner.setSettingsProperty ("graph_separator_prop", separator);
}

float LevelHistoryGraph::levelToY (float d) const noexcept
{
    const auto H = (float) getHeight();
    const float t = separatorY() + 10.0f;
    // The 2/3 power gives loud levels more room: -7.5 dB is 0.125 of the range and lands 0.25 of
    // the way down, since 0.125 to the power 2/3 is 0.25. Levels above 0 dB stay at the top, those
    // under -60 dB at the bottom.
    return t + (H - t - setup.levelBottomMargin) * std::pow (jlimit (0.0f, 1.0f, d / levelHistoryFloorDb), 2.0f / 3.0f);
}

bool LevelHistoryGraph::isTransportPlaying() const
{
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() && pos->getIsPlaying();
}

bool LevelHistoryGraph::isFrozen() const { return buttonHeld || ! isTransportPlaying(); }

void LevelHistoryGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    // Too small a view keeps its old rings and picture, so historyLength can then differ from the
    // width.
    if (W < 30 || H < 30)
        return;
    if (setup.redrawOnResize)
    {
        historyImage = Image (Image::ARGB, W, H, true);
        needsRedraw = true;
    }
    else if (historyImage.getWidth() != W || historyImage.getHeight() != H)
    {
        // The stretched picture is all that stays of the old columns, because the rings are
        // refilled below.
        historyImage = historyImage.rescaled (W, H);
    }
    historyLength = W;
    inputSeries.assign ((size_t) W, levelHistoryFloorDb);
    outputSeries.assign ((size_t) W, levelHistoryFloorDb);
    gainSeries.assign ((size_t) W, 0.0f);
    writeIndex = 0;
    zoomButton.setBounds (W - 25, 3, 22, 22);
    infoButton.setBounds (W - 50, 4, 22, 22);
    repaint();
}

// Colours are already baked into the picture's pixels, so only a full redraw replaces them.
void LevelHistoryGraph::lookAndFeelChanged() { needsRedraw = true; }

bool LevelHistoryGraph::isHistoryWaiting()
{
    // Mirrors the early returns of updateHistoryImage; change both together.
    return needsRedraw || (! isFrozen() && historyQueues().input.getNumReady() >= setup.minReadyColumns);
}

int LevelHistoryGraph::updateHistoryImage()
{
    const bool frozen = isFrozen();
    if (frozen && ! needsRedraw)
        return 0;
    const auto queues = historyQueues();
    if (queues.input.getNumReady() < setup.minReadyColumns && ! needsRedraw)
        return 0;

    std::vector<float>* rings[3] = { &inputSeries, &outputSeries, &gainSeries };
    // A redraw while frozen reads nothing: queued columns stay put and the rings are traced as
    // they are.
    const int a = frozen ? 0 : readSeries (queues.input, queues.output, queues.gain, rings, writeIndex);

    const int n = needsRedraw ? historyImage.getWidth() : a;
    needsRedraw = false;
    const std::vector<float>* series[3] = { &inputSeries, &outputSeries, &gainSeries };
    const std::function<float (float)> mappings[3] = { [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return levelToY (d); },
                                                       [this] (float d) { return mapGain (d); } };
    Trace trace;
    if (! scrollAndTrace (historyImage, n, writeIndex, series, mappings, lastY, trace))
        return 0;

    Graphics g (historyImage);
    g.setImageResamplingQuality (Graphics::highResamplingQuality);
    paintTrace (g, trace, (float) historyImage.getHeight());
    return jmin (n, historyImage.getWidth());
}

void LevelHistoryGraph::drawReadouts (Graphics& g)
{
    if (! (buttonHeld || ! isTransportPlaying()) || pointer.x < 1)
        return;
    const int W = getWidth(), L = historyLength;
    const int mx = pointer.x;
    // The newest column is in the slot before writeIndex. With L = W = 500 and writeIndex 10, mx
    // 499 gives 509 % 500 = 9. The second modulo keeps the index in range even when the first is
    // negative.
    const auto i = (size_t) (((writeIndex + L + mx - W) % L + L) % L);
    g.setFont (12.0f);
    const auto text = findColour (StyleSheet::textColourId), indicator = findColour (StyleSheet::indicatorColourId);
    paintReadout (g, *this, mx, levelToY (inputSeries[i]), "IN ", inputSeries[i], text);
    paintReadout (g, *this, mx, levelToY (outputSeries[i]), "OUT ", outputSeries[i], text);
    paintReadout (g, *this, mx, mapGain (gainSeries[i]), "GR ", gainSeries[i], indicator);
}

void LevelHistoryGraph::drawLevelScale (Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha (0.8f));
    g.fillRect (0, 0, jmin (22, W), H);
    g.setFont (Font (10.0f, Font::plain));
    paintSeparator (g, *this, (float) W, separatorY());

    const auto widget = findColour (StyleSheet::widgetColourId);
    GridMajorRule isMajor;
    for (int v : levelGridDb)
    {
        // The cast picks the 0 to 255 alpha overload: 51 is 20 %, 26 about 10 %.
        g.setColour (widget.withAlpha ((uint8) (isMajor (v) ? 51 : 26)));
        const float y = levelToY ((float) -v);
        g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
    }
    g.setColour (findColour (StyleSheet::textColourId));
    paintLabels (g, levelLabelDb, (int) std::size (levelLabelDb), [this] (int v) { return levelToY ((float) -v); });
}

bool LevelHistoryGraph::isOnSeparator (Point<int> p) const
{
    return infoButton.getToggleState() && std::abs ((float) p.y - separatorY()) < 10.0f && p.x < 30;
}

bool LevelHistoryGraph::dragSeparator (const MouseEvent& e)
{
    if (! draggingSeparator)
        return false;
    separator = jlimit (0.1f, 0.7f, (float) e.y / (float) jmax (1, getHeight()));
    needsRedraw = true;
    // The separator moved but no bounds did, so the parent's layout is run directly.
    if (auto* parent = getParentComponent())
        parent->resized();
    return true;
}

// An x below 1 makes drawReadouts return early.
void LevelHistoryGraph::mouseExit (const MouseEvent&) { pointer = { -1, -1 }; }
