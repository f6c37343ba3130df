/*
 * Hosts one effect processor and blends its output with the dry signal. Installing prepares the
 * new instance first, then swaps it in, links the parameters and notifies listeners; from then on
 * process runs it once per block under effectLock. configLock covers the parameter list and its
 * links, and code that needs both locks takes configLock first. loadedFlag lets the audio thread
 * leave without locking when nothing is loaded. Saved state waits in pendingState until
 * applyPendingState passes it to a loaded processor.
 */
#include "PluginEffect.h"
#include "EffectsHost.h"
#include "PluginWindow.h"
#include "core/WakeCount.h"
#include "core/InternalPlugin.h"
#include "core/InternalPluginFactory.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    constexpr juce::uint32 gold = 0xffffd700;
    constexpr juce::uint32 lightBlue = 0xffadd8e6;

    std::unique_ptr<MidiParam> makeToggle (const juce::String& name, float value, juce::uint32 colour,
                                           StyleSheet::ParamIcon icon)
    {
        auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setLabel (name);
        p->setButtonMode (false);
        p->getValueObject()->setColour (colour, false);
        StyleSheet::setParamIcons (*p->getValueObject(), icon, icon);
        p->getValueObject()->setDefault (value, true);
        p->applyValue (value, false);
        return p;
    }

    // Looks at the characters, not the syntax: "-12.5" passes, "50 %" and "Off" fail.
    // linkParameters uses it to decide whether a plug-in's texts can serve as a numeric range.
    bool isPlainNumber (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789.-");
    }

}

