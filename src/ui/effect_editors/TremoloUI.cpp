#include "TremoloUI.h"
#include "effects/time_colour/TremoloProcessor.h"

const char* const TremoloUI::helpText =
    "Tremolo\nA Tremolo creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.";

TremoloUI::TremoloUI (TremoloProcessor* p)
    : processor (p), knobs (*this, *p)
{
    knobs.refreshNameLabels();
    graph.reset (processor->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    setWantsKeyboardFocus (false);
    setSize (450, 200);
    setTooltip (helpText);
}

TremoloUI::~TremoloUI() = default;

void TremoloUI::resized()
{
    const int w = getWidth(), h = getHeight();
    knobs.place (3, { 20, 0, w / 2 - 25, 20 });
    knobs.place (0, { w / 2 + 25, 0, w / 2 - 25, 20 });
    knobs.place (1, { 0, 25, 20, h - 45 });
    const int b = knobs.boundsOf (1).getRight();
    graph->setBounds (b, 25, w - b - 5, h - 45);
    knobs.place (2, { b, graph->getBottom(), graph->getWidth(), 20 });
}
