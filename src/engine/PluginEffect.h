#pragma once

#include "core/LinearRamp.h"

#include "core/ObjectWithParamArray.h"
#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include <juce_audio_processors/juce_audio_processors.h>

class EffectsHost;
class InternalPlugin;

/** The effect held by one slot: the loaded processor (a built-in effect or a hosted
    plug-in), its blend ("Mix"), switch ("enabled"), "Live" mode, channel strip and the
    effect parameters that mirror the processor's parameters.

    A new processor is made and prepared outside the effect lock and swapped in under it,
    so the audio thread never waits for an instantiation; the processor it replaces is
    deleted on the message thread after the swap. Linking the parameters (which allocates and
    asks the processor for texts) holds only the configuration lock, which the audio thread
    merely tries: while a link is under way it skips the parameters' MIDI maps for the block
    and keeps running the processor. */
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener,
                     public AudioNode
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    /** Blend ramp length in samples. */
    static constexpr int mixRampLength = 1000;
    /** At most this many parameters of a processor are mirrored. */
    static constexpr int maxParams = 512;

    explicit PluginEffect (EffectsHost* chain);
    ~PluginEffect() override;

    /** Audio thread: runs the processor on a copy of the block and blends it in. The MIDI
        the processor produces is dropped. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    /** Sizes the working buffers and prepares the loaded processor. Message thread. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Loads the hosted plug-in whose identifier is stored. Message thread. Returns false
        when nothing new was loaded (the previous processor stays). */
    bool loadPlugin();
    /** Installs a built-in effect made by the factory; takes ownership. Message thread. */
    void setProcessor (InternalPlugin* effect);
    /** Installs any processor; native marks a built-in effect. Message thread. */
    void installProcessor (std::unique_ptr<juce::AudioPluginInstance> instance, bool native);
    /** Unloads and deletes the loaded processor. Message thread. */
    void releasePlugin();

    /** Called with a processor just before a wrapper deletes it (unloaded, replaced or with the
        wrapper), on the message thread or under its lock, so that views drop what they hold of
        it first. Null for none. */
    using ReleaseHook = void (*) (juce::AudioProcessor*);
    static void setReleaseHook (ReleaseHook hook) noexcept { releaseHook.store (hook); }
    /** Connects the effect's parameters to the loaded processor's. Message thread or a
        load thread. */
    void linkParameters();

    void applyPendingState();
    void loadState (juce::ValueTree node);
    void saveState (juce::ValueTree node);
    void clearPendingState() { pendingState = juce::ValueTree ("plugEffectNode"); }
    void setPendingState (juce::ValueTree node) { pendingState = node; }
    juce::ValueTree getPendingState() const { return pendingState; }

    void saveMidiMap (juce::ValueTree parent);
    void loadMidiMap (juce::ValueTree parent);

    /** Makes "enabled" momentary while live. Message thread. */
    void setLive (bool live);

    int getSlotIndex() const;
    bool isNative() const noexcept { return native.load(); }
    bool hasProcessor() const noexcept { return loadedFlag.load(); }
    juce::PluginDescription getLoadedDescription() const;
    /** The loaded processor; only the message thread may keep it beyond the call. */
    juce::AudioPluginInstance* getProcessor() const noexcept { return processor.get(); }
    /** The loaded processor as a built-in effect, else null. */
    InternalPlugin* getBuiltIn() const noexcept;
    /** True when a built-in effect is loaded and reports itself loading or busy; skips when
        the effect lock is held elsewhere. Any thread. */
    bool isBuiltInBusy();

    juce::String identifier;
    std::function<void()> onLoad;

    MidiParam* getEnabledParam() noexcept { return enabled.get(); }
    MidiParam* getMixParam() noexcept { return mix.get(); }
    MidiParam* getLiveParam() noexcept { return live.get(); }

    ParameterValueObject* getParamValueObject (int index) override;
    /** The effect parameters (not the channel strip's). */
    const juce::Array<MidiParam*>& getParams() const noexcept { return ObjectWithParamArray::getParams(); }

    /** Guards the processor pointer; held by the audio thread for its block and by the
        others only to swap or prepare. */
    juce::CriticalSection effectLock;
    EffectsHost* const chain;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { sendChangeMessage(); }
    /** Waits for the configuration lock; a worker thread asked to exit gives up. */
    bool lockForConfiguration (std::unique_ptr<juce::ScopedLock>& holder);
    /** False without a processor, else lockForConfiguration's answer (the lock released again). */
    bool waitForConfiguration();
    void swapIn (std::unique_ptr<juce::AudioPluginInstance> instance, bool isNativeEffect);
    void disposeOf (std::unique_ptr<juce::AudioPluginInstance> old);
    /** Runs the release hook for p with the message manager locked; skipped when the lock
        cannot be had (a thread asked to exit). */
    static void announceRelease (juce::AudioProcessor* p);

    static inline std::atomic<ReleaseHook> releaseHook { nullptr };

    /** Held while the parameters are linked or the processor is replaced; the audio thread
        only tries it, around its walk of the parameter list. */
    juce::CriticalSection configLock;

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<juce::AudioPluginInstance> processor;
    std::atomic<bool> native { false }, loadedFlag { false };
    juce::ValueTree pendingState { "plugEffectNode" };
    std::unique_ptr<MidiParam> enabled, mix, live;

    LinearRamp mixRamp;
    juce::AudioBuffer<float> wet;
    juce::MidiBuffer midiCopy;
    double preparedRate = 44100.0;
    int preparedBlock = 512;

    JUCE_DECLARE_NON_COPYABLE (PluginEffect)
};
