#include "FIRImpulseFilterUI.h"
#include "effects/space/ConvolutionProcessor.h"

FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* p) : EffectEditor (*p), histogram (p)
{
    // Added before the knob, so the "Mix" bar lies above the histogram and takes the mouse there.
    addAndMakeVisible (histogram);
    createKnobs (7);
    setSize (300, 120);
}

void FIRImpulseFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();
    beginKnobLayout();
    placeKnob (0, { 10, 10, 20, 100 });
    endKnobLayout();
    histogram.setBounds (10, h - 72, w - 20, 70);
}
