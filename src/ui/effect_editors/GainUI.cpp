/*
 * Shows one knob; setSize() comes after createKnobs(), so the layout it triggers finds the knob.
 */
#include "GainUI.h"
#include "effects/dynamics_eq/GainProcessor.h"

GainUI::GainUI (GainProcessor* p) : EffectEditor (*p)
{
    createKnobs (7);
    setSize (150, 150);
}

void GainUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    placeKnob (0, { (int) (w / 2 - 30.0), (int) (h / 2 - 30.0), 60, 60 });
    endKnobLayout();
}
