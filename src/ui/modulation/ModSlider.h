#pragma once

#include "modulation/AutoMod.h"
#include "ui/widgets/SyncRepaintProxy.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical amount slider of one modulator, -100..100 %, that also shows the modulator's
    live output as two bars from the middle towards it. Repaints itself from the display's
    vertical blank (at most 40 times a second). Message thread. */
class ModSlider : public juce::Slider,
                  public SyncRepaintProxy
{
public:
    /** modulator may be null: then the slider draws nothing. */
    explicit ModSlider (AutoMod::Ptr modulator);

    /** Shows another modulator's output (null: nothing is drawn). */
    void setModulator (AutoMod::Ptr newModulator);
    AutoMod* getModulator() const noexcept { return modulator.get(); }

    /** Height (pixels from the top, 0..h) the bars reach for an output o of -1..1. */
    static float barEnd (float output, int height) noexcept { return (float) height * (1.0f - output) * 0.5f; }

    void paint (juce::Graphics&) override;

private:
    AutoMod::Ptr modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};
