/*
 * Shows one bank's transfer curve for editing, over a fading trail of the levels passing through
 * the processor. An edit changes points under the bank's lock, then rebuildCurvePath() sorts them,
 * refills the processor's table and draws the path from it; shapeGeneration rises so that cached
 * strokes and keys go stale. The trail has its own cycle: hasNewFrame() moves queued levels into a
 * ring, getFrameArea() works out which pixels they will touch, and paintTrail() draws and releases
 * them. The two meet in shapeKey(): if it differs from the key last painted, the whole view is
 * redrawn instead of the trail's small areas.
 */
#include "CurveGraph.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    // Zero and negative levels go straight to the -100 dB floor, as the logarithm has no value
    // there. A level of 0.5 gives about -6 dB.
    float toDb (float linear) { return linear > 0.0f ? jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f; }
    const int gridDb[] = { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 };
}

CurveGraph::CurveGraph (UmbrechtAP* p) : processor (*p)
{
    jassert (p != nullptr);
    trail.setSize (400, 400, false);
    // keyPressed() here is the KeyListener form, so the component registers with itself, and it
    // needs the keyboard focus for keys to arrive.
    addKeyListener (this);
    setWantsKeyboardFocus (true);
    processor.addChangeListener (this);
}

CurveGraph::~CurveGraph()
{
    processor.removeChangeListener (this);
    removeKeyListener (this);
}

// ---- mappings --------------------------------------------------------------------------

float CurveGraph::dbToProportion (float d) const noexcept
{
    // 0 dB gives 0 and minDb gives 1; levels outside are pinned to the ends. power then stretches
    // the scale: if minDb were -60 and power 2, -15 dB would give 0.25 and then 0.5, half of the
    // view for the top quarter of the range.
    const float r = jlimit (minDb, 0.0f, d) / minDb;
    return jlimit (0.0f, 1.0f, power == 1.0f ? r : std::pow (r, 1.0f / power));
}

// Input runs from minDb at the left to 0 dB at the right, output from 0 dB at the top to minDb at
// the bottom.
float CurveGraph::dbToX (float d) const noexcept { return (float) getWidth() * (1.0f - dbToProportion (d)); }
float CurveGraph::dbToY (float d) const noexcept { return (float) getHeight() * dbToProportion (d); }

float CurveGraph::xToDb (float x) const noexcept
{
    // The inverse of dbToX(), with power where that has 1 / power; change them together. The clamp
    // keeps a drag outside the view between minDb and 0 dB, and jmax() avoids a division by zero
    // before the first layout.
    const float r = jlimit (0.0f, 1.0f, 1.0f - x / (float) jmax (1, getWidth()));
    return minDb * (power == 1.0f ? r : std::pow (r, power));
}

float CurveGraph::yToDb (float y) const noexcept
{
    const float r = jlimit (0.0f, 1.0f, y / (float) jmax (1, getHeight()));
    return minDb * (power == 1.0f ? r : std::pow (r, power));
}

float CurveGraph::pointX (int i) const
{
    // The lock is re-entrant, so paintPoints(), hitPoint() and mouseDrag() can call this while
    // they hold it.
    auto& b = processor.getCurves().getBank (bank);
    const ScopedLock sl (b.lock);
    if (b.points.isEmpty())
        return 0.0f;
    // The index is clamped, so asking for the point after the last returns the last one again.
    // Callers that look at i + 1 rely on this.
    return dbToX (b.points[jlimit (0, b.points.size() - 1, i)]->in_dB.getRealValue());
}

float CurveGraph::pointY (int i) const
{
    auto& b = processor.getCurves().getBank (bank);
    const ScopedLock sl (b.lock);
    if (b.points.isEmpty())
        return 0.0f;
    return dbToY (b.points[jlimit (0, b.points.size() - 1, i)]->out_dB.getRealValue());
}

// ---- the curve -------------------------------------------------------------------------

