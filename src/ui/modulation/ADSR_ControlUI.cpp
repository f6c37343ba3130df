/*
 * Builds the envelope panel from one generator: the graph and the four knobs work on the same
 * parameters, so neither has to inform the other. The size is set last, when the knobs exist to be
 * laid out.
 */
#include "ADSR_ControlUI.h"
#include "modulation/ADSR_Generator.h"

ADSR_ControlUI::ADSR_ControlUI (ADSR_Generator* g) : generator (g), graph (g)
{
    setName ("Envelope");
    addAndMakeVisible (graph);
    for (auto* p : { &generator->getAttackParam(), &generator->getDecayParam(), &generator->getSustainParam(),
                     &generator->getReleaseParam() })
    {
        auto* knob = knobs.add (new OB_Slider (p));
        addAndMakeVisible (knob);
        knob->alwaysRotary = true;
    }
    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI() = default;

void ADSR_ControlUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    const bool labelBelow = h > 110;
    for (auto* k : knobs)
        k->alwaysRotary = labelBelow;
    const auto graphHeight = (int) ((float) h * (labelBelow ? 0.6f : 0.8f));
    graph.setBounds (0, 0, w, graphHeight);

    const auto top = graph.getBottom() + 4;
    // Four columns with three gaps of 4 px: at width 150 each is 34 px wide after truncation, at x
    // = 0, 38, 77 and 115.
    const auto k = (float) (w - 12) * 0.25f;
    const auto knobHeight = h - top - 4;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds ((int) ((float) i * (k + 4.0f)), top, (int) k, knobHeight);
}
