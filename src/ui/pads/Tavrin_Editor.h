#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TavrinProcessor;

/** The main editor content: the pad grid and the selected pad's modules. */
class Tavrin_Editor : public juce::Component
{
public:
    explicit Tavrin_Editor (TavrinProcessor& processor);
    void paint (juce::Graphics& g) override;

private:
    TavrinProcessor& processor;
};
