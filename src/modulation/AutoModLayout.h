#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The modulation page of the "Mods" window for one parameter of a processor. Message
    thread. */
class AutoModLayout : public juce::Component
{
public:
    AutoModLayout (InternalPlugin* processor, int parameterIndex);

    /** Shows the selected modulator again. */
    void refreshUI();
    void paint (juce::Graphics&) override;

    /** The modulator slot shown; set before refreshUI. */
    int selectedModulator = 0;
    const int parameterIndex;
    /** Number of refreshUI calls (diagnostics). */
    int refreshCount = 0;

private:
    InternalPlugin* processor;
};
