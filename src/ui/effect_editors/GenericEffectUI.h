#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The stand-in editor of effects without an editor of their own: one horizontal slider
    per parameter of the processor, following automation on a 15 Hz timer. Message thread. */
class GenericEffectUI : public juce::Component,
                        private juce::Timer
{
public:
    explicit GenericEffectUI (InternalPlugin& processor);
    ~GenericEffectUI() override;

    void resized() override;

private:
    void timerCallback() override;

    InternalPlugin& processor;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::Label> labels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenericEffectUI)
};