PluginEffect::PluginEffect (EffectsHost* owningChain)
    : AudioNode (""), chain (owningChain)
{
    enabled = makeToggle ("enabled", 1.0f, gold, StyleSheet::ParamIcon::power);
    mix = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    mix->setLabel ("Mix");
    // The real value runs from 0 to 100, so process divides it by 100 to get a gain.
    mix->setFullRange (0.0f, 100.0f);
    mix->setRange (0.0f, 100.0f);
    mix->setUnits ("%");
    mix->setDefault (1.0f, true);
    mix->setRealValue (100.0f);
    live = makeToggle ("Live", 0.0f, lightBlue, StyleSheet::ParamIcon::bolt);

    // The audio thread walks this list while a load may append to it: never reallocate.
    params.ensureStorageAllocated (maxParams);
    // These ten exist before any processor is loaded; linkParameters appends more when a hosted
    // plug-in has more parameters.
    for (int i = 0; i < 10; ++i)
    {
        auto* p = addParam (new MidiParam ("plugEffectParam" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->setLabel ("p" + juce::String (i));
        p->addChangeListener (this);
    }
    enabled->addChangeListener (this);
    live->addChangeListener (this);

    // The shared rate may not be set yet. The fallback of 44100 and the minimum block of 1 let a
    // processor be installed before prepareToPlay has been called.
    preparedRate = sharedData->sampleRate.load() > 0.0 ? sharedData->sampleRate.load() : 44100.0;
    preparedBlock = juce::jmax (1, sharedData->blockSize.load());
    wet.setSize (2, preparedBlock);
    midiCopy.ensureSize (4096);
}

PluginEffect::~PluginEffect()
{
    enabled->removeChangeListener (this);
    live->removeChangeListener (this);
    for (auto* p : params)
        p->removeChangeListener (this);

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        // Taking both locks waits for a running block or link to finish. The processor is moved
        // out here so that its teardown below runs with neither lock held.
        const juce::ScopedLock configuring (configLock);
        const juce::ScopedLock sl (effectLock);
        old = std::move (processor);
        loadedFlag = false;
    }
    if (old != nullptr)
    {
        announceRelease (old.get());
        PluginWindow::closeFor (old.get());
        old->removeListener (this);
        old->suspendProcessing (true);
        old->releaseResources();
    }
    // The effect parameters may share value objects with the processor's; unlink them
    // before the processor's parameters go.
    linkParamsTo (nullptr);
    old.reset();
}

//==============================================================================
void PluginEffect::prepareToPlay (double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    preparedBlock = juce::jmax (1, blockSize);
    AudioNode::prepare (sampleRate, preparedBlock);
    const juce::ScopedLock sl (effectLock);
    wet.setSize (juce::jmax (2, wet.getNumChannels()), preparedBlock, false, false, true);
    midiCopy.ensureSize (4096);
    // A built-in effect is prepared at 44100 Hz or more, a hosted plug-in at the given rate: at
    // 32000 Hz the first gets 44100 and the second 32000. installProcessor applies the same rule.
    if (processor != nullptr)
        processor->prepareToPlay (native ? juce::jmax (44100.0, sampleRate) : sampleRate, preparedBlock);
}

void PluginEffect::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    // The flag is only a quick exit. The pointer is tested again under effectLock, because the
    // processor can be unloaded between the two tests.
    if (! loadedFlag.load (std::memory_order_acquire))
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // processBlock may change the MIDI buffer it is given, so it works on a copy of the events at
    // samples 0 to n - 1 and the caller's buffer stays as it was.
    midiCopy.clear();
    midiCopy.addEvents (midi, 0, n, 0);
    mix->processMidi (midiCopy, {}, -1.0f);
    enabled->processMidi (midiCopy, {}, -1.0f);

    {
        // The list grows and is relinked under the configuration lock; meanwhile its maps
        // sit out this block rather than the audio thread waiting for the link.
        const juce::ScopedTryLock linking (configLock);
        if (linking.isLocked())
            for (auto* p : params)
                p->processMidi (midiCopy, {}, -1.0f);
    }

    // Held to the end of the block, so the processor cannot be swapped out while it runs.
    const juce::ScopedLock sl (effectLock);
    if (processor == nullptr)
        return;

    const int channels = juce::jmax (buffer.getNumChannels(),
                                     processor->getTotalNumInputChannels(),
                                     processor->getTotalNumOutputChannels());
    // The processor may use more channels than the block has, so the largest count wins: a stereo
    // block and a processor with 4 outputs give 4. The last argument keeps the present memory when
    // it is large enough, which avoids an allocation on the audio thread.
    wet.setSize (channels, n, false, false, true);
    AudioNode::updateGains();
    for (int ch = 0; ch < channels; ++ch)
    {
        // Extra channels still hold samples from earlier blocks, so they are silenced before the
        // processor reads them.
        if (ch < buffer.getNumChannels())
            wet.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            wet.clear (ch, 0, n);
    }

    processor->processBlock (wet, midiCopy);

    // The processor has already run at this point, so switching the effect off only moves the
    // blend towards dry. Mix at 25 gives a target of 0.25; a disabled effect, or a built-in one
    // that is loading or busy, gives 0.
    float target = mix->getRealValue() / 100.0f;
    if (enabled->getRealValue() == 0.0f)
        target = 0.0f;
    if (native)
        if (auto* builtIn = dynamic_cast<InternalPlugin*> (processor.get()); builtIn != nullptr && builtIn->isLoadingOrBusy())
            target = 0.0f;

    mixRamp.setTarget (target, mixRampLength);
    const auto [g0, g1] = mixRamp.advance (n);

    // Read once before the loop, because adding to the first channel can reset the flag for the
    // whole buffer.
    const bool wasClear = buffer.hasBeenCleared();
    // The dry gain is 1 minus the wet gain at both ends of the ramp: with g0 = 0.2 and g1 = 0.6
    // the dry part goes from 0.8 to 0.4. Channels after the second pass through unblended.
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        if (wasClear)
            buffer.clear (ch, 0, n);
        else
            buffer.applyGainRamp (ch, 0, n, 1.0f - g0, 1.0f - g1);
        buffer.addFromWithRamp (ch, 0, wet.getReadPointer (ch), n, g0, g1);
    }

    // The base class receives the processor's full output, not the blend written to buffer.
    AudioNode::process (wet);
}

//==============================================================================
bool PluginEffect::loadPlugin()
{
    juce::PluginDescription description;
    {
        auto found = sharedData->knownPlugins.getTypeForIdentifierString (identifier);
        if (found == nullptr)
            return false;
        description = *found;
    }

    if (processor != nullptr)
        PluginWindow::closeFor (processor.get());

    // Instantiated and prepared outside the effect lock: the audio thread keeps running the
    // previous processor meanwhile.
    juce::String error;
    const double rate = preparedRate;
    const int block = preparedBlock;
    auto instance = sharedData->formatManager.createPluginInstance (description, rate, block, error);
    if (error.isNotEmpty() || instance == nullptr)
    {
        // The alert appears only for a call on the message thread; other threads just get false.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                    "Sorry, Plugin cannot load.\n\n" + error);
        return false;
    }

    // The buses must be settled before installProcessor prepares the instance. Stereo is
    // requested, without an input bus for an instrument, and if the plug-in refuses, its own
    // layout is set again.
    auto layout = instance->getBusesLayout();
    juce::AudioProcessor::BusesLayout wanted;
    wanted.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! description.isInstrument)
        wanted.inputBuses.add (juce::AudioChannelSet::stereo());
    if (! instance->setBusesLayout (wanted))
        instance->setBusesLayout (layout);

    installProcessor (std::move (instance), false);
    return true;
}

