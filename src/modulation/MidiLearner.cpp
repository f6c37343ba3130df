#include "MidiLearner.h"
#include "core/Constants.h"

namespace
{
    bool isNoteMessage (const juce::MidiMessage& m) noexcept { return m.isNoteOn (true) || m.isNoteOff (true); }

    juce::MidiMessage rebuildMessage (const juce::ValueTree& entry, float value)
    {
        const auto type = entry.getProperty ("type").toString();
        const int channel = juce::jlimit (1, 16, (int) entry.getProperty ("channel", 0));
        const int number = (int) entry.getProperty ("number", 0) & 0x7f;

        if (type == "NoteOn")
            return juce::MidiMessage::noteOn (channel, number, (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (value * 127.0f)));
        if (type == "Control")
            return juce::MidiMessage::controllerEvent (channel, number, (int) entry.getProperty ("controllerValue", 0) & 0x7f);
        if (type == "Program")
            return juce::MidiMessage::programChange (channel, number);
        return {};
    }
}

void MidiLearner::setLabel (const juce::String& newLabel)
{
    label = newLabel;
    if (label.isNotEmpty() && identifier == "none")
        identifier = toIdentifierCharacters (label);
}

bool MidiLearner::hasMappingAtFull() const noexcept
{
    for (auto& entry : mappings)
        if (entry.lastValue == 1.0f)
            return true;
    return false;
}

float MidiLearner::messageToValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    if (m.isNoteOn (false))
        return (float) m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;
    return 0.0f;
}

bool MidiLearner::messagesMatch (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    if (a.getRawDataSize() != b.getRawDataSize() || a.getRawDataSize() < 2)
        return false;
    if (isNoteMessage (a) && isNoteMessage (b))
        return a.getChannel() == b.getChannel() && a.getNoteNumber() == b.getNoteNumber();
    return a.getRawData()[0] == b.getRawData()[0] && a.getRawData()[1] == b.getRawData()[1];
}

bool MidiLearner::findMapping (const juce::MidiMessage& m, const juce::String& device, bool fine) noexcept
{
    for (auto& entry : mappings)
    {
        if (! fine && entry.fine)
            continue;
        if (device.isNotEmpty() && device != entry.device)
            continue;
        if (messagesMatch (entry.message, m))
        {
            entry.lastValue = messageToValue (m);
            return true;
        }
    }
    return false;
}

bool MidiLearner::processMidi (const juce::MidiBuffer& midi, const juce::String& device, float current)
{
    lastValue = current;
    if (mappings.isEmpty() || midi.isEmpty())
        return false;

    bool applied = false;
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        if (! (isNoteMessage (m) || m.isController()))
            continue;

        float newValue;
        if (findMapping (m, device, false))
        {
            newValue = lastValue = messageToValue (m);
        }
        else if (findMapping (m, device, true))
        {
            constexpr float step = 0.007874016f;   // 1/127
            newValue = lastValue - std::fmod (lastValue, step) + messageToValue (m) / 127.0f;
        }
        else
        {
            continue;
        }

        setValueFromMidi (newValue, (double) metadata.samplePosition);
        applied = true;
    }
    return applied;
}

void MidiLearner::loadMappings (juce::ValueTree tree)
{
    if (identifier.isEmpty() || ! identifier.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%"))
        return;

    learnState = tree;
    auto own = tree.getOrCreateChildWithName (identifier, nullptr);
    auto map = own.getOrCreateChildWithName ("midiMap", nullptr);

    for (auto entryTree : map)
    {
        if (! entryTree.hasType ("mapEntry"))
            continue;

        MidiMapEntry e;
        e.device = entryTree.getProperty ("device").toString();
        e.deviceMode = entryTree.getProperty ("deviceMode", 0);
        e.value = (float) (double) entryTree.getProperty ("midiValueNormalized", 0.0);
        e.message = rebuildMessage (entryTree, e.value);
        e.fine = entryTree.getProperty ("fine", false);

        for (auto& existing : mappings)
            if (messagesMatch (existing.message, e.message) && (existing.device.isEmpty() || existing.device == e.device))
                return;   // a duplicate ends the stored map

        mappings.add (e);
    }
}
