/*
 * Creates the knobs, then lays them out at fixed pixel positions, again whenever the vocoder sends
 * a change message; the destructor stops listening before the editor goes.
 */
#include "VocoderUI.h"
#include "effects/dynamics_eq/Vocoder.h"

VocoderUI::VocoderUI (Vocoder* p) : EffectEditor (*p), vocoder (*p)
{
    createKnobs();
    vocoder.addChangeListener (this);
    resized();
    setSize (600, 250);
}

VocoderUI::~VocoderUI()
{
    vocoder.removeChangeListener (this);
}

void VocoderUI::resized()
{
    ++layouts;
    beginKnobLayout();
    placeKnob (0, { 10, 10, 80, 80 });
    placeKnob (1, { 120, 10, 80, 80 });
    placeKnob (2, { 240, 10, 80, 80 });
    endKnobLayout();
}

void VocoderUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
}
