#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Slider.h"
#include "core/MySharedData.h"
#include "core/SharedClockTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The automation recorder's panel: the record button (arms the processor's recorder, which
    turns the next grabbed parameter into a recording step sequence), "X" (removes the step
    sequences that recorded and were not touched in their editor since), and the "Len" and
    "sync" knobs given to a new recording. Laid out as a row when wider than high, else as a
    square of four. Message thread. */
class AutomationRecorder : public ColorShiftingComponent,
                           public juce::ChangeListener
{
public:
    /** The record button: toggles the processor's record flag; its ring shows how far the
        first step sequence's own play head is into its 4-beat bar, orange while armed. */
    class RecButton : public juce::DrawableButton,
                      private SharedClockTimer
    {
    public:
        explicit RecButton (InternalPlugin* processor);
        ~RecButton() override;

        /** Part of the 4-beat bar passed at quarter-note position ppq: (ppq / 4) mod 1. */
        static float barFraction (double ppq) noexcept;

        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }

        juce::WeakReference<InternalPlugin> processor;
    };

    explicit AutomationRecorder (InternalPlugin* processor);
    ~AutomationRecorder() override;

    /** Going from the last slot to the first, removes every step sequence whose record
        change marker is set; a change message follows each step sequence looked at. */
    void removeRecordings();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    RecButton& getRecordButton() noexcept { return recordButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    OB_Slider& getLengthKnob() noexcept { return lengthKnob; }
    OB_Slider& getSyncKnob() noexcept { return syncKnob; }

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;
    juce::TextButton clearButton { "X" };
    OB_Slider lengthKnob, syncKnob;
    RecButton recordButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationRecorder)
};
