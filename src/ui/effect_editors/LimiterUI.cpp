/*
 * Lays the inner knob panel over the whole editor and places three knobs in it by index, sized
 * from the larger side and bracketed by beginKnobLayout and endKnobLayout.
 */
#include "LimiterUI.h"
#include "effects/dynamics_eq/LimiterProcessor.h"

LimiterUI::LimiterUI (LimiterProcessor* p) : EffectEditor (*p), controls (p)
{
    createKnobs();
    addAndMakeVisible (controls);
    setSize (450, 250);
}

void LimiterUI::resized()
{
    beginKnobLayout();
    endKnobLayout();
    controls.setBounds (getLocalBounds());
}

LimiterUI::LimiterControls::LimiterControls (LimiterProcessor* p) : EffectEditor (*p)
{
    createKnobs();
}

void LimiterUI::LimiterControls::paint (juce::Graphics&)
{
    refreshShiftedColours();
}

void LimiterUI::LimiterControls::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 450 x 250 b is 112, so the knobs are 112 px square with left edges at 56, 168 and 280.
    const auto b = (float) juce::jmax (w / 4, h / 4);
    const int c = (int) b;
    const int first = (int) (0.5f * b), second = (int) (1.5f * b), third = (int) (2.5f * b);
    beginKnobLayout();
    if (h < w)
    {
        placeKnob (1, { first, first, c, c });
        placeKnob (2, { second, first, c, c });
        placeKnob (3, { third, first, c, c });
    }
    else
    {
        placeKnob (1, { first, first, c, c });
        placeKnob (2, { first, second, c, c });
        placeKnob (3, { first, third, c, c });
    }
    endKnobLayout();
}
