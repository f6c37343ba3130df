/*
 * Draws the envelope curve with a marker for its running stage, and turns vertical drags into
 * changes of the slope and sustain parameters. Each paint recomputes the segment widths from the
 * generator, and mouseMove uses those stored widths to choose the active segment. A press then
 * records the start values and a drag edits the parameter of that segment. Paint also leaves its
 * path, marker and hover rectangle in public members, cleared at the start of each call.
 */
#include "ADSR_GenGraph.h"
#include "modulation/ADSR_Generator.h"
#include "core/MidiParam.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    constexpr float flattening = 0.6f;
}

ADSR_GenGraph::ADSR_GenGraph (ADSR_Generator* g) : generator (g)
{
    setName ("Envelope");
    generator->addChangeListener (this);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    generator->removeChangeListener (this);
}

// With sustain on, the three timed stages share 0.8 of the width: 100, 300 and 400 ms give 0.1,
// 0.3 and 0.4 beside the fixed 0.2. With it off, decay is ignored and the same times give attack
// 0.2 and release 0.8. A total of zero returns all widths as zero, which avoids the division and
// makes empty() true.
ADSR_GenGraph::Widths ADSR_GenGraph::computeWidths (float A, float D, float R, bool sustainOn)
{
    Widths w;
    if (sustainOn)
    {
        const auto T = A + D + R;
        if (T <= 0.0f)
            return w;
        w.attack = 0.8f * A / T;
        w.decay = 0.8f * D / T;
        w.release = 0.8f * R / T;
        w.sustain = 0.2f;
    }
    else
    {
        const auto T = A + R;
        if (T <= 0.0f)
            return w;
        w.attack = A / T;
        w.release = R / T;
    }
    return w;
}

void ADSR_GenGraph::refreshWidths()
{
    // Stage times in ms, so stages set in bars draw at their real length.
    widths = computeWidths (generator->getAttackTime(), generator->getDecayTime(), generator->getReleaseTime(),
                            generator->isSustainEnabled());
}

void ADSR_GenGraph::paint (Graphics& g)
{
    lastPath.clear();
    lastMarker.reset();
    lastHover = {};
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Shrinks everything drawn from here on about the centre: at width 150 the scale is 142/150,
    // so x = 0 lands at 4 and x = 150 at 146. The size check above keeps the divisions from
    // meeting zero.
    g.addTransform (AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, (float) (getWidth() / 2), (float) (getHeight() / 2)));
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    refreshWidths();
    if (widths.empty() || getWidth() < 20)
        return; // the curve painter draws nothing this narrow

    const bool sustainOn = generator->isSustainEnabled();
    // The y of the sustain level, 0 being the top. With sustain off it is the peak itself, and as
    // decay and sustain have no width then, a, d and s coincide and the release falls straight
    // from the peak.
    const auto c = sustainOn ? (1.0f - generator->getSustainParam().getNormalisedValue()) * h : 0.0f;
    const auto a = widths.attack * w;
    const auto d = (widths.attack + widths.decay) * w;
    const auto s = (widths.attack + widths.decay + widths.sustain) * w;

    Path path;
    // Copies of the path as it stands after each stage; their lengths later give the stages'
    // shares.
    std::array<Path, 4> upTo;
    path.startNewSubPath (0.0f, h);
    // The control point sits halfway along the stage in x, and the slope parameter places it
    // between the top and the bottom. At 0.5 it lies on the straight line between the ends; a
    // larger value pulls the curve down. Decay and release do the same within their own height
    // ranges.
    path.quadraticTo (a * 0.5f, h * generator->getAttackSlopeParam().getNormalisedValue(), a, 0.0f);
    upTo[0] = path;
    path.quadraticTo ((a + d) * 0.5f, c * generator->getDecaySlopeParam().getNormalisedValue(), d, c);
    upTo[1] = path;
    path.lineTo (s, c);
    upTo[2] = path;
    path.quadraticTo ((s + w) * 0.5f, c + (h - c) * generator->getReleaseSlopeParam().getNormalisedValue(), w, h);
    upTo[3] = path;

    const auto bounds = path.getBounds();
    const auto toView = paintCurveGraph (g, *this, path, bounds.getY(), bounds.getBottom(), h, 4.0f);
    path.applyTransform (toView);
    lastPath = path;

    // Each segment's share of the drawn length, measured as drawn, so the marker's fraction
    // lands on its own segment; a segment of zero width has none.
    std::array<float, 4> share {};
    // The path lengths are cumulative, so each share is the difference to the one before: 50, 80,
    // 100 and 200 give 0.25, 0.15, 0.1 and 0.5.
    const auto total = upTo[3].getLength (toView, flattening);
    float before = 0.0f;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto length = upTo[i].getLength (toView, flattening);
        share[i] = total > 0.0f ? (length - before) / total : 0.0f;
        before = length;
    }

    const auto t = generator->getElapsed();
    const auto A = generator->getAttackTime(), D = generator->getDecayTime(), R = generator->getReleaseTime();
    // A stage of zero length counts as just begun, and a time past the end stays at the stage's
    // end.
    const auto ratio = [] (float num, float den) { return den > 0.0f ? jlimit (0.0f, 1.0f, num / den) : 0.0f; };
    switch (generator->getStage())
    {
        case ADSR_Generator::attack:
            drawMarkerOnPath (g, path, share[0] * ratio (t, A));
            break;
        case ADSR_Generator::decay:
            // Whole shares of the finished stages plus a part of the current one: with shares 0.25
            // and 0.15, a half-finished decay is at 0.325 of the path.
            drawMarkerOnPath (g, path, share[0] + share[1] * ratio (t, D));
            break;
        case ADSR_Generator::sustain:
        {
            // Sustain has no running time to show, so its whole level line is lit and lastMarker
            // stays empty.
            const auto p0 = Point<float> (d, c).transformedBy (toView);
            const auto p1 = Point<float> (s, c).transformedBy (toView);
            g.setColour (findColour (StyleSheet::indicatorColourId));
            g.drawLine ({ p0, p1 }, 1.5f);
            break;
        }
        case ADSR_Generator::release:
            drawMarkerOnPath (g, path, share[0] + share[1] + share[2] + share[3] * ratio (t, R));
            break;
        default:
            break;
    }

    const auto& source = Desktop::getInstance().getMainMouseSource();
    // A touch source can't hover, so it needs a press to show the highlight.
    if ((isMouseOver (true) && ! source.isTouch()) || isMouseButtonDown (true))
    {
        const auto W = w - 8.0f, H = h - 8.0f;
        const auto x0 = 4.0f, x1 = 4.0f + widths.attack * W, x2 = 4.0f + (widths.attack + widths.decay) * W;
        // With sustain off the release begins where the attack ends, and segments 2 and 3 give no
        // rectangle.
        const auto x3 = sustainOn ? 4.0f + (widths.attack + widths.decay + widths.sustain) * W : x1;
        const auto x4 = 4.0f + (widths.attack + widths.decay + widths.sustain + widths.release) * W;
        switch (activeSegment)
        {
            case 1: lastHover = { x0, 4.0f, x1 - x0, H }; break;
            case 2: if (sustainOn) lastHover = { x1, 4.0f, x2 - x1, H }; break;
            case 3: if (sustainOn) lastHover = { x2, 4.0f, x3 - x2, H }; break;
            case 4: lastHover = { x3, 4.0f, x4 - x3, H }; break;
            default: break;
        }
        if (! lastHover.isEmpty())
        {
            g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0x21));
            g.fillRect (lastHover);
        }
    }

    paintGlowBackground (g, *this);
}

