#pragma once

#include "PluginEffect.h"

class EffectsHost;

/** One slot of an effects chain. It remembers which effect it is to hold (a description)
    and owns the PluginEffect that holds the loaded one; its own parameters are proxies
    through which views, MIDI maps and modulators reach the loaded effect's parameters.
    Setting a description only records it: the load runs afterwards on the message thread. */
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::ChangeListener,
                         public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    /** First item id of the effect plug-in menu. */
    static constexpr int firstMenuId = 843383796;

    PluginReferencer (EffectsHost* owner, int slotNumber);
    ~PluginReferencer() override;

    int getSlotNumber() const noexcept { return slotNumber; }
    void setName (const juce::String& newName);
    juce::String getName() const;

    /** Records the effect to hold and starts its load on the message thread. An empty name
        is ignored; reset forgets the pending state and switches the effect on. */
    void setDescription (const juce::PluginDescription& description, bool reset);
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    /** Picks entry menuId - firstMenuId of the effect plug-ins; other ids do nothing. */
    void setFromMenuResult (int menuId);
    /** Suspends and forgets a loaded effect; the following load step unloads it. */
    void clearPlugin();
    void showPluginWindow();

    /** Reads one "effect" node of a chain state. Message thread or the owner's load thread. */
    void loadState (juce::ValueTree node);
    void saveState (juce::ValueTree node) { effect->saveState (node); }
    void saveMidiMap (juce::ValueTree parent);
    void loadMidiMap (juce::ValueTree parent);

    /** Runs the described load now. Message thread. */
    void loadDescribedPlugin();

    PluginEffect* getEffect() const noexcept { return effect.get(); }
    /** The loaded effect's processor, or nullptr for an empty slot. Message thread. */
    juce::AudioProcessor* getProcessor() const noexcept { return effect->getProcessor(); }
    /** True when the slot holds a built-in effect (category "Native"). */
    bool holdsBuiltInEffect() const noexcept { return effect->isNative(); }

    std::function<void()> onLoad;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void unloadPlugin();
    void refreshBuiltInTypes();

    EffectsHost* owner;
    int slotNumber;
    juce::SharedResourcePointer<MySharedData> sharedData;
    PluginEffect::Ptr effect;
    juce::ChangeBroadcaster descriptionBroadcaster;
    juce::PluginDescription description;
    juce::String name { "host" };
    juce::CriticalSection nameLock;

    JUCE_DECLARE_NON_COPYABLE (PluginReferencer)
};
