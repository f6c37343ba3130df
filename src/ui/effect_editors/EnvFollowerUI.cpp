/*
 * Gives the graph the upper half and splits the lower half into equal knob cells.
 */
#include "EnvFollowerUI.h"
#include "effects/dynamics_eq/EnvFollowerProcessor.h"

EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p) : EffectEditor (*p), graph (p)
{
    createKnobs();
    addAndMakeVisible (graph);
}

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);
    const int count = getNumKnobs();
    if (count == 0)
        return;
    // Whole pixels: 400 over 3 knobs gives 133 each, leaving 1 at the right.
    const int each = w / count;
    beginKnobLayout();
    for (int i = 0; i < count; ++i)
        placeKnob (i, { i * each, h / 2, each, h / 2 });
    endKnobLayout();
}
