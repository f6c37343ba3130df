#pragma once

#include "core/MidiParam.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A parameter's range and MIDI-map panel (420 x 400): the user-narrowed range of the active
    mode, typed as two numbers inside the full range, and the list of the parameter's MIDI
    mappings. Holds the parameter weakly. Message thread. */
class ParameterEditor : public juce::Component,
                        private juce::ChangeListener
{
public:
    explicit ParameterEditor (MidiParam* parameter);
    ~ParameterEditor() override;

    /** Re-reads the range and the mappings. */
    void refresh();
    /** Applies the two range fields, ordered and limited to the full range. */
    void applyRange();

    juce::Label rangeStart { "rangeStart" }, rangeEnd { "rangeEnd" };
    juce::TextButton resetButton { "Full Range" };
    juce::ListBox mappingList;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Mappings : juce::ListBoxModel
    {
        juce::StringArray lines;
        int getNumRows() override { return lines.size(); }
        void paintListBoxItem (int row, juce::Graphics&, int w, int h, bool selected) override;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    juce::WeakReference<MidiParam> parameter;
    Mappings mappings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
