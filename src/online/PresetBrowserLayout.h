#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The content of a processor's preset browser window. Message thread. */
class PresetBrowserLayout : public juce::Component
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);

    void paint (juce::Graphics&) override;

private:
    InternalPlugin* processor;
};
