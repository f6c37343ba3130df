#pragma once

#include "core/MySharedData.h"
#include "core/SharedClockTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** The list of the ten most recent incoming MIDI messages, newest first, from the shared
    MIDI history; a click selects the message of a row, and rows of the same controller or note
    as the selection are highlighted. Repaints every 100 ms. Message thread. */
class MidiMonitor : public juce::Component,
                    private SharedClockTimer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    static constexpr int numRows = 10;

    /** The history message shown in row 0..9 (row 0 the newest). */
    juce::MidiMessage getRowMessage (int row) const;
    /** The clicked message; the empty message (F0 F7) until a row is clicked. */
    const juce::MidiMessage& getSelectedMessage() const noexcept { return selected; }
    /** Both controllers of one channel and number, or both note messages of one channel and
        note. */
    static bool sameControl (const juce::MidiMessage& a, const juce::MidiMessage& b);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override { repaint(); }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::MidiMessage selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
