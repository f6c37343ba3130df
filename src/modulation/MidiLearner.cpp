#include "MidiLearner.h"
#include "core/Constants.h"

void MidiLearner::setLabel (const juce::String& newLabel)
{
    label = newLabel;
    if (label.isNotEmpty() && identifier == "none")
        identifier = toIdentifierCharacters (label);
}

void MidiLearner::processMidi (const juce::MidiBuffer& midi, const juce::String&, float)
{
    if (mappings.isEmpty())
        return;

    for (const auto metadata : midi)
    {
        auto m = metadata.getMessage();
        for (auto& entry : mappings)
        {
            if (entry.channel != 0 && entry.channel != m.getChannel())
                continue;
            if (entry.isNote && (m.isNoteOn() || m.isNoteOff()) && m.getNoteNumber() == entry.number)
            {
                entry.lastValue = m.isNoteOn() ? 1.0f : 0.0f;
                setValueFromMidi (entry.lastValue, metadata.samplePosition);
            }
            else if (! entry.isNote && m.isController() && m.getControllerNumber() == entry.number)
            {
                entry.lastValue = (float) m.getControllerValue() / 127.0f;
                setValueFromMidi (entry.lastValue, metadata.samplePosition);
            }
        }
    }
}

void MidiLearner::loadMappings (juce::ValueTree tree)
{
    learnState = tree;
    mappings.clearQuick();
    auto own = tree.getChildWithName (identifier);
    if (! own.isValid())
        return;
    for (auto entryTree : own)
    {
        if (! entryTree.hasType ("mapEntry") && ! entryTree.hasType ("midiMap"))
            continue;
        MidiMapEntry e;
        e.channel = entryTree.getProperty ("channel", 0);
        e.number = entryTree.getProperty ("number", -1);
        e.isNote = entryTree.getProperty ("isNote", false);
        if (e.number >= 0)
            mappings.add (e);
    }
}
