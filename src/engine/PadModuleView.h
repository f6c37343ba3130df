#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

/** Stands in for one of a pad's module views (mixing, transport, tempo and key, cues, loop
    roll, effects rack, envelope, a chain's controls or effect row) until the pad views
    exist: a component named after the module that knows the object it shows. */
class PadModuleView : public juce::Component
{
public:
    PadModuleView (const juce::String& moduleName, SamplePlayer* pad, const void* object = nullptr);

    /** Binds the view to a pad after construction (the cue view is made unbound). */
    void setSamplePlayer (SamplePlayer* newPad) noexcept { pad = newPad; }
    SamplePlayer* getSamplePlayer() const noexcept { return pad; }
    /** What the view shows besides the pad: a channel strip, a chain, an envelope, a slot. */
    const void* getObject() const noexcept { return object; }

    static constexpr int defaultWidth = 320, defaultHeight = 120;

private:
    SamplePlayer* pad;
    const void* object;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadModuleView)
};