void PluginEffect::setProcessor (InternalPlugin* effect)
{
    if (effect == nullptr)
        return;
    installProcessor (std::unique_ptr<juce::AudioPluginInstance> (effect), true);
}

void PluginEffect::installProcessor (std::unique_ptr<juce::AudioPluginInstance> instance, bool isNativeEffect)
{
    if (instance == nullptr)
        return;

    // Everything up to swapIn happens while the audio thread cannot reach the instance, so it is
    // ready to run when it first appears there. linkParameters must come after the swap because it
    // works on the installed processor.
    instance->setPlayHead (&sharedData->playHead);
    const double rate = isNativeEffect ? juce::jmax (44100.0, preparedRate) : preparedRate;
    instance->prepareToPlay (rate, preparedBlock);
    instance->addListener (this);

    swapIn (std::move (instance), isNativeEffect);
    // releasePlugin disables this control, so an install enables it again.
    enabled->setEnabled (true);
    linkParameters();
    if (isNativeEffect)
        processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void PluginEffect::swapIn (std::unique_ptr<juce::AudioPluginInstance> instance, bool isNativeEffect)
{
    // Read before the swap, since the instance is moved away below.
    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    auto newIdentifier = d.createIdentifierString();

    if (processor != nullptr)
        PluginWindow::closeFor (processor.get());

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        // Not across the disposal, which may wait for the message manager.
        const juce::ScopedLock configuring (configLock);
        // The effect parameters leave the old processor's value objects before it goes.
        linkParamsTo (nullptr);
        const juce::ScopedLock sl (effectLock);
        old = std::move (processor);
        processor = std::move (instance);
        native = isNativeEffect;
        // Pairs with the acquire load in process: a block that sees the flag set also sees the
        // writes made before it.
        loadedFlag.store (true, std::memory_order_release);
        wake_count::bump();
        // The blend restarts from fully wet for the new processor; process then ramps it to the
        // target in force, such as 0.5 with Mix at 50.
        mixRamp.target = 1.0f;
        mixRamp.settle();
    }
    identifier = newIdentifier;
    disposeOf (std::move (old));
}

void PluginEffect::disposeOf (std::unique_ptr<juce::AudioPluginInstance> old)
{
    if (old == nullptr)
        return;
    announceRelease (old.get());
    // Removed before the teardown calls, so that notices the old processor sends while closing
    // down no longer reach this object.
    old->removeListener (this);
    old->suspendProcessing (true);
    old->releaseResources();
    old.reset();
}

void PluginEffect::releasePlugin()
{
    // On a worker thread the wait for the message manager ends when the thread is asked to exit;
    // nothing is unloaded in that case.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    // disposeOf announces the same processor again below, so a hook must accept two calls for one
    // release.
    announceRelease (processor.get());
    enabled->applyValue (0.0f, false);
    enabled->setEnabled (false);

    std::unique_ptr<juce::AudioPluginInstance> old;
    if (processor != nullptr)
    {
        const juce::ScopedLock configuring (configLock);
        processor->suspendProcessing (true);
        PluginWindow::closeFor (processor.get());
        linkParamsTo (nullptr);
        const juce::ScopedLock sl (effectLock);
        old = std::move (processor);
        native = false;
        loadedFlag = false;
    }
    disposeOf (std::move (old));
    identifier = {};
    sendChangeMessage();
}

void PluginEffect::announceRelease (juce::AudioProcessor* p)
{
    // Read once, so that the null test and the call use the same hook even if setReleaseHook
    // changes it meanwhile.
    auto hook = releaseHook.load();
    // Without a message manager no view can hold the processor (and none is made for a hook).
    if (hook == nullptr || p == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        hook (p);
        return;
    }
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (mml.lockWasGained())
        hook (p);
}

bool PluginEffect::lockForConfiguration (std::unique_ptr<juce::ScopedLock>& holder)
{
    // Polling instead of blocking lets a worker thread notice an exit request within about 10 ms.
    while (! configLock.tryEnter())
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;
        juce::Thread::sleep (10);
    }
    configLock.exit();
    // The lock stays held for as long as the caller keeps holder alive.
    holder = std::make_unique<juce::ScopedLock> (configLock);
    return true;
}

bool PluginEffect::waitForConfiguration()
{
    if (processor == nullptr || juce::Thread::currentThreadShouldExit())
        return false;
    std::unique_ptr<juce::ScopedLock> holder;
    return lockForConfiguration (holder);
}

