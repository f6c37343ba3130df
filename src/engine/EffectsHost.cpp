#include "EffectsHost.h"
#include "core/MySharedData.h"
#include "core/InternalPlugin.h"

std::atomic<int> EffectsHost::chainCounter { 1 };

EffectsHost::EffectsHost()
{
    name = "Effect Host " + juce::String (chainCounter.fetch_add (1));
    addEffectSlot();
}

EffectsHost::~EffectsHost()
{
    // Nothing may keep pointing at a chain that is gone.
    InternalPlugin::clearFocusIfChain (this);
    for (auto* slot : slots)
        slot->removeChangeListener (this);
}

void EffectsHost::addEffectSlot()
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    PluginReferencer::Ptr slot = new PluginReferencer (this, slots.size() + 1);
    slot->setName (getHostName());
    slots.add (slot);
    slot->addChangeListener (this);
    sendChangeMessage();
}

PluginReferencer::Ptr EffectsHost::getOrAddSlot (int index)
{
    while (index >= slots.size())
    {
        auto before = slots.size();
        addEffectSlot();
        if (slots.size() == before)
            return nullptr;
    }
    return slots[index];
}

PluginReferencer::Ptr EffectsHost::getSlot (int index) const { return slots[index]; }
int EffectsHost::getNumSlots() const { return slots.size(); }

juce::AudioProcessor* EffectsHost::getSlotProcessor (int index) const
{
    auto slot = getSlot (index);
    return slot != nullptr ? slot->getProcessor() : nullptr;
}

void EffectsHost::setHostName (const juce::String& newName)
{
    name = newName;
    const juce::ScopedLock sl (slots.getLock());
    for (auto* slot : slots)
        slot->setName (newName);
}

void EffectsHost::setDisplayName (const juce::String& newName)
{
    const juce::ScopedLock sl (displayNameLock);
    displayName = newName;
}

juce::String EffectsHost::getDisplayName() const
{
    const juce::ScopedLock sl (displayNameLock);
    return displayName;
}

void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->prepareToPlay (sampleRate, blockSize);
}

void EffectsHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (int i = 0;; ++i)
    {
        PluginReferencer::Ptr slot;
        {
            const juce::ScopedLock sl (slots.getLock());
            if (i >= slots.size())
                break;
            slot = slots.getUnchecked (i);
        }
        slot->processBlock (buffer, midi);
    }
}
