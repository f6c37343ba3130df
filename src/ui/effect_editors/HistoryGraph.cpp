/*
 * Draws a scrolling picture of input level, output level and gain change while reusing earlier
 * drawing. paint has the base class bring the history image up to date, lays it over the
 * background and glow in composite, then adds scales, readouts and the painter's light in frame,
 * which goes to the window. Each kept picture has a key of what it was made from and is made anew
 * when that differs. hasNewFrame compares the last paint's key with a fresh one, so anything that
 * alters the picture has to enter frameContents.
 */
#include "HistoryGraph.h"
#include "HistoryPainting.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/widgets/FastImageDraw.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;
using namespace history_painting;

namespace
{
    const int gainGridDb[] = { 3, 6, 9, 12, 18, 24, 36, 48, 60 };

    // Zero and negative input give the -100 dB floor, so the logarithm never sees them; 0.5 gives
    // about -6 dB.
    float toDb (float linear) { return linear > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }
}

HistoryGraph::HistoryGraph (UmbrechtAP* p)
    : LevelHistoryGraph (*p, [p] { return p->getHistoryZoom(); }, [p] (float z) { p->setHistoryZoom (z); },
                         { 50.0f, 0.15f, 10.0f, 10, true }),
      processor (*p)
{
}

// ---- mappings --------------------------------------------------------------------------

float HistoryGraph::dbToY (float g) const noexcept
{
    // With the separator at 120, +60 dB gives 4, +6 dB gives 49, 0 dB gives 54 and -60 dB gives
    // 104.
    const float B = separatorY();
    const float y = (1.0f - (jlimit (-60.0f, 60.0f, g) + 60.0f) / 120.0f) * (B - 16.0f - 4.0f) + 4.0f;
    // A separator under 20 px turns the span negative; the clamp then still keeps the result
    // inside the gain section.
    return jlimit (0.0f, jmax (0.0f, B), y);
}

Colour HistoryGraph::glowColour (float O) const
{
    // At -30 dB k is 0.5, which turns the hue by 0.05 and raises the lightness by 15 %.
    const float k = jlimit (0.0f, 1.0f, (O + 60.0f) / 60.0f);
    auto c = findColour (StyleSheet::surfaceColourId).withBrightness (0.6f).withSaturation (0.7f).withRotatedHue (0.1f * k);
    c = c.withLightness (jmin (1.0f, c.getLightness() * (1.0f + 0.3f * k)));
    return c.withAlpha ((uint8) 168);
}

// ---- the image -------------------------------------------------------------------------

LevelHistoryGraph::Queues HistoryGraph::historyQueues()
{
    return { processor.getQueue (UmbrechtAP::inputHistoryQueue), processor.getQueue (UmbrechtAP::outputHistoryQueue),
             processor.getQueue (UmbrechtAP::gainQueue) };
}

void HistoryGraph::paintTrace (Graphics& g, const Trace& trace, float h)
{
    // The newest detector level sets where the gradients turn; older ones are dropped.
    auto& detector = processor.getQueue (UmbrechtAP::bandOutputQueue);
    // With no detector value waiting this floor stays and puts the turn at 0.72 of the height.
    float D = -100.0f;
    if (detector.getNumReady() > 0)
    {
        float latest[1];
        detector.readLatest (latest, 1, 0);
        D = jmax (-100.0f, latest[0]);
    }
    // A level of -12 dB gives 0.8 and so a stop at 0.86. The limits hold a0 between 0.72 and
    // 0.898, leaving room for the stops 0.03 to either side.
    const float a0 = 0.7f + 0.2f * jlimit (0.1f, 0.99f, (D + 60.0f) / 60.0f);

    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto Y = findColour (StyleSheet::widgetColourId).withRotatedHue (0.02f).withAlpha (0.5f);
    const auto outputFill = gradient (h, a0, Y.withRotatedHue (-0.02f), brightness (Y.withRotatedHue (-0.02f), 1.2f), Y,
                                      brightness (Y.withRotatedHue (0.07f), 0.4f).withAlpha (0.25f), deep.withAlpha (0.25f));
    paintLevelLines (g, *this, h, a0, trace.lines[0], trace.inputArea, trace.lines[1], trace.outputArea, outputFill);

    const auto indicator = findColour (StyleSheet::indicatorColourId).withRotatedHue (0.1f);
    g.setGradientFill (ColourGradient (indicator, 0.0f, 0.0f,
                                       indicator.withLightness (jmin (1.0f, indicator.getLightness() * 1.5f)), 0.0f,
                                       separatorY(), false));
    g.strokePath (trace.lines[2], PathStrokeType (0.7f, PathStrokeType::curved));
}

