#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

/** One MIDI mapping of a parameter. */
struct MidiMapEntry
{
    int channel = 0;
    int number = -1;
    bool isNote = false;
    float lastValue = -1.0f;
};

/** The MIDI-learn side of a parameter: its identifier (the key of its state children),
    its host label and its list of MIDI mappings. Change messages are the parameter's. */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner() = default;
    ~MidiLearner() override = default;

    virtual void setValueFromMidi (float value, double time) = 0;
    virtual int getMidiValue() = 0;

    /** Stores the label; the first non-empty label also becomes the identifier. */
    void setLabel (const juce::String& newLabel);
    const juce::String& getLabelText() const noexcept { return label; }

    /** Audio thread: completes an armed learn or applies the mappings to the buffer's
        note and controller messages. current = -1 means no current value. */
    void processMidi (const juce::MidiBuffer& midi, const juce::String& device, float current);

    /** Keeps the tree as the learner's state and rebuilds the mappings from its child
        named after the identifier. */
    void loadMappings (juce::ValueTree tree);

    juce::String identifier { "none" };
    juce::String label;
    bool inverted = false;
    juce::Array<MidiMapEntry> mappings;

protected:
    juce::ValueTree learnState;
};
