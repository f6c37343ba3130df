/*
 * Draws a step sequence as a curve and lets the mouse reshape it. The editor and its graph share
 * one unowned SeqAutomator pointer, so the modulator has to stay alive as long as they do. Strokes
 * go through drawAt into the modulator and the knobs are built on its parameters; the graph keeps
 * no copy of the steps but samples them again at each timed repaint, so a change from elsewhere
 * shows up too.
 */
#include "SeqAutoEditor.h"
#include "modulation/SeqAutomator.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

// ---- AutomationGraph ---------------------------------------------------------------------

SeqAutoEditor::AutomationGraph::AutomationGraph (SeqAutomator* s) : seq (s)
{
    startTimer (50);
}

SeqAutoEditor::AutomationGraph::~AutomationGraph()
{
    stopTimer();
}

Colour SeqAutoEditor::AutomationGraph::markerColour (bool recording, bool drawing)
{
    // The drawing flag counts only while recording, so a stroke during plain playback keeps the
    // orange marker.
    if (! recording)
        return Colour (0xffffa500).withAlpha ((uint8) 0x8c);
    if (! drawing)
        return Colour (0xffff4500).withAlpha ((uint8) 0xa8);
    return Colour (0xffff0000).withAlpha ((uint8) 0xbf);
}

void SeqAutoEditor::AutomationGraph::paint (Graphics& g)
{
    refreshShiftedColours();
    lastMarker = {};
    lastBarCount = 0;
    const auto w = (float) getWidth(), h = (float) getHeight();

    Path curve;
    for (int x = 0; (float) x < w; x += 2)
    {
        // x stays below the width, so the sampled position stays below 1, and a zero width skips
        // the loop before the division. The value is negated because y grows downwards on screen.
        const auto v = seq->getValueAt ((float) x / w);
        if (x == 0)
            curve.startNewSubPath ((float) x, -v);
        else
            curve.lineTo ((float) x, -v);
    }
    paintCurveGraph (g, *this, curve, -1.0f, 1.0f, 0.0f, 4.0f);

    if (! seq->enabled.load() || seq->type.load() == 0)
        return;

    const auto p = seq->getPlayPosition();
    const auto v = seq->getValueAt (p);
    const auto c = markerColour (seq->isRecording(), seq->isDrawInterpolating());
    // The dot's centre keeps 4 px from the sides and 8 px from top and bottom. At 208 x 116 with p
    // = 0.5 and v = 0 the rectangle starts at (102, 56), which centres the 4 px dot on (104, 58).
    lastMarker = { (w - 8.0f) * p + 4.0f - 2.0f, (0.5f - 0.5f * v) * (h - 16.0f) + 8.0f - 2.0f, 4.0f, 4.0f };
    g.setColour (c);
    g.fillEllipse (lastMarker);
    g.drawEllipse (lastMarker, 1.0f);

    if (isMouseOver (true))
    {
        const auto n = (int) seq->getStepsParam().getValueObject()->getValue();
        const auto b = n > 0 ? w / (float) n : 0.0f;
        const auto mouseX = getLocalPoint (nullptr, Desktop::getInstance().getMainMouseSource().getScreenPosition()).x;
        for (int s = 0; s < n; ++s)
        {
            const auto vs = seq->getValueAt ((float) s / (float) n);
            const auto top = (0.5f - 0.5f * vs) * h;
            const auto x = w * (float) s / (float) n;
            // Half-open, so a shared edge lights one bar only: with 4 steps over 200 px, a mouse
            // at 100 belongs to step 2 (100 to 150), not to step 1.
            const bool under = x <= mouseX && mouseX < x + b;
            g.setColour (Colours::white.withAlpha ((uint8) (under ? 0x4c : 0x26)));
            g.fillRect (Rectangle<float> (x, top, b, h - top));
            ++lastBarCount;
        }
    }

    paintGlowBackground (g, *this);
    paintShadedFrame (g, *this);
}

void SeqAutoEditor::AutomationGraph::drawAt (Point<float> position)
{
    const auto w = (float) jmax (1, getWidth()), h = (float) jmax (1, getHeight());
    seq->setDrawInterpolation (true);
    const auto x = jlimit (0.0f, 1.0f, position.x / w);
    // Flips y and stretches it to -1..1: in a graph 100 px high, y = 25 gives 0.75 and then 0.5.
    // The limits hold a stroke that leaves the graph at its edge value.
    const auto value = jlimit (0.0f, 1.0f, 1.0f - position.y / h) * 2.0f - 1.0f;
    seq->setStepAt (x, value);
}

void SeqAutoEditor::AutomationGraph::mouseDown (const MouseEvent& e) { drawAt (e.position); }
void SeqAutoEditor::AutomationGraph::mouseDrag (const MouseEvent& e) { drawAt (e.position); }
void SeqAutoEditor::AutomationGraph::mouseUp (const MouseEvent&) { seq->setDrawInterpolation (false); }

// ---- SeqAutoEditor -----------------------------------------------------------------------------

namespace
{
    enum SeqKnob { stepsKnob, shapeKnob, amountKnob, destKnob, lengthKnob, skewKnob, seqSyncKnob, rangeKnob };
}

SeqAutoEditor::SeqAutoEditor (SeqAutomator* s) : AutoModEditor (s), seq (s), graph (s)
{
    // The order has to match SeqKnob, whose values index the knobs here and in resized().
    MidiParam* params[] = { &seq->getStepsParam(), &seq->getShapeParam(), &seq->getAmountParam(), &seq->getDestParam(),
                            &seq->getLengthParam(), &seq->getSkewParam(), &seq->getSyncParam(), &seq->getRangeParam() };
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<OB_Slider> (params[i]);

    addAndMakeVisible (graph);
    for (auto k : { lengthKnob, stepsKnob, shapeKnob, amountKnob, destKnob, skewKnob, seqSyncKnob, rangeKnob })
        addAndMakeVisible (*knobs[(size_t) k]);
    addAndMakeVisible (clearButton);

    clearButton.setButtonText ("X");
    clearButton.onClick = [this] { seq->fillSteps (0.0f); };

    // Presses on any child reach mouseDown too.
    addMouseListener (this, true);
}

SeqAutoEditor::~SeqAutoEditor()
{
    removeMouseListener (this);
}

void SeqAutoEditor::paint (Graphics&)
{
    refreshShiftedColours();
}

void SeqAutoEditor::mouseDown (const MouseEvent&)
{
    seq->clearRecordChange();
}

void SeqAutoEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Leaves 28 px for the knob row and its gaps: at height 100 the graph gets 72, the row starts
    // at 76 and s comes out as 20, as it does for any height from 28 up.
    graph.setBounds (0, 0, w, (int) (((float) h - 20.0f) - 8.0f));
    const auto y = graph.getBottom() + 4;
    const auto s = h - y - 4;
    const auto fs = (float) s;
    const std::pair<SeqKnob, float> places[] = { { lengthKnob, 0.0f }, { stepsKnob, 1.1f * fs }, { destKnob, 3.0f * fs + 10.0f },
                                              { amountKnob, 4.1f * fs + 10.0f }, { shapeKnob, 6.0f * fs + 10.0f },
                                              { skewKnob, 7.1f * fs + 10.0f }, { seqSyncKnob, 9.1f * fs + 10.0f },
                                              { rangeKnob, 10.2f * fs + 10.0f } };
    for (const auto& [k, x] : places)
        knobs[(size_t) k]->setBounds ((int) x, y, s, s);
    clearButton.setBounds (w - s, y, s, s);
}
