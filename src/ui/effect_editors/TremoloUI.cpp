/*
 * Puts the tremolo's knobs and its LFO's waveform graph into one editor, created in the
 * constructor and placed by resized; the graph must exist before setSize, since resized
 * dereferences it.
 */
#include "TremoloUI.h"
#include "effects/time_colour/TremoloProcessor.h"

const char* const TremoloUI::helpText =
    "Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.";

TremoloUI::TremoloUI (TremoloProcessor* p)
    : EffectEditor (*p), tremolo (p)
{
    createKnobs();
    for (auto* k : knobs)
        k->refreshNameLabel();
    graph.reset (tremolo->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    setWantsKeyboardFocus (false);
    setSize (450, 200);
    setTooltip (helpText);
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    placeKnob (3, { 20, 0, w / 2 - 25, 20 });
    placeKnob (0, { w / 2 + 25, 0, w / 2 - 25, 20 });
    const juce::Rectangle<int> depthBar (0, 25, 20, h - 45);
    placeKnob (1, depthBar);
    // At 450 x 200 the graph spans x 20 to 445 and y 25 to 180, leaving 20 px below it for knob 2.
    const int b = depthBar.getRight();
    graph->setBounds (b, 25, w - b - 5, h - 45);
    placeKnob (2, { b, graph->getBottom(), graph->getWidth(), 20 });
    endKnobLayout();
}