void PluginEffect::linkParameters()
{
    // The configuration lock keeps a replacement out meanwhile, and the audio thread's walk
    // of the parameter list away while the list grows; the processor keeps running.
    if (processor == nullptr || juce::Thread::currentThreadShouldExit())
        return;
    std::unique_ptr<juce::ScopedLock> holder;
    if (! lockForConfiguration (holder))
        return;

    // A built-in effect offers parameter objects that can be linked directly. A hosted plug-in
    // offers only normalised values and texts, so those are copied in the other branch.
    if (auto* builtIn = getBuiltIn())
    {
        enabled->linkTo (builtIn->getEnabledParam(), true);
        live->linkTo (builtIn->getLiveParam(), true);
        mix->linkTo (builtIn->getMixParam(), true);
        linkParamsTo (builtIn);
        for (auto* p : params)
            p->addChangeListener (this); // adding twice is harmless: listeners are a set
        builtIn->sendChangeMessage();
    }
    else
    {
        const auto& hosted = processor->getParameters();
        // Going beyond maxParams would outgrow the storage reserved in the constructor. Of a
        // plug-in's 600 parameters, the first 512 are mirrored.
        for (int i = 0; i < juce::jmin (hosted.size(), maxParams); ++i)
        {
            if (i >= params.size())
            {
                auto* added = addParam (new MidiParam ("plugEffectParam" + juce::String (i + 1), juce::NormalisableRange<float> (0.0f, 1.0f)));
                added->addChangeListener (this);
            }
            auto* p = params.getUnchecked (i);
            auto* hp = hosted.getUnchecked (i);
            // The texts at both ends reveal the displayed range: "0" and "100" give 0 to 100.
            // "Off" and "On", or a falling pair such as "10" and "1", take the plain 0 to 1
            // branch.
            const auto t0 = hp->getText (0.0f, 10).substring (0, 10).trim();
            const auto t1 = hp->getText (1.0f, 10).substring (0, 10).trim();
            p->setLabel (hp->getName (10));
            if (isPlainNumber (t0) && isPlainNumber (t1) && t1.getFloatValue() > t0.getFloatValue())
            {
                p->setFullRange (t0.getFloatValue(), t1.getFloatValue());
                p->setRange (t0.getFloatValue(), t1.getFloatValue());
                p->setDefault (hp->getDefaultValue(), true);
                p->setUnits (hp->getLabel());
                p->applyValue (hp->getValue(), false);
            }
            else
            {
                p->setFullRange (0.0f, 1.0f);
                p->setRange (0.0f, 1.0f);
                p->setUnits ({});
                p->applyValue (hp->getValue(), false);
            }
        }
    }
    // This object listens to the processor, so the call comes back through audioProcessorChanged
    // and sends a change message.
    processor->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

//==============================================================================
void PluginEffect::applyPendingState()
{
    // Only a test: if the parameters are being linked or the processor replaced, the call returns
    // at once and the state stays pending.
    if (! configLock.tryEnter())
        return;
    configLock.exit();

    linkParameters();
    if (auto* builtIn = getBuiltIn())
    {
        // A saved state takes precedence over the default preset, which is loaded only when the
        // tree has no properties and the effect asks for it.
        if (pendingState.getNumProperties() > 0)
            loadState (pendingState);
        else if (builtIn->autoLoadDefault)
            builtIn->loadPreset (builtIn->defaultPresetName, false);
    }
    else if (processor != nullptr)
    {
        loadState (pendingState);
    }
    sendChangeMessage();
}

void PluginEffect::loadState (juce::ValueTree node)
{
    // Without a processor nothing is read, not even the switches.
    if (! waitForConfiguration())
        return;

    enabled->loadState (node);
    mix->loadState (node);
    live->loadState (node);
    // Called directly so that the button mode and colour of enabled match the loaded value without
    // waiting for a change message.
    setLive (live->getRealValue() != 0.0f);

    const auto text = node.getProperty ("state").toString();
    if (text.isNotEmpty())
    {
        juce::MemoryBlock block;
        // Reads the text written by saveState; the spaces between byte pairs are skipped.
        block.loadFromHexString (text);
        if (block.getSize() > 0)
            processor->setStateInformation (block.getData(), (int) block.getSize());
    }
}

void PluginEffect::saveState (juce::ValueTree node)
{
    enabled->saveState (node);
    mix->saveState (node);
    live->saveState (node);
    if (processor == nullptr)
    {
        node.setProperty ("pluginName", juce::String(), nullptr);
        return;
    }
    if (identifier.isEmpty())
        return;

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    juce::String hex;
    auto* bytes = static_cast<const juce::uint8*> (block.getData());
    for (size_t i = 0; i < block.getSize(); ++i)
    {
        if (i > 0)
            hex << ' ';
        // Two digits per byte keep the pairs aligned when read back: bytes 10 and 255 become "0a
        // ff".
        hex << juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2);
    }
    node.setProperty ("pluginName", identifier, nullptr);
    node.setProperty ("state", hex, nullptr);
}

