/*
 * Draws one generator's waveform with the current phase in the middle, and lets the user pick the
 * shape from a box that shows while the pointer is over the graph. Generator and box both report
 * to changeListenerCallback, and shownWaveType, the shape last passed between them, tells a real
 * change from an echo. resized() fixes the number of points that renderGraph() then samples and
 * strokes into graphImage.
 */
#include "WaveGeneratorGraph.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> g)
    : XY_Graph (nullptr, -1, -1), generator (std::move (g))
{
    if (generator != nullptr)
        generator->addChangeListener (this);

    if (generator != nullptr)
        waveBox.setSelectedId (shownWaveType = generator->getWaveType());
    addChildComponent (waveBox);
    waveBox.addChangeListener (this);
    waveBox.addMouseListener (&boxWatcher, true);
    waveBox.setVisible (false);

    setMouseCursor (MouseCursor::DraggingHandCursor);
    setOpaque (true);
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    waveBox.removeMouseListener (&boxWatcher);
    waveBox.removeChangeListener (this);
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void WaveGeneratorGraph::changeListenerCallback (ChangeBroadcaster* source)
{
    if (generator == nullptr)
        return;
    if (source == &waveBox)
    {
        // setWaveType asks for a render even while one runs, so the new shape is never lost.
        const auto picked = waveBox.getSelectedIndex();
        if (picked >= 0 && picked != generator->getWaveType())
            generator->setWaveType (shownWaveType = picked);
    }
    else if (const auto type = generator->getWaveType(); type != shownWaveType)
    {
        // Only a shape changed elsewhere is shown: a render that ends between a pick and the
        // box's own message must not put the old shape back over the pick.
        waveBox.setSelectedId (shownWaveType = type);
    }
}

void WaveGeneratorGraph::mouseEnter (const MouseEvent&)
{
    waveBox.setVisible (true);
}

void WaveGeneratorGraph::mouseExit (const MouseEvent& e)
{
    hideBoxUnlessHovered (e);
}

void WaveGeneratorGraph::hideBoxUnlessHovered (const MouseEvent& e)
{
    // At an exit the source already names the component the pointer went to.
    auto* under = e.source.getComponentUnderMouse();
    if (under != this && ! isParentOf (under))
        waveBox.setVisible (false);
}

void WaveGeneratorGraph::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 10 || h <= 10)
        return;
    if (w > 40)
        graphImage = graphImage.rescaled (w, h);
    // One point per pixel column; renderGraph() takes its sample count from here and draws nothing
    // while there are none.
    points.assign ((size_t) w, 0.0f);
    pointWidth = w;
    waveBox.setBounds (w - 32, 2, 30, 17);
}

// The curve is drawn negated, so its peaks lie near -1. An offset of exactly 1 is taken as a
// one-sided wave, which needs little room beyond the zero line.
Range<float> WaveGeneratorGraph::getValueRange() const
{
    const bool unipolar = generator != nullptr && generator->offset.load() == 1.0f;
    return unipolar ? Range<float> (-1.2f, 0.2f) : Range<float> (-1.2f, 1.2f);
}

void WaveGeneratorGraph::renderGraph()
{
    refreshShiftedColours();
    lastPath.clear();
    const auto n = (int) points.size();
    if (generator == nullptr || n == 0)
        return;

    const auto twoPi = MathConstants<float>::twoPi;
    // An increment of 0.0002 over 450 points gives 0.0002 * 100 * 450 = 9 radians, about 1.4
    // cycles. Half the span is subtracted below, so the middle of the graph shows the current
    // phase itself.
    const auto span = generator->getToneIncrement() * 100.0f * (float) n;
    const auto angle = generator->getPhase();
    const auto scale = paramY != nullptr ? paramY->getNormalisedValue() : 1.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto along = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
        auto phase = std::fmod (along * span + angle - span * 0.5f, twoPi);
        // fmod keeps the sign: -1 stays -1 and becomes about 5.28 here, which keeps the table
        // look-up within one turn.
        if (phase < 0.0f)
            phase += twoPi;
        const auto v = -generator->getTableValue (phase) * scale;
        if (i == 0)
            lastPath.startNewSubPath ((float) i, v);
        else
            lastPath.lineTo ((float) i, v);
    }

    Graphics g (graphImage);
    const auto range = getValueRange();
    const auto transform = paintCurveGraph (g, *this, lastPath, range.getStart(), range.getEnd(), 0.0f, 4.0f);

    auto drawn = lastPath;
    drawn.applyTransform (transform);
    if (g.getClipBounds().isEmpty() || n < 2)
        return;

    const auto w = (float) getWidth();
    // The stroke fades in from the left to the full indicator colour at the middle, then turns to
    // translucent black within 0.1 % of the width and fades out, which sets off the current phase.
    ColourGradient fade (Colour (0x00000000), 0.0f, 0.0f, Colour (0x00000000), w, 0.0f, false);
    fade.addColour (0.5, findColour (StyleSheet::indicatorColourId));
    fade.addColour (0.501, Colour (0xbf000000));
    g.setGradientFill (fade);
    g.strokePath (drawn, PathStrokeType (1.75f));
}
