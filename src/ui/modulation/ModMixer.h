#pragma once

#include "ModSlider.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The "Mix Mods" pop-up of one parameter: a column per modulator of the processor with a
    vertical ModSlider (-100..100 %: how far that modulator moves the parameter, with its live
    output) and a "mod i+1" button under it that opens the modulation page on that modulator.
    Shown by its caller as a temporary desktop window; it can be dragged by its background and
    closes itself (a posted deletion) when the keyboard focus leaves it, on a press outside it,
    when a button is used, and when its processor or the editor frame it was opened from goes.
    Deleted at shutdown while still open. Message thread. */
class ModMixer : public ColorShiftingComponent,
                 public juce::ChangeListener,
                 public juce::ChangeBroadcaster,
                 public juce::DeletedAtShutdown
{
public:
    ModMixer (InternalPlugin* processor, int parameterIndex);
    ~ModMixer() override;

    /** Rebuilds the columns from the processor's modulators (nothing while it is busy). */
    void refreshUI();
    /** Posts the mixer's deletion (once). */
    void close();

    /** Live mixers (diagnostics and tests). */
    static const juce::Array<ModMixer*>& getOpenMixers();
    /** Deletes every mixer of that processor at once on the message thread; elsewhere only
        posts their deletion. */
    static void closeAllFor (const InternalPlugin* processor);

    const int parameterIndex;
    /** Column i: modulator i's amount slider and page button. */
    juce::OwnedArray<ModSlider> amountSliders;
    juce::OwnedArray<juce::DrawableButton> buttons;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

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
    const InternalPlugin* owner; // compared only, never dereferenced
    juce::Point<int> dragStart;
    bool closing = false;
    bool modulationOff = false; // the parameter refuses this processor's modulators

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModMixer)
};
