#include "VibratoUI.h"
#include "effects/time_colour/VibratoProcessor.h"

VibratoUI::VibratoUI (VibratoProcessor* p)
    : processor (p), knobs (*this, *p)
{
    knobs.refreshNameLabels();
    graph.reset (processor->getLfo().createWaveGraph());
    addAndMakeVisible (*graph);
    graph->paramX = processor->getParam (3);
    graph->paramY = processor->getParam (2);
    setWantsKeyboardFocus (false);
    setSize (450, 200);
}

VibratoUI::~VibratoUI() = default;

void VibratoUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph->setBounds (0, 0, w, h / 2);
    const int y = (int) (h / 2 + 4.0);
    const auto step = (float) (w / 5);
    const int kw = (int) step, kh = (int) (h / 2 - 8.0);
    const int order[] = { 0, 3, 1, 2, 4 };
    for (int slot = 0; slot < 5; ++slot)
        knobs.place (order[slot], { slot == 0 ? 0 : slot == 1 ? kw : (int) ((float) slot * step), y, kw, kh });
}