void CurveGraph::rebuildCurvePath()
{
    // A state being applied or written owns the points: leave path and table alone.
    if (processor.isLoadingOrBusy() || processor.isSaving())
        return;
    // Raised before the early returns below, so that a curve that ends up empty also invalidates
    // the cached strokes.
    ++shapeGeneration;

    const auto W = (float) getWidth(), H = (float) getHeight();
    // Two empty sub-paths at opposite corners stretch the path's bounds to the full view without
    // drawing anything. isEmpty() still reports such a path as empty.
    auto pinned = [W, H] (Path& p) {
        p.clear();
        p.startNewSubPath (0.0f, 0.0f);
        p.startNewSubPath (W, H);
    };
    pinned (curvePath);

    // Because of the pinned corners these bounds are the view size at which the path was made, so
    // this scales it to the present size: made at 400 wide and shown at 800, it doubles. The test
    // skips a path not yet made, which would divide by zero.
    const auto r = otherBankPath.getBounds();
    if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
        otherBankPath.applyTransform (AffineTransform::translation (-r.getX(), -r.getY())
                                          .scaled (W / r.getWidth(), H / r.getHeight()));

    auto& curves = processor.getCurves();
    auto& selectionBank = curves.getBank (bank);
    {
        const ScopedLock sl (selectionBank.lock);
        // Compares pointers without following them, since the point may be gone after a loaded
        // state or belong to the other bank.
        if (bank >= 0 && selected != nullptr && ! selectionBank.points.contains (selected))
            selected = nullptr;
    }
    // No bank is chosen before the first usable layout.
    if (bank < 0)
        return;

    // A drag can carry a point past its neighbour, so sorting comes before the table is filled.
    curves.sortPoints (0);
    curves.sortPoints (1);
    auto& b = curves.getBank (bank);
    const ScopedLock sl (b.lock);
    if (b.points.isEmpty())
        return;

    // The whole table is built and published at once; the path is drawn from it.
    curves.fillTable (bank);
    constexpr int N = UmbrechtCurves::tableLength;
    float lastX = 0.0f;
    for (int j = 0; j < N; ++j)
    {
        // Table entries are evenly spaced in dB, from minDb at j = 0 to 0 dB at the last.
        const float d = minDb * (1.0f - (float) j / (float) (N - 1));
        // An entry is the output level with its sign turned: 12 is drawn at -12 dB.
        const float u = dbToX (d), y = dbToY (-curves.getTableEntry (bank, j));
        if (j == 0)
        {
            curvePath.startNewSubPath (u, y);
            // Entries that would land within a pixel of the last vertex are skipped; the final one
            // is kept so that the curve reaches the right edge.
            lastX = u;
        }
        else if (u > lastX + 1.0f || j == N - 1)
        {
            curvePath.lineTo (u, y);
            lastX = u;
        }
    }
}

void CurveGraph::setBank (int newBank)
{
    newBank = jlimit (0, 1, newBank);
    if (newBank == bank)
        return;
    // The generation is raised here as well, because rebuildCurvePath() returns early during a
    // load or save and the keys must still see the change.
    bank = newBank;
    ++shapeGeneration;
    // The curve just left becomes the other bank's picture, corners included. An empty one is not
    // taken over.
    if (! curvePath.isEmpty())
        otherBankPath = curvePath;
    rebuildCurvePath();
}

