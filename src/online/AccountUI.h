#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The content of the "My Account" window. Message thread. */
class AccountUI : public juce::Component
{
public:
    explicit AccountUI (InternalPlugin* processor);

    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
};
