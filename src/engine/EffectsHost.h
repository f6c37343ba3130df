#pragma once

#include "PluginReferencer.h"

/** An ordered chain of effect slots that runs in series on its owner's audio.
    The chain lock is held only to fetch or replace a slot pointer. */
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    EffectsHost();
    ~EffectsHost() override;

    /** Appends an empty slot. Takes the message-manager lock; a worker thread that is asked
        to exit while waiting for it gives up and nothing happens. */
    void addEffectSlot();
    PluginReferencer::Ptr getOrAddSlot (int index);
    PluginReferencer::Ptr getSlot (int index) const;
    int getNumSlots() const;
    juce::AudioProcessor* getSlotProcessor (int index) const;

    void setHostName (const juce::String& newName);
    juce::String getHostName() const { return name.getValue().toString(); }
    void setDisplayName (const juce::String& newName);
    juce::String getDisplayName() const;

    void prepareToPlay (double sampleRate, int blockSize);
    /** Audio thread. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    const juce::CriticalSection& getChainLock() const noexcept { return slots.getLock(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::ReferenceCountedArray<PluginReferencer, juce::CriticalSection> slots;
    juce::Value name;
    juce::String displayName;
    juce::CriticalSection displayNameLock;

    static std::atomic<int> chainCounter;
};