Path CurveGraph::buildMorphPath() const
{
    Path p;
    auto* morph = processor.getParam (UmbrechtAP::morphIndex);
    // An empty path means "draw nothing": no morph parameter, one that is disabled, or one at
    // exactly 0 or 1.
    if (morph == nullptr || ! morph->isEnabled())
        return p;
    const float m = morph->getNormalisedValue();
    if (m == 0.0f || m == 1.0f)
        return p;
    const int W = getWidth();
    for (int x = 0; x < W; x += 2)
    {
        // The same mapping as xToDb(), at every second pixel.
        const float d = minDb * std::pow (jlimit (0.0f, 1.0f, 1.0f - (float) x / (float) W), power);
        // previewGainCurve() is given a linear level: -20 dB becomes 0.1, and -100 dB or less
        // becomes 0.
        const float level = d <= -100.0f ? 0.0f : std::pow (10.0f, d / 20.0f);
        const float g = processor.getCurves().previewGainCurve (level, m);
        // The preview is a gain in dB, so adding the input level d gives the output level to plot.
        const Point<float> pt ((float) x, dbToY (g + d));
        if (x == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    return p;
}

// ---- layout ----------------------------------------------------------------------------

void CurveGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    if (W < 30 || H < 30)
        return;
    // On the first usable layout, visiting bank 1 and then bank 0 builds both curves: bank 1's
    // becomes the other path and bank 0 stays in view.
    if (bank < 0)
    {
        setBank (1);
        setBank (0);
    }
    rebuildCurvePath();
    trail.setSize (W, H, false);
    for (auto* strip : { &inputStrip, &outputStrip })
    {
        *strip = ColourGradient (Colours::transparentBlack, 0.0f, (float) H, Colours::transparentBlack, 0.0f, 0.0f, false);
        // With the two ends this makes 61 stops, stop k lying k / 60 of the way up. The green
        // holds the place until paintTrail() recolours the stops.
        for (int c = 1; c < 60; ++c)
            strip->addColour (c / 60.0, Colour (0xff008000));
    }
}

// ---- painting --------------------------------------------------------------------------

Point<float> CurveGraph::trailPoint (float inputLevel, float outputLevel) const noexcept
{
    return { (float) getWidth() * (1.0f - dbToProportion (toDb (inputLevel))), (float) getHeight() * dbToProportion (toDb (outputLevel)) };
}

AffineTransform CurveGraph::trailStep() const noexcept
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // Shrinks towards a fixed point. Solving x = 0.995 x + 0.005 W / 2 gives W / 2, and y likewise
    // 0.9 H, so older dots drift to the lower middle.
    return AffineTransform::scale (0.995f).translated (0.005f * W / 2.0f, 0.005f * 0.9f * H);
}

namespace
{
    // Bins count upwards from the quiet end: proportion 1 (minDb) is bin 0, 0.5 is bin 29 and 0 (0
    // dB) is bin 59.
    int stripBin (float proportion) { return jlimit (0, 59, (int) (59.0f * (1.0f - proportion))); }

    juce::Range<int> withBin (juce::Range<int> bins, int bin)
    {
        // A range's end is exclusive, so bin + 1 is joined as well: 5 to 6 with bin 9 becomes 5 to
        // 10. An empty range is replaced, as a union would pull in its position 0.
        return bins.isEmpty() ? juce::Range<int> (bin, bin + 1) : bins.getUnionWith (bin).getUnionWith (bin + 1);
    }
}

Range<int> CurveGraph::stripRows (const std::array<float, 60>& bins, int hitLow, int hitHigh) const
{
    // A caller with no fresh hits passes 1 and 0, which leaves low above high unless a bin is
    // still lit.
    int low = hitLow, high = hitHigh;
    for (int k = 0; k < 60; ++k)
        if (bins[(size_t) k] > 0.001f) // below, the stop's alpha rounds to 0
        {
            low = jmin (low, k);
            high = jmax (high, k);
        }
    if (low > high)
        return {};
    // Stop k sits at k / 60 from the bottom; the gradient colours up to the stops beside.
    const auto H = (float) getHeight();
    // The neighbouring stops are included because the gradient blends towards them. With H = 600
    // and just bin 30 lit, this gives about rows 288 to 312, two of them spare at either side.
    const int top = (int) std::floor (H * (1.0f - (float) (high + 1) / 60.0f)) - 2;
    const int bottom = (int) std::ceil (H * (1.0f - (float) (low - 1) / 60.0f)) + 2;
    return Range<int> (top, bottom).getIntersectionWith ({ 0, getHeight() });
}

