#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The content of the "Save Preset" window for a processor. Message thread. */
class PresetSavePanel : public juce::Component
{
public:
    explicit PresetSavePanel (InternalPlugin* processor);

    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
};
