#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <limits>
#include "core/SharedClockTimer.h"

class InternalPlugin;

/** A bar with a percentage: how much of the real time a processor's block path takes. Rises
    at once, falls back by 5 % of the distance per repaint. Looks every 100 ms and repaints when the picture would change. Message
    thread. */
class CPU_Monitor : public juce::Component,
                    private SharedClockTimer
{
public:
    explicit CPU_Monitor (InternalPlugin* processor);

    /** The bar colour for a displayed load d while the measured load is l. */
    static juce::Colour getBarColour (float displayed, float load);
    /** Takes the processor's load into the displayed value (one repaint's step). Returns false
        when the load is not a number. */
    bool updateDisplayedLoad();

    float getDisplayedLoad() const noexcept { return displayedLoad; }
    /** The text drawn for the displayed load: "80%". */
    juce::String getLoadText() const { return juce::String ((int) (displayedLoad * 100.0f)) + "%"; }

    void paint (juce::Graphics&) override;

private:
    /** Repaints while the measured load moved or the bar is still falling. */
    void timerCallback() override;

    InternalPlugin* processor;
    float displayedLoad = 0.0f;
    /** The measured load at the last paint; NaN before the first. */
    float paintedLoad = std::numeric_limits<float>::quiet_NaN();
};
