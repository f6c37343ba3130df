#pragma once

#include "core/LinearRamp.h"

#include "PluginReferencer.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** An ordered chain of effect slots that runs in series on its owner's audio, with a
    master blend ("FX Mix") against its input and an on/off switch ("FX Enable").
    The chain lock is held only to fetch or append a slot pointer. */
class EffectsHost : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public ObjectWithParamArray
{
public:
    /** A chain holds at most this many slots. */
    static constexpr int maxSlots = 12;
    /** Chain parameter ids: firstParamId + paramsPerSlot * slot index + parameter index.
        Parameters from index paramsPerSlot on have no chain id, so an id never reaches
        another slot's parameter. */
    static constexpr int firstParamId = 2000;
    static constexpr int paramsPerSlot = 50;

    EffectsHost();
    ~EffectsHost() override;

    /** Names of the controls the chain offers its "Controls" panels; none here. */
    virtual juce::StringArray getModuleNames() { return {}; }
    /** The control of that index, taken over by the caller; none here. */
    virtual juce::Component* createModule (int) { return nullptr; }
    /** Called when one of the chain's panels is pressed; does nothing here. */
    virtual void grabOwnerFocus() {}

    /** The mix component of a plain chain's control list: a plain themed component. */
    class EffectsMixUI : public ColorShiftingComponent
    {
    public:
        EffectsMixUI() { setSize (20, 120); }
    };

    /** The chain's control list, owned by the caller, in display order: for a plain chain
        an EffectsMixUI, a "Controls" panel, then one effect row per slot. Message thread. */
    virtual std::vector<std::unique_ptr<juce::Component>> buildControlComponents();
    /** A new component of the kind at that position of the control list, for a floating
        window: the mix component, a "Controls" panel, then the row of the slot at position - 2;
        null past the last slot. Message thread. */
    virtual std::unique_ptr<juce::Component> createDetachedControl (int position);
    /** buildControlComponents with the stored widths and shown controls applied. Message thread. */
    std::vector<std::unique_ptr<juce::Component>> createControlComponents();

    /** Restores each panel's width stored under "width" + index in uiState and, for a
        "Controls" panel, the control stored under "controlName" + index. Message thread. */
    void applyControlWidths (const juce::Array<juce::Component*>& controls);
    /** Stores every panel's width as "width" + index and, for a "Controls" panel, the name of
        its shown control (empty for the list) as "controlName" + index. Message thread. */
    void storeControlLayout (const juce::Array<juce::Component*>& controls);

    /** Appends an empty slot. Takes the message-manager lock; a worker thread that is asked
        to exit while waiting for it gives up and nothing happens. A chain that already holds
        maxSlots refuses with a notice. Returns true when a slot was added. */
    bool addEffectSlot();
    /** The slot at index, adding slots until it exists; null when it cannot. */
    PluginReferencer::Ptr getOrAddSlot (int index);
    PluginReferencer::Ptr getSlot (int index) const;
    int getNumSlots() const;
    /** The processor loaded in that slot, or null. Message thread. */
    juce::AudioProcessor* getSlotProcessor (int index) const;
    /** Hands the description (consumed) to the first slot without a loaded effect, adding a
        slot when every one holds one; refused with a notice when the chain is full. */
    bool addPlugin (juce::PluginDescription* description);

    void setHostName (const juce::String& newName);
    juce::String getHostName() const { return name.getValue().toString(); }
    void setDisplayName (const juce::String& newName);
    juce::String getDisplayName() const;

    /** The owner whose plug-in windows the slots open (closed together with it). */
    void setWindowOwner (const void* owner) noexcept { windowOwner = owner; }
    const void* getWindowOwner() const noexcept { return windowOwner; }

    /** Message thread. */
    void prepareToPlay (double sampleRate, int blockSize);
    void setPlayHead (juce::AudioPlayHead* playHead);
    /** Audio thread, just before processBlock: MIDI maps of the chain's and slots' params. */
    void processMidiMappings (juce::MidiBuffer& midi);
    /** True while no slot holds an effect: the chain passes its input through. Audio thread. */
    bool isEmptyOfEffects() const noexcept { return ! anySlotLoaded(); }
    /** What processBlock does to the mix ramp over numSamples of a block that an empty chain
        is not run for. Audio thread. */
    void advanceWithoutAudio (int numSamples) noexcept;
    /** True when the mix is not on its way to a new target. Audio thread. */
    bool mixSettled() const noexcept { return mixRamp.samplesLeft == 0; }
    /** Audio thread. Every slot gets the block's MIDI; MIDI the effects produce is dropped. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** True when a slot's built-in effect reports itself loading or busy; never waits. */
    bool isAnyEffectBusy();
    /** True when some slot holds a built-in effect. Any thread, lock-free. */
    bool anyBuiltInLoaded() const noexcept;

    /** The "effectsChain" child of parent. */
    void saveState (juce::ValueTree parent);
    /** Message thread or the owner's load thread. */
    void loadState (juce::ValueTree parent);
    void saveMidiMappings (juce::ValueTree tree);
    void loadMidiMappings (juce::ValueTree tree);

    /** Parameter id -> the loaded effect's parameter (see firstParamId). */
    MidiParam* getParam (int id) override;
    juce::String getParamName (int id) override;

    /** Shows why a slot or effect was refused; a notice unless replaced (tests do). */
    std::function<void (const juce::String&)> showNotice;

    MidiParam& getFxMix() noexcept { return *fxMix; }
    MidiParam& getFxEnable() noexcept { return *fxEnable; }
    juce::ValueTree uiState { "UIState" };

    const juce::CriticalSection& getChainLock() const noexcept { return slots.getLock(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsHost)

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }
    PluginReferencer::Ptr fetchSlot (int index) const;
    /** True when some slot's effect holds a processor. Audio thread, lock-free. */
    bool anySlotLoaded() const noexcept;

    juce::ReferenceCountedArray<PluginReferencer, juce::CriticalSection> slots;
    // The slots' effects, for the audio thread's checks that need no lock: a slot is only
    // ever appended, keeps its effect object and lives until the chain goes, so a published
    // pointer stays valid; held here directly, a check touches one object per slot.
    std::array<std::atomic<PluginEffect*>, maxSlots> publishedEffects {};
    std::atomic<int> numPublished { 0 };
    /** True when test holds for some published effect. Any thread, lock-free. */
    template <typename Test>
    bool anyPublishedEffect (Test&& test) const noexcept
    {
        const int count = numPublished.load (std::memory_order_acquire);
        for (int i = 0; i < count; ++i)
            if (auto* effect = publishedEffects[(size_t) i].load (std::memory_order_acquire); effect != nullptr && test (*effect))
                return true;
        return false;
    }
    juce::Value name;
    juce::String displayName;
    juce::CriticalSection displayNameLock;
    const void* windowOwner = nullptr;

    std::unique_ptr<MidiParam> fxMix, fxEnable;
    LinearRamp mixRamp;
    int rampLength = 2205;
    juce::AudioBuffer<float> dry;
    juce::MidiBuffer slotMidi;

    static std::atomic<int> chainCounter;
};

/** A view's handle on a chain: follows one chain weakly and passes its change messages on. */
class EffectsReferencer : public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    EffectsReferencer();
    explicit EffectsReferencer (EffectsHost* chain);
    ~EffectsReferencer() override;

    /** Follows another chain; ignored while fixed or when it is the same chain. */
    void setEffectsHost (EffectsHost* chain);
    EffectsHost* getEffectsHost() const { return chain.get(); }

    juce::Value itemType { "dynamic item" };
    bool fixed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::WeakReference<EffectsHost> chain;
};
