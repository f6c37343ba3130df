#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The Gain effect's editor: one horizontal slider per parameter of the processor. */
class GainUI : public juce::Component,
               private juce::Timer
{
public:
    explicit GainUI (InternalPlugin& processor);
    ~GainUI() override;

    void resized() override;

private:
    void timerCallback() override;

    InternalPlugin& processor;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> labels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
