#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The header bar's modulator toolbar row: one entry per modulator slot of the processor.
    Message thread. */
class ModToolbar : public juce::Component
{
public:
    explicit ModToolbar (InternalPlugin* processor);

    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
};