// ---- painting --------------------------------------------------------------------------

float HistoryGraph::outputLevelDb()
{
    // Reading the level also updates both meters. The RMS values are averaged as linear levels
    // before the conversion: 0.5 and 0.1 give 0.3, about -10.5 dB.
    auto& out = processor.getOutputNode();
    out.getMeter (0).update();
    out.getMeter (1).update();
    return toDb (0.5f * (out.getMeter (0).getRms() + out.getMeter (1).getRms()));
}

CachedPicture::Key HistoryGraph::frameContents (Colour glowAt)
{
    CachedPicture::Key key;
    const auto light = getGlowLayout (*this);
    key.add (getWidth()).add (getHeight()).add (glowAt).add (separatorY()).add (light.inner).add (light.centre).add (light.edge);
    for (auto id : { StyleSheet::deepBackgroundColourId, StyleSheet::backgroundColourId, StyleSheet::widgetColourId,
                     StyleSheet::indicatorColourId, StyleSheet::textColourId })
        key.add (findColour (id));
    const bool overlay = infoButton.getToggleState() || buttonHeld;
    // buttonHeld is added on its own too, because a press while the toggle is on leaves overlay as
    // it was.
    key.add ((int) overlay).add ((int) buttonHeld);
    // The readouts show the column under the pointer while the history stands still.
    if (overlay && (buttonHeld || ! isTransportPlaying()))
        key.add (jmax (0, pointer.x)).add (writeIndex);
    return key;
}

bool HistoryGraph::hasNewFrame()
{
    // Waiting history settles the answer without touching the meters. A changed key keeps it true
    // until paint stores a new paintedKey.
    return isHistoryWaiting() || frameContents (glowColour (outputLevelDb())) != paintedKey;
}

void HistoryGraph::paint (Graphics& g)
{
    // This has to come first: the count says how far the kept picture must move, and the history
    // image is copied from below.
    const int drawnColumns = updateHistoryImage();
    refreshShiftedColours();
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto H = (float) getHeight(), B = separatorY();
    const auto glowAt = glowColour (outputLevelDb());
    const auto& history = getHistoryImage();
    const int W = getWidth();
    // Stored before the paths part, so that each of them leaves hasNewFrame a current key.
    paintedKey = frameContents (glowAt);

    // The background and glow change only downwards: while they stay the same, the picture
    // of the last paint moves with the history and only the columns it drew are painted.
    const auto paintColumns = [&] (Graphics& cg) {
        // For the kept picture the background is opaque, so this fill replaces the strip's old
        // pixels and glow and traces do not build up.
        cg.fillAll (deep);
        ColourGradient glow (deep.withAlpha (0.0f), 0.0f, B, deep.withAlpha (0.0f), 0.0f, H, false);
        glow.addColour (0.5, glowAt);
        cg.setGradientFill (glow);
        cg.fillAll();
        cg.setOpacity (1.0f);
        if (! cg.getClipBounds().isEmpty())
            cg.drawImageAt (history, 0, 0);
    };
    const auto paintOver = [this] (Graphics& og) {
        drawOverlay (og);
        paintGlowBackground (og, *this);
    };
    CachedPicture::Key key;
    key.add (W).add (getHeight()).add (deep).add (glowAt).add (B).add (history.getWidth()).add (history.getHeight());
    // composite has no alpha channel, so the background must be opaque; the pictures are copied
    // pixel for pixel, so the scale must be 1.
    const bool composed = deep.isOpaque() && history.getWidth() == W && history.getHeight() == getHeight()
                          && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    if (! composed)
    {
        // Dropping both images forces a full rebuild at the next paint that can use them, as they
        // miss the history drawn meanwhile.
        composite = {};
        frame = {};
        paintColumns (g);
        return paintOver (g);
    }

    bool compositeChanged = true;
    if (! composite.isValid() || key != compositeKey || drawnColumns >= W)
    {
        composite = Image (Image::RGB, W, getHeight(), false, SoftwareImageType());
        Graphics cg (composite);
        paintColumns (cg);
    }
    else if (drawnColumns > 0)
    {
        // The traces reach a few columns to the left of what arrived.
        const int n = jmin (W, drawnColumns + 4);
        // With W = 300 and 3 new columns, 297 columns move left by 3 and the rightmost 7 are
        // painted again.
        composite.moveImageSection (0, 0, drawnColumns, 0, W - drawnColumns, getHeight());
        Graphics cg (composite);
        cg.reduceClipRegion (W - n, 0, n, getHeight());
        paintColumns (cg);
    }
    else
    {
        compositeChanged = false;
    }
    compositeKey = key;

    if (! framesKept)
    {
        g.drawImageAt (composite, 0, 0);
        return paintOver (g);
    }
    // The finished picture, drawn as the window would be drawn, is copied while nothing in it changed.
    if (compositeChanged || ! frame.isValid() || frame.getBounds() != composite.getBounds() || paintedKey != frameKey)
    {
        if (frame.getBounds() != composite.getBounds())
            frame = Image (Image::ARGB, W, getHeight(), false, SoftwareImageType());
        Graphics fg (frame);
        // The opaque composite covers the whole of the old frame, so a reused image needs no
        // clearing.
        fg.drawImageAt (composite, 0, 0);
        paintOver (fg);
        frameKey = paintedKey;
    }
    FastImageDraw::drawAt (g, frame, 0, 0);
}

