#pragma once

#include "ColorShiftingComponent.h"

/** The small panel that changes the theme: hue ("Color"), "Saturation" and "Brightness" of
    the look and feel's seed colour, applied at once to every window. It closes itself
    within 100 ms of a press outside it or of Escape. Keyboard focus alone does not close it:
    when the window gets the system's focus back after the menu that opened the panel, JUCE
    gives the focus back to the menu's button, which would close the panel on the first press
    on one of its sliders. The seed is stored by the editor frame. Message thread. */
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
    /** A press on the panel or a slider takes the keyboard focus back. */
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    /** Closes the panel after a press outside it or Escape. */
    void timerCallback() override;

private:
    /** Sees every press in the program, to notice one outside the panel. */
    struct OutsidePresses : juce::MouseListener
    {
        explicit OutsidePresses (ColorShifter& o) : owner (o) {}
        void mouseDown (const juce::MouseEvent&) override;
        ColorShifter& owner;
    };

    void apply();

    OutsidePresses outsidePresses { *this };
    bool closeRequested = false;
};
