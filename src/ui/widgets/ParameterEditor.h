#pragma once

#include "MidiMonitor.h"
#include "core/MidiParam.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A parameter's range and MIDI-map panel (420 x 400): a two-thumb slider over the full range
    of the active mode (it acts only while the user drags it) and the same range typed as two
    numbers, "Full Range", "learn" (maps the note or controller selected in the MIDI monitor;
    anything else selected does nothing), the monitor of recent MIDI and the list of the parameter's
    mappings. Holds the parameter weakly and follows its changes. Message thread. */
class ParameterEditor : public juce::Component,
                        private juce::ChangeListener
{
public:
    /** The parameter's mappings, one 22-pixel row each (fine ones in green); a click flips
        the fine flag of that row's controller or note. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* parameter);

        static constexpr int rowHeight = 22;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        juce::WeakReference<MidiParam> parameter;
    };

    explicit ParameterEditor (MidiParam* parameter);
    ~ParameterEditor() override;

    /** Re-reads the range (fields and thumbs, unless a thumb is being dragged) and the
        mappings. */
    void refresh();
    /** Applies the two range fields, ordered and limited to the full range. */
    void applyRange();
    /** Applies the thumbs: lower at 0..0.99, upper at 0.1..1 (above lower) of the slider,
        through the full range's mapping. */
    void applyRangeSlider();
    /** The "learn" click. */
    void learn();

    juce::Label rangeStart { "rangeStart" }, rangeEnd { "rangeEnd" };
    juce::TextButton resetButton { "Full Range" };
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapList;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
