#include "PluginReferencer.h"

PluginReferencer::PluginReferencer (EffectsHost* ownerChain, int number)
    : owner (ownerChain), slotNumber (number)
{
}

PluginReferencer::~PluginReferencer() = default;

void PluginReferencer::prepareToPlay (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (slotLock);
    if (processor != nullptr)
        processor->prepareToPlay (sampleRate, blockSize);
}

void PluginReferencer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock sl (slotLock);
    if (processor != nullptr)
        processor->processBlock (buffer, midi);
}
