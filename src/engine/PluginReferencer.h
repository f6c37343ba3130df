#pragma once

#include "core/ObjectWithParamArray.h"

class EffectsHost;

/** One slot of an effects chain: holds at most one loaded effect, a built-in processor
    or a hosted VST3 plug-in. */
class PluginReferencer : public juce::ReferenceCountedObject,
                         public juce::ChangeBroadcaster,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    PluginReferencer (EffectsHost* owner, int slotNumber);
    ~PluginReferencer() override;

    int getSlotNumber() const noexcept { return slotNumber; }
    void setName (const juce::String& newName) { name = newName; }
    const juce::String& getName() const noexcept { return name; }

    /** The loaded effect's processor, or nullptr for an empty slot. */
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    /** True when the slot holds a built-in effect (category "Native"). */
    bool holdsBuiltInEffect() const noexcept { return builtIn; }

    void prepareToPlay (double sampleRate, int blockSize);
    /** Audio thread: runs the loaded effect under the slot lock. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    juce::CriticalSection slotLock;

private:
    EffectsHost* owner;
    int slotNumber;
    juce::String name;
    std::unique_ptr<juce::AudioProcessor> processor;
    bool builtIn = false;
};