void HistoryGraph::drawOverlay (Graphics& g)
{
    if (! infoButton.getToggleState() && ! buttonHeld)
        return;

    const int W = getWidth();
    drawReadouts (g);
    drawLevelScale (g);

    const auto widget = findColour (StyleSheet::widgetColourId);
    for (int v : gainGridDb)
    {
        g.setColour (widget.withAlpha ((uint8) (v == 3 ? 0x33 : 0x1a)));
        for (float y : { dbToY ((float) -v), dbToY ((float) v) })
            g.drawLine (4.0f, y, (float) W - 4.0f, y, 1.0f);
    }

    g.setColour (brightness (findColour (StyleSheet::indicatorColourId), 1.2f));
    const float y0 = dbToY (0.0f);
    // Labels are placed outwards from the 0 dB line in both directions, so the values have to be
    // in rising order.
    float below = y0, above = y0;
    for (int v : gainLabelDb)
    {
        // With the separator at 260, 0 dB lies at 124 and a decibel takes 2 px: -6 would start at
        // 126, not past 134, and is skipped, while -12 starts at 138 and is drawn.
        const float yb = dbToY ((float) -v) - 10.0f;
        if (yb > below + 10.0f || below == 0.0f)
        {
            g.drawText ("-" + String (v), 0, (int) yb, 20, 20, Justification::centred, true);
            below = yb;
        }
        const float ya = dbToY ((float) v) - 10.0f;
        // A label starting at or above the top edge is left out. +60 dB maps to 4 at most, which
        // gives -6, so it never appears.
        if (above - 10.0f > ya && ya > 0.0f)
        {
            g.drawText (String (v), 0, (int) ya, 20, 20, Justification::centred, true);
            above = ya;
        }
    }
}

// ---- mouse -----------------------------------------------------------------------------

void HistoryGraph::mouseMove (const MouseEvent& e)
{
    pointer = e.getPosition();
    setMouseCursor (isOnSeparator (pointer) ? MouseCursor::UpDownResizeCursor : MouseCursor::NormalCursor);
}

void HistoryGraph::mouseDown (const MouseEvent& e)
{
    pointer = e.getPosition();
    buttonHeld = true;
    // Decided at the press; moving off the line during the drag leaves the flag set.
    draggingSeparator = isOnSeparator (pointer);
    repaint();
}

void HistoryGraph::mouseDrag (const MouseEvent& e)
{
    pointer = e.getPosition();
    dragSeparator (e);
    repaint();
}

void HistoryGraph::mouseUp (const MouseEvent&)
{
    draggingSeparator = false;
    buttonHeld = false;
    repaint();
}
