#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The "Mix Mods" pop-up of one parameter: a slider per modulator slot of the processor that
    sets how far that modulator moves the parameter (-1..1). Shown by its caller as a
    temporary desktop window; it closes itself on a press outside it and is deleted at
    shutdown while still open. Message thread. */
class ModMixer : public juce::Component,
                 public juce::DeletedAtShutdown
{
public:
    ModMixer (InternalPlugin* processor, int parameterIndex);
    ~ModMixer() override;

    /** Posts the mixer's deletion (once). */
    void close();

    /** Live mixers (diagnostics and tests). */
    static const juce::Array<ModMixer*>& getOpenMixers();

    const int parameterIndex;
    juce::OwnedArray<juce::Slider> amountSliders;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** Watches every press on the desktop: one outside the pop-up dismisses it. */
    struct OutsideClickWatcher : juce::MouseListener
    {
        explicit OutsideClickWatcher (ModMixer& m) : mixer (m) {}
        void mouseDown (const juce::MouseEvent&) override;
        ModMixer& mixer;
    };
    OutsideClickWatcher watcher { *this };

    juce::WeakReference<InternalPlugin> processor;
    bool closing = false;
    bool modulationOff = false; // the parameter refuses this processor's modulators

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMixer)
};
