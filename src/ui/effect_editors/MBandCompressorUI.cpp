#include "MBandCompressorUI.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"

MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p) : EffectEditor (*p), strip (p)
{
    addAndMakeVisible (strip);
    createKnobs (7);
    setSize (400, 200);
}

void MBandCompressorUI::resized()
{
    const int w = getWidth();
    strip.setBounds (0, 0, w - 60, 120);
    // The strip's rows run high, mid, low from the top; "Lo Mix" is parameter 0.
    beginKnobLayout();
    placeKnob (2, { w - 57, 7, 54, 24 });
    placeKnob (1, { w - 57, 47, 54, 24 });
    placeKnob (0, { w - 57, 87, 54, 24 });
    endKnobLayout();
}