void PluginEffect::saveMidiMap (juce::ValueTree parent)
{
    auto node = parent.getOrCreateChildWithName ("plugEffectNode", nullptr);
    for (auto* p : params)
        p->saveMidiMap (node);
    enabled->saveMidiMap (node);
    mix->saveMidiMap (node);
    live->saveMidiMap (node);
}

void PluginEffect::loadMidiMap (juce::ValueTree parent)
{
    // A parent without this child gets an empty one, so the parameters then load from a node with
    // no entries.
    auto node = parent.getOrCreateChildWithName ("plugEffectNode", nullptr);
    for (auto* p : params)
        p->loadMidiMap (node);
    enabled->loadMidiMap (node);
    mix->loadMidiMap (node);
    live->loadMidiMap (node);
}

void PluginEffect::setLive (bool isLive)
{
    const float value = isLive ? 1.0f : 0.0f;
    // changeListenerCallback calls setLive for this parameter, so writing only a differing value
    // keeps the two from setting each other off repeatedly.
    if (live->getRealValue() != value)
        live->applyValue (value, false);
    enabled->setButtonMode (isLive);
    enabled->getValueObject()->setColour (isLive ? lightBlue : gold, false);
    // Also reaches changeListenerCallback, which passes the on or off state to the effect
    // parameters again.
    enabled->sendChangeMessage();
}

//==============================================================================
int PluginEffect::getSlotIndex() const
{
    if (chain == nullptr)
        return -1;
    // Searching the chain means there is no stored index to keep up to date; -1 stands for no
    // chain or no slot holding this effect.
    for (int i = 0; i < chain->getNumSlots(); ++i)
        if (auto slot = chain->getSlot (i); slot != nullptr && slot->getEffect() == this)
            return i;
    return -1;
}

juce::PluginDescription PluginEffect::getLoadedDescription() const
{
    juce::PluginDescription d;
    if (processor != nullptr)
        processor->fillInPluginDescription (d);
    return d;
}

InternalPlugin* PluginEffect::getBuiltIn() const noexcept
{
    return native ? dynamic_cast<InternalPlugin*> (processor.get()) : nullptr;
}

bool PluginEffect::isBuiltInBusy()
{
    // tryEnter never waits for a running audio block. If the lock is taken the answer is false, so
    // false does not prove that the effect is idle.
    if (! native || ! effectLock.tryEnter())
        return false;
    bool busy = false;
    if (auto* builtIn = dynamic_cast<InternalPlugin*> (processor.get()))
        busy = builtIn->isLoadingOrBusy();
    effectLock.exit();
    return busy;
}

ParameterValueObject* PluginEffect::getParamValueObject (int index)
{
    if (processor == nullptr || ! juce::isPositiveAndBelow (index, params.size()))
        return nullptr;
    return params.getUnchecked (index)->getValueObject();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == live.get())
    {
        setLive (live->getRealValue() != 0.0f);
        return;
    }
    if (source == enabled.get())
    {
        const bool on = enabled->getRealValue() != 0.0f;
        for (auto* p : params)
            p->setEnabled (on);
        return;
    }
    // Built-in effects were linked in linkParameters, so values are copied across only for a
    // hosted plug-in.
    if (processor == nullptr || native)
        return;
    // A source outside the list gives -1, which the range test below rejects.
    const int index = params.indexOf (dynamic_cast<MidiParam*> (source));
    const auto& hosted = processor->getParameters();
    if (juce::isPositiveAndBelow (index, hosted.size()))
    {
        const float v = params.getUnchecked (index)->getValue();
        // Equal values are skipped here and in audioProcessorParameterChanged, so a change from
        // one side is not sent back to it.
        if (hosted.getUnchecked (index)->getValue() != v)
            hosted.getUnchecked (index)->setValue (v);
    }
}

void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (native)
        return;
    // linkParameters pairs the two lists in order, so the plug-in's index is also the position
    // here; a parameter without a mirror is ignored.
    if (auto* p = getParam (index); p != nullptr && p->getValue() != newValue)
        p->applyValue (newValue, true);
}
