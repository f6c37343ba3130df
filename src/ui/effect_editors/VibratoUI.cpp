/*
 * Puts the LFO's graph over the top half and five knobs below it, with two of the knobs'
 * parameters also bound to the graph's axes.
 */
#include "VibratoUI.h"
#include "effects/time_colour/VibratoProcessor.h"

VibratoUI::VibratoUI (VibratoProcessor* p)
    : EffectEditor (*p), vibrato (p)
{
    createKnobs();
    for (auto* k : knobs)
        k->refreshNameLabel();
    graph.reset (vibrato->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    graph->paramX = vibrato->getParam (3);
    graph->paramY = vibrato->getParam (2);
    setWantsKeyboardFocus (false);
    // Last, because it triggers resized(), which uses graph.
    setSize (450, 200);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    graph->setBounds (0, 0, w, h / 2);
    const int y = (int) (h / 2 + 4.0);
    const auto step = (float) (w / 5);
    const int kw = (int) step, kh = (int) (h / 2 - 8.0);
    // Knob index by slot: knob 3 comes second. At 450 px each is 90 wide.
    const int order[] = { 0, 3, 1, 2, 4 };
    for (int slot = 0; slot < 5; ++slot)
        placeKnob (order[slot], { slot == 0 ? 0 : slot == 1 ? kw : (int) ((float) slot * step), y, kw, kh });
    endKnobLayout();
}