void ADSR_GenGraph::drawMarkerOnPath (Graphics& g, const Path& path, float fraction)
{
    // The path is already in view coordinates, hence the identity transform. The flattening must
    // be the one used for the shares, or the fraction would refer to a different length.
    const auto length = path.getLength ({}, flattening);
    const auto point = path.getPointAlongPath (jlimit (0.0f, 1.0f, fraction) * length, {}, flattening);
    // The glow's radius grows from 4 px at level 0 to 11 px at level 1.
    const auto r = 4.0f + 7.0f * generator->getLevel();
    const auto colour = findColour (StyleSheet::indicatorColourId);
    g.setGradientFill (ColourGradient (colour, point.x, point.y, colour.withAlpha (0.0f), point.x + r, point.y, true));
    g.fillEllipse (point.x - r, point.y - r, 2.0f * r, 2.0f * r);
    lastMarker = point;
}

// Compares x with the running sum of the last painted widths. A stage of zero width can't be
// picked after the one before it has failed the same limit, so with sustain off only segments 1
// and 4 are reachable. An x beyond the last limit keeps the previous segment.
void ADSR_GenGraph::mouseMove (const MouseEvent& e)
{
    const auto x = (float) e.getPosition().x;
    const auto w = (float) getWidth();
    if (x <= w * widths.attack)
        activeSegment = 1;
    else if (x <= w * (widths.attack + widths.decay))
        activeSegment = 2;
    else if (x <= w * (widths.attack + widths.decay + widths.sustain))
        activeSegment = 3;
    else if (x <= w * (widths.attack + widths.decay + widths.sustain + widths.release))
        activeSegment = 4;
    repaint();
}

void ADSR_GenGraph::mouseDown (const MouseEvent&)
{
    // Stored in segment order, so segment n reads entry n - 1 during the drag.
    startValues = { generator->getAttackSlopeParam().getNormalisedValue(), generator->getDecaySlopeParam().getNormalisedValue(),
                    generator->getSustainParam().getNormalisedValue(), generator->getReleaseSlopeParam().getNormalisedValue() };
}

void ADSR_GenGraph::mouseDrag (const MouseEvent& e)
{
    // Downward is positive. Slopes add it, since a larger slope value lowers the control point and
    // the curve follows the mouse; sustain subtracts it, so dragging 25 px up from 0.5 gives 0.75.
    const auto delta = (float) roundToInt (e.position.y - e.mouseDownPosition.y) / 100.0f;
    MidiParam* target = nullptr;
    float value = 0.0f;
    switch (activeSegment)
    {
        case 1: target = &generator->getAttackSlopeParam(); value = startValues[0] + delta; break;
        case 2: target = &generator->getDecaySlopeParam(); value = startValues[1] + delta; break;
        case 3: target = &generator->getSustainParam(); value = startValues[2] - delta; break;
        case 4: target = &generator->getReleaseSlopeParam(); value = startValues[3] + delta; break;
        default: break;
    }
    if (target != nullptr)
        target->applyValue (jlimit (0.0f, 1.0f, value), true);
    repaint();
}