void CurveGraph::takeTrailPoints()
{
    auto& inQ = processor.getQueue (UmbrechtAP::envelopeQueue);
    auto& outQ = processor.getQueue (UmbrechtAP::operatingPointQueue);
    const int size = (int) inputRing.size();
    // ringWrite marks the oldest pending point, so new ones go behind those still waiting to be
    // drawn.
    const int start = (ringWrite + pendingPoints) % size;
    const int ni = inQ.readLatest (inputRing.data(), size, start);
    // Input and output are used in pairs, so the shorter read sets the count.
    const int n = jmin (ni, outQ.readLatest (outputRing.data(), size, start));
    for (int i = 0; i < n; ++i)
    {
        const int k = (start + i) % size;
        const auto p = trailPoint (inputRing[(size_t) k], outputRing[(size_t) k]);
        // One pixel larger on each side than the 4 px dot that paintTrail() draws, to take in its
        // soft edge.
        const Rectangle<float> dot (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
        pendingDots = pendingDots.isEmpty() ? dot : pendingDots.getUnion (dot);
        pendingInBins = withBin (pendingInBins, stripBin (dbToProportion (toDb (inputRing[(size_t) k]))));
        pendingOutBins = withBin (pendingOutBins, stripBin (dbToProportion (toDb (outputRing[(size_t) k]))));
    }
    // More than the ring holds: the oldest are overwritten.
    if (pendingPoints + n > size)
        ringWrite = (ringWrite + pendingPoints + n - size) % size;
    // With a ring of 8, 6 points pending and 5 new, ringWrite moves on by 3 and the count stops at
    // 8, so ringWrite again marks the oldest point kept.
    pendingPoints = jmin (size, pendingPoints + n);
}

void CurveGraph::paintTrail (Graphics& g)
{
    // The trail moves on once per frame: at the repaint the vertical blank asked for, or at
    // one of the whole view. Other paints show it as it is.
    const bool whole = g.getClipBounds().contains (getLocalBounds());
    if (needsRepaint || whole)
    {
        needsRepaint = false;
        const int W = getWidth(), H = getHeight();
        // The old picture is faded and moved before new dots are added, so the new ones start at
        // full strength.
        trail.step (0.9f, trailStep());
        // What the vertical blank took is what its repaint covers; a whole view takes the rest too.
        if (whole)
            takeTrailPoints();
        const int n = pendingPoints;

        const auto indicator = findColour (StyleSheet::indicatorColourId);
        Graphics tg (trail.getPicture());
        Rectangle<float> dots;
        for (int i = 0; i < n; ++i)
        {
            // The bins decay per point, not per frame: to about 0.37 after 200 points and below
            // stripRows()'s 0.001 after roughly 1,380.
            for (auto& v : histIn)
                v *= 0.995f;
            for (auto& v : histOut)
                v *= 0.995f;
            const int k = (i + ringWrite) % (int) inputRing.size();
            const float in = toDb (inputRing[(size_t) k]), out = toDb (outputRing[(size_t) k]);
            histIn[(size_t) stripBin (dbToProportion (in))] = 1.0f;
            histOut[(size_t) stripBin (dbToProportion (out))] = 1.0f;
            const auto p = trailPoint (inputRing[(size_t) k], outputRing[(size_t) k]);
            const float x = p.x, y = p.y;
            // Runs from 0 for the oldest point to 1 for the newest, which raises the alpha from
            // 0.27 to 0.3. A single point gets 0, avoiding a division by zero.
            const float age = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
            tg.setColour (indicator.withRotatedHue (0.05f * (x / 300.0f + y / 300.0f)).withAlpha (0.3f * (0.9f + 0.1f * age)));
            tg.fillEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
            dots = dots.isEmpty() ? Rectangle<float> (x - 3.0f, y - 3.0f, 6.0f, 6.0f) : dots.getUnion ({ x - 3.0f, y - 3.0f, 6.0f, 6.0f });
        }
        // Tells the trail where it now has content, which getStepReach() needs for the next
        // frame's area.
        trail.addDrawn (dots);
        // There is one more stop than there are bins, so stop 60 stays transparent. The count is
        // checked because the strips get their stops in resized().
        for (int k = 0; k < inputStrip.getNumColours() && k <= 60; ++k)
        {
            const float hi = k < 60 ? histIn[(size_t) k] : 0.0f, ho = k < 60 ? histOut[(size_t) k] : 0.0f;
            inputStrip.setColour (k, indicator.withRotatedHue (-0.1f * hi).withAlpha (hi));
            outputStrip.setColour (k, indicator.withRotatedHue (-0.1f * ho).withAlpha (ho));
        }
        tg.setGradientFill (inputStrip);
        tg.fillRect (0.0f, 0.0f, 4.0f, (float) H);
        tg.setGradientFill (outputStrip);
        tg.fillRect ((float) W - 4.0f, 0.0f, 4.0f, (float) H);
        // Only the rows near lit bins take colour; the rest of each strip stays as it was.
        const auto inRows = stripRows (histIn, 1, 0), outRows = stripRows (histOut, 1, 0);
        trail.addDrawn ({ 0.0f, (float) inRows.getStart(), 4.0f, (float) inRows.getLength() });
        trail.addDrawn ({ (float) W - 4.0f, (float) outRows.getStart(), 4.0f, (float) outRows.getLength() });
        // The drawn points are released, together with the areas and bins that described them.
        ringWrite = (ringWrite + n) % (int) inputRing.size();
        pendingPoints = 0;
        pendingDots = {};
        pendingInBins = pendingOutBins = {};
    }

    // The current colour's alpha also applies to images, so it is reset before the trail is drawn.
    g.setOpacity (1.0f);
    // Until resized() has matched the sizes, the picture is stretched to fit.
    if (trail.getPicture().getBounds() == getLocalBounds())
        trail.drawAtOrigin (g);
    else
        g.drawImage (trail.getPicture(), getLocalBounds().toFloat());
}

CachedPicture::Key CurveGraph::shapeKey() const
{
    CachedPicture::Key key;
    key.add (getWidth()).add (getHeight()).add ((int) isEnabled()).add ((juce::uint64) shapeGeneration).add (bank);
    // The pointer and button state are part of the key because they decide which segment shows its
    // handle. mouseMove() can therefore leave the repaint to the next frame.
    key.add ((juce::uint64) (pointer_sized_uint) selected).add ((int) buttonHeld).add (Point<float> (mouseDownPos))
        .add (pointer.x).add (pointer.y);
    for (auto id : { StyleSheet::deepBackgroundColourId, StyleSheet::widgetColourId, StyleSheet::indicatorColourId,
                     StyleSheet::textColourId })
        key.add (findColour (id));
    key.add ((int) (bool) processor.getStateValue ("morphEnabled", false));
    if (auto* morph = processor.getParam (UmbrechtAP::morphIndex))
        key.add ((int) morph->isEnabled()).add (morph->getNormalisedValue());
    return key;
}

bool CurveGraph::hasNewFrame()
{
    // Must run before getFrameArea(), which counts on the pending dots and bins being up to date.
    // Even without new points, a trail that still has content needs frames to fade.
    takeTrailPoints();
    return pendingPoints > 0 || ! trail.getContent().isEmpty() || shapeKey() != paintedShape;
}

RectangleList<int> CurveGraph::getFrameArea() const
{
    if (shapeKey() != paintedShape || trail.getPicture().getBounds() != getLocalBounds())
        return getLocalBounds();
    auto area = trail.getStepReach (trailStep());
    area.add (pendingDots.getSmallestIntegerContainer());
    // The level strips at the edges are drawn anew at each step, coloured near their lit bins.
    const auto bins = [] (Range<int> r) { return r.isEmpty() ? std::pair<int, int> (1, 0) : std::pair<int, int> (r.getStart(), r.getEnd() - 1); };
    const auto [inLow, inHigh] = bins (pendingInBins);
    const auto [outLow, outHigh] = bins (pendingOutBins);
    // Takes the bins before this frame's decay. They can only fade further by the time of
    // painting, and the fresh hits are passed in, so the area covers what will be drawn.
    const auto inRows = stripRows (histIn, inLow, inHigh), outRows = stripRows (histOut, outLow, outHigh);
    area.add ({ 0, inRows.getStart(), 4, inRows.getLength() });
    area.add ({ getWidth() - 4, outRows.getStart(), 4, outRows.getLength() });
    return area;
}

void CurveGraph::repaintFrame()
{
    // Rectangles are invalidated one by one; their union would take in most of the view, with a
    // strip at each edge.
    for (auto r : getFrameArea())
        repaint (r);
}

void CurveGraph::paintPoints (Graphics& g)
{
    auto& b = processor.getCurves().getBank (bank);
    const ScopedLock sl (b.lock);
    const int count = b.points.size();
    const auto indicator = findColour (StyleSheet::indicatorColourId), text = findColour (StyleSheet::textColourId);
    for (int i = 0; i < count; ++i)
    {
        auto* P = b.points[i];
        // For the last point nx and ny equal px and py, as the index is clamped.
        const float px = pointX (i), py = pointY (i), nx = pointX (i + 1), ny = pointY (i + 1);
        const auto colour = P == selected ? indicator : text;
        const Rectangle<float> dot (px - 3.0f, py - 3.0f, 6.0f, 6.0f);
        g.setColour (colour);
        g.fillEllipse (dot);
        g.setColour (colour.withAlpha ((uint8) 168));
        g.drawEllipse (dot, 2.0f);

        // While the button is held, the press position picks the segment, so its handle stays when
        // the drag leaves it. Otherwise the hover position does, and the -1 set by mouseExit()
        // matches none.
        const bool handle = buttonHeld ? (mouseDownPos.x >= px && mouseDownPos.x <= nx)
                                       : (pointer.x >= 0 && pointer.y < getHeight() && pointer.x >= (int) px
                                          && pointer.x < (int) px + (int) (nx - px));
        if (! handle)
            continue;
        // curve_x and curve_y are fractions of the way to the next point: between (100, 300) and
        // (200, 100), 0.5 and 0.25 put the handle at (150, 250).
        const float hx = px + (nx - px) * P->curve_x, hy = py + (ny - py) * P->curve_y;
        const auto h = indicator.withBrightness (0.75f);
        g.setColour (h.withSaturation (h.getSaturation() * 0.5f));
        g.drawEllipse (hx - 2.0f, hy - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (indicator.withAlpha ((uint8) 64));
        g.drawLine (hx, hy, px, py, 1.5f);
        g.drawLine (hx, hy, nx, ny, 1.5f);
    }
}

void CurveGraph::paint (Graphics& g)
{
    refreshShiftedColours();
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto deep = findColour (StyleSheet::deepBackgroundColourId);
    const auto widget = findColour (StyleSheet::widgetColourId);
    CachedPicture::Key key;
    key.add (getWidth()).add (getHeight()).add (deep).add (widget);
    // The gradients are redrawn when the size or one of the two colours changes; otherwise the
    // kept picture is used.
    background.draw (g, getWidth(), getHeight(), key, [&] (Graphics& bg) {
        bg.setGradientFill (ColourGradient (deep.withAlpha (0.85f), 0.2f * W, 0.0f, deep.withAlpha (0.55f), W, 0.0f, false));
        bg.fillAll();
        bg.setGradientFill (ColourGradient (widget.withAlpha (0.25f), W / 2.0f, H / 2.0f, widget.withAlpha (0.0f),
                                            W / 2.0f + 0.05f * H, H / 2.0f + 0.05f * W, false));
        Path triangle;
        triangle.addTriangle (0.0f, H, W, 0.0f, W, H);
        bg.fillPath (triangle);
    });

    if (curvePath.isEmpty())
        rebuildCurvePath();

    // Recorded after the rebuild, which may raise shapeGeneration; taken earlier, the key would be
    // stale at once and force another full repaint.
    paintedShape = shapeKey();
    if (! isEnabled())
        return;

    paintTrail (g);

    const bool morphing = (bool) processor.getStateValue ("morphEnabled", false);
    const PathStrokeType otherBankType (1.5f), curveType (1.8f), morphType (1.25f);
    const auto morphColour = widget.withSaturation (widget.getSaturation() * 0.5f).withAlpha ((uint8) 128);
    // The kept outlines are made for unit scale. At other scales the paths are stroked afresh, so
    // that the curves are flattened for the real resolution.
    if (strokesKept && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        // Stroked as strokePath strokes at unit scale, once per change of the curves.
        CachedPicture::Key strokes;
        strokes.add ((juce::uint64) shapeGeneration).add (bank).add (getWidth()).add (getHeight()).add ((int) morphing);
        if (auto* morph = processor.getParam (UmbrechtAP::morphIndex))
            strokes.add ((int) morph->isEnabled()).add (morph->getNormalisedValue());
        // The second test also catches a stroke and path of which just one is empty.
        if (strokes != strokesKey || curveStroke.isEmpty() != curvePath.isEmpty())
        {
            strokesKey = strokes;
            // Both are filled under a condition further down, so without clearing an old outline
            // would stay on screen.
            otherBankStroke.clear();
            morphStroke.clear();
            if (morphing)
                otherBankType.createStrokedPath (otherBankStroke, otherBankPath);
            curveType.createStrokedPath (curveStroke, curvePath);
            const auto morphPath = buildMorphPath();
            if (! morphPath.isEmpty())
                morphType.createStrokedPath (morphStroke, morphPath);
        }
        if (morphing)
        {
            g.setColour (widget.withAlpha ((uint8) 84));
            g.fillPath (otherBankStroke);
        }
        g.setColour (widget);
        g.fillPath (curveStroke);
        if (! morphStroke.isEmpty() && ! g.getClipBounds().isEmpty())
        {
            g.setColour (morphColour);
            g.fillPath (morphStroke);
        }
    }
    else
    {
        if (morphing)
        {
            g.setColour (widget.withAlpha ((uint8) 84));
            g.strokePath (otherBankPath, otherBankType);
        }
        g.setColour (widget);
        g.strokePath (curvePath, curveType);
        const auto morphPath = buildMorphPath();
        if (! morphPath.isEmpty() && ! g.getClipBounds().isEmpty())
        {
            g.setColour (morphColour);
            g.strokePath (morphPath, morphType);
        }
    }

    paintPoints (g);

    int previousMajor = 0;
    for (int v : gridDb)
    {
        // After 0, 1 and 3 a line is major when it doubles the last major one: 6, 12, 24 and 48.
        // That leaves 9, 18, 36 and 60 fainter. Values below minDb fall on the bottom edge.
        const bool major = v <= 3 || v == 2 * previousMajor;
        if (major)
            previousMajor = v;
        g.setColour (widget.withAlpha ((uint8) (major ? 0x33 : 0x1a)));
        const float y = dbToY ((float) -v);
        g.drawLine (4.0f, y, W - 4.0f, y, 1.0f);
    }
}

// ---- mouse and keys --------------------------------------------------------------------

int CurveGraph::hitPoint (Point<float> p) const
{
    auto& b = processor.getCurves().getBank (bank);
    // Held across the loop so that the indices stay valid between the calls to pointX() and
    // pointY(). The first point within 10 px on both axes wins.
    const ScopedLock sl (b.lock);
    for (int i = 0; i < b.points.size(); ++i)
        if (std::abs (pointX (i) - p.x) <= 10.0f && std::abs (pointY (i) - p.y) <= 10.0f)
            return i;
    return -1;
}

bool CurveGraph::selectionIsShown() const
{
    if (bank < 0 || selected == nullptr)
        return false;
    auto& b = processor.getCurves().getBank (bank);
    const ScopedLock sl (b.lock);
    // Membership is tested by address, so this is the check to make before selected is
    // dereferenced.
    return b.points.contains (selected);
}

void CurveGraph::removeSelection()
{
    // Call this when selected is known to be in the shown bank, as both callers do. The array
    // deletes the point, so the pointer is cleared right after.
    auto& b = processor.getCurves().getBank (bank);
    {
        // A state save reads the points under this lock.
        const ScopedLock sl (b.lock);
        b.points.removeObject (selected, true);
    }
    selected = nullptr;
}

void CurveGraph::mouseMove (const MouseEvent& e)
{
    pointer = e.getPosition();
    setMouseCursor (hitPoint (e.position) >= 0 ? MouseCursor::DraggingHandCursor : MouseCursor::NormalCursor);
}

void CurveGraph::mouseExit (const MouseEvent&) { pointer = { -1, -1 }; }

void CurveGraph::mouseDown (const MouseEvent& e)
{
    buttonHeld = true;
    // Cleared first, so that a press away from the points deselects and the following drag bends a
    // segment instead of moving a point.
    selected = nullptr;
    mouseDownPos = e.position;
    const int hit = hitPoint (e.position);
    if (hit >= 0)
    {
        auto& b = processor.getCurves().getBank (bank);
        const ScopedLock sl (b.lock);
        selected = b.points[hit];
    }
}

void CurveGraph::mouseDrag (const MouseEvent& e)
{
    pointer = e.getPosition();
    const auto mx = (float) e.x, my = (float) e.y;
    if (bank < 0)
        return;
    auto& b = processor.getCurves().getBank (bank);
    if (selectionIsShown())
    {
        const ScopedLock sl (b.lock);
        selected->in_dB.setRealValue (xToDb (mx));
        selected->out_dB.setRealValue (yToDb (my));
    }
    else
    {
        const ScopedLock sl (b.lock);
        for (int i = 0; i + 1 < b.points.size(); ++i)
        {
            const float x0 = pointX (i), x1 = pointX (i + 1), y0 = pointY (i), y1 = pointY (i + 1);
            // The segment is picked by where the press began, so the drag keeps bending it after
            // the mouse has crossed into the next.
            const auto downX = (float) e.getMouseDownX();
            if (! (x0 <= downX && downX <= x1))
                continue;
            auto* P = b.points[i];
            // The inverse of the handle position in paintPoints(): between x = 100 and 200, a
            // mouse at 130 gives 0.3. A segment without width or height gets 0.5 for that axis,
            // avoiding a division by zero.
            P->curve_x = x1 > x0 ? jlimit (0.0f, 1.0f, (mx - x0) / (x1 - x0)) : 0.5f;
            P->curve_y = y1 != y0 ? jlimit (0.0f, 1.0f, (my - y0) / (y1 - y0)) : 0.5f;
        }
    }
    // Runs after the lock's scope has ended and puts the points back in order if the drag changed
    // it.
    rebuildCurvePath();
    repaint();
}

void CurveGraph::mouseUp (const MouseEvent&)
{
    buttonHeld = false;
    repaint();
}

void CurveGraph::mouseDoubleClick (const MouseEvent& e)
{
    if (bank < 0)
        return;
    const int hit = hitPoint (e.position);
    auto& b = processor.getCurves().getBank (bank);
    if (hit >= 0)
    {
        bool isSelection;
        {
            const ScopedLock sl (b.lock);
            // The press before the double click has normally selected this point; if it did not,
            // nothing is deleted.
            isSelection = b.points[hit] == selected;
        }
        if (! isSelection)
            return;
        removeSelection();
    }
    else
    {
        auto* p = new CurvePoint();
        p->in_dB.setRealValue (xToDb (e.position.x));
        p->out_dB.setRealValue (yToDb (e.position.y));
        // 0.5 on both axes puts the new segment's handle at its middle.
        p->curve_x = p->curve_y = 0.5f;
        {
            const ScopedLock sl (b.lock);
            // The point is filled in before it joins the array, so other holders of the lock do
            // not see it half set. The bank then owns it, and the rebuild below sorts it into
            // place.
            b.points.add (p);
        }
        selected = p;
    }
    rebuildCurvePath();
    repaint();
}

bool CurveGraph::keyPressed (const KeyPress& key, Component*)
{
    const bool deleteKey = key.getKeyCode() == KeyPress::deleteKey || key.getKeyCode() == KeyPress::backspaceKey;
    const auto mods = key.getModifiers();
    // Returning false passes the key on, so Delete and Backspace still reach others when no point
    // is selected or a modifier is held.
    if (! deleteKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || ! selectionIsShown())
        return false;
    removeSelection();
    rebuildCurvePath();
    repaint();
    return true;
}
