/*
 * Stacks the step-chance view, which works on the processor's own chance sequence, above two knobs
 * made and laid out by the EffectEditor base.
 */
#include "GaterMachineUI.h"
#include "effects/dynamics_eq/GaterProcessor.h"

GaterMachineUI::GaterMachineUI (GaterProcessor* p) : EffectEditor (*p), chanceView (&p->getChanceSequence())
{
    addAndMakeVisible (chanceView);
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    // Has to run before the captions are set, since they apply to knobs that already exist.
    createKnobs();
    // The envelope's short labels ("A", "R") are too terse for knobs this size.
    setKnobCaption (0, "Attack");
    setKnobCaption (1, "Release");
    setSize (450, 200);
}

GaterMachineUI::~GaterMachineUI() = default;

void GaterMachineUI::resized()
{
    chanceView.setBounds (0, 0, getWidth(), getHeight() / 2);
    // At the natural size s is 100, so the second knob starts at x = 100, flush with the first.
    const int s = getHeight() - chanceView.getBottom();
    beginKnobLayout();
    placeKnob (0, { 0, chanceView.getBottom() + 5, s, s });
    placeKnob (1, { s, chanceView.getBottom() + 5, s, s });
    endKnobLayout();
}
