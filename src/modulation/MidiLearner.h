#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

/** One MIDI mapping of a parameter. */
struct MidiMapEntry
{
    /** Input device the message came from; empty matches any device. */
    juce::String device;
    /** The learned message (note or controller). */
    juce::MidiMessage message;
    int deviceMode = 0;
    /** The learned message's value. */
    float value = 0.0f;
    /** Value of the last incoming message that matched this mapping; -1 before any. */
    float lastValue = -1.0f;
    /** The mapping places the value inside one 1/127 step instead of setting it. */
    bool fine = false;
};

/** The MIDI-learn side of a parameter: its identifier (the key of its state children),
    its short label (the parameter's host name), the inverted flag and the list of MIDI
    mappings. Change messages are the parameter's.

    The map is stored in a state tree under a child named after the identifier, which holds
    "inverted" and a "midiMap" child with one "mapEntry" per mapping, newest first. */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner() = default;
    ~MidiLearner() override = default;

    /** Applies a value 0..1 from a mapped message; time is the sample position in the block.
        Audio thread. */
    virtual void setValueFromMidi (float value, double time) = 0;
    /** The value as a MIDI value 0..127. */
    virtual int getMidiValue() = 0;

    /** Stores the label; while the identifier is still "none", a non-empty label also
        becomes the identifier (reduced to A-Z, a-z, 0-9 and "_"). */
    void setLabel (const juce::String& newLabel);
    const juce::String& getLabelText() const noexcept { return label; }

    /** While set, the parameter applies 1 - v for every value v it is given. */
    void setInverted (bool shouldInvert) noexcept { inverted.store (shouldInvert); }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

    bool hasMappings() const noexcept { return ! mappings.isEmpty(); }
    /** True when some mapping's last value is exactly 1 (a momentary button held at full). */
    bool hasMappingAtFull() const noexcept;

    /** Audio thread: drives the parameter from the buffer's notes and controllers that match
        its mappings. current is the parameter's normalised value, or -1 when the caller has
        none. Returns true when a value was applied. */
    bool processMidi (const juce::MidiBuffer& midi, const juce::String& device, float current);

    /** Adopts the tree as the learner's state and adds the mappings stored under its child
        named after the identifier. Message thread. */
    void loadMappings (juce::ValueTree tree);

    /** Controller value / 127; note-on velocity / 127; program number; pitch-bend position
        / 16129; 0 for anything else, note-offs included. */
    static float messageToValue (const juce::MidiMessage& m) noexcept;
    /** Same length and either note messages of the same channel and note, or the same first
        two bytes. */
    static bool messagesMatch (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept;

    juce::String identifier { "none" };
    juce::String label;
    juce::Array<MidiMapEntry> mappings;

protected:
    /** The first matching mapping (ordinary ones only unless fine) gets the message's value
        as its last value; true when one matched. */
    bool findMapping (const juce::MidiMessage& m, const juce::String& device, bool fine) noexcept;

    juce::ValueTree learnState { "settings" };
    std::atomic<bool> inverted { false };
    float lastValue = -1.0f;
};
