#pragma once

#include "ColorShiftingComponent.h"

/** The small panel that changes the theme: hue ("Color"), "Saturation" and "Brightness" of
    the look and feel's seed colour, applied at once to every window. It closes itself
    within 100 ms of the keyboard focus leaving it. The seed is stored by the editor frame.
    Message thread. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** The seed the sliders describe. */
    juce::Colour getSliderColour() const;

    juce::Slider hueSlider, saturationSlider, brightnessSlider;

    void resized() override;
    void paint (juce::Graphics&) override;
    void sliderValueChanged (juce::Slider*) override;
    void mouseDrag (const juce::MouseEvent&) override;
    /** Closes the panel when the keyboard focus is outside it. */
    void timerCallback() override;

private:
    void apply();
};
