/*
 * Runs audio through up to twelve effect slots in series and blends the result with the input
 * through a ramped mix. Slots are appended and then stay until the chain is destroyed, so an index
 * below the slot count remains valid. The audio side calls processMidiMappings and then
 * processBlock, fetching one slot at a time under a short lock, while quick checks read a
 * lock-free list of published effects. State and MIDI mappings are saved per slot index, and
 * loading first adds the slots it needs. Change messages travel from slot to chain to the
 * referencers that views hold, and the control list is built in a fixed order that the layout keys
 * rely on.
 */
#include "EffectsHost.h"
#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/InternalPlugin.h"
#include "ui/widgets/ControlsContainer.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/pads/EffectRowFactory.h"

// Shared by every chain in the process and only counts up, so the first is "Effect Host 1" and a
// number is not reused after its chain is deleted.
std::atomic<int> EffectsHost::chainCounter { 1 };

namespace
{
    const juce::String chainFullText = "An effects chain holds at most twelve effects.";
}

EffectsHost::EffectsHost()
{
    name = "Effect Host " + juce::String (chainCounter.fetch_add (1));
    showNotice = [] (const juce::String& text) { showDisplayMessage (text); };

    // The real value is a percentage from 0 to 100; processBlock and advanceWithoutAudio divide it
    // by 100 to get the wet gain.
    fxMix = std::make_unique<MidiParam> ("FX Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
    fxMix->setLabel ("Master FX Mix");
    fxMix->setFullRange (0.0f, 100.0f);
    fxMix->setRange (0.0f, 100.0f);
    fxMix->setUnits ("%");
    fxMix->setDefault (1.0f, true);
    fxMix->setRealValue (100.0f);

    fxEnable = std::make_unique<MidiParam> ("FX Enable", buttonRange);
    fxEnable->setLabel ("FX Enable");
    fxEnable->getValueObject()->integerValues = true;
    fxEnable->getValueObject()->setDefault (1.0f, true);
    fxEnable->applyValue (1.0f, false);

    slotMidi.ensureSize (4096);
    // A chain normally starts with one empty slot, but a worker thread told to exit while waiting
    // for the message-manager lock leaves it with none. Callers must cope with a slot count of
    // zero.
    addEffectSlot();
}

EffectsHost::~EffectsHost()
{
    // The owning processor takes the chain out of its instance's focus before deleting it.
    masterReference.clear();
    // Views built on the chain drop what they show of it while its owner still exists.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendSynchronousChangeMessage();
    // The slots are moved here under the lock and released after it, so that no slot's destructor
    // runs while the chain lock is held.
    juce::ReferenceCountedArray<PluginReferencer, juce::CriticalSection> released;
    {
        const juce::ScopedLock sl (slots.getLock());
        // Zeroed before the slots go, so a later walk over the published effects finds nothing
        // instead of pointers to released objects.
        numPublished = 0;
        // A slot is reference counted and may outlive the chain through a Ptr held elsewhere; it
        // must not keep the chain as a listener.
        for (auto* slot : slots)
            slot->removeChangeListener (this);
        released.swapWith (slots);
    }
    released.clear();
}

bool EffectsHost::addEffectSlot()
{
    // Held until the method returns, so the capacity check, the append and the publishing form one
    // step for all threads that add slots.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return false;

    if (getNumSlots() >= maxSlots)
    {
        // Calling an empty std::function throws, and showNotice is public and may have been set to
        // nothing.
        if (showNotice)
            showNotice (chainFullText);
        return false;
    }

    const int index = getNumSlots();
    // The array index is zero-based, but the number given to the slot starts at 1: the slot at
    // index 0 gets 1.
    PluginReferencer::Ptr slot = new PluginReferencer (this, index + 1);
    slot->setName (getHostName());
    slots.add (slot);
    // Only the message thread appends (under the message-manager lock), so index is the new slot's.
    publishedEffects[(size_t) index].store (slot->getEffect(), std::memory_order_release);
    // The count is released after the pointer it covers. A reader in anyPublishedEffect that sees
    // the count go from 2 to 3 is therefore sure to see the pointer at index 2 as well; the other
    // order could show it a null entry.
    numPublished.store (index + 1, std::memory_order_release);
    slot->addChangeListener (this);
    sendChangeMessage();
    return true;
}

PluginReferencer::Ptr EffectsHost::getOrAddSlot (int index)
{
    if (! juce::isPositiveAndBelow (index, maxSlots))
        return nullptr;
    // Fills every gap up to index: with one slot present, index 4 appends four. Slots added before
    // a failure stay in the chain.
    while (index >= getNumSlots())
        if (! addEffectSlot())
            return nullptr;
    return getSlot (index);
}

PluginReferencer::Ptr EffectsHost::getSlot (int index) const { return fetchSlot (index); }

// Copies the pointer under the lock and returns it counted, so the slot stays alive for the caller
// after the lock is released. An index past the end gives null, which the audio loops use as their
// end mark.
PluginReferencer::Ptr EffectsHost::fetchSlot (int index) const
{
    const juce::ScopedLock sl (slots.getLock());
    return juce::isPositiveAndBelow (index, slots.size()) ? PluginReferencer::Ptr (slots.getUnchecked (index)) : nullptr;
}

int EffectsHost::getNumSlots() const
{
    const juce::ScopedLock sl (slots.getLock());
    return slots.size();
}

juce::AudioProcessor* EffectsHost::getSlotProcessor (int index) const
{
    auto slot = getSlot (index);
    return slot != nullptr ? slot->getProcessor() : nullptr;
}

bool EffectsHost::addPlugin (juce::PluginDescription* description)
{
    // Ownership is taken before the first return, so the description is deleted on every path,
    // including a refusal.
    std::unique_ptr<juce::PluginDescription> owned (description);
    if (owned == nullptr)
        return false;

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i); slot != nullptr && ! slot->getEffect()->hasProcessor())
        {
            slot->setDescription (*owned, false);
            return true;
        }

    if (! addEffectSlot())
        return false;
    getSlot (getNumSlots() - 1)->setDescription (*owned, false);
    return true;
}

//==============================================================================
void EffectsHost::setHostName (const juce::String& newName)
{
    name = newName;
    const juce::ScopedLock sl (slots.getLock());
    // Slots added later get the current name in addEffectSlot, so old and new slots carry the same
    // one.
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
    // The copy to return is made before the lock is released, so a concurrent setDisplayName
    // cannot change the string while it is read.
    const juce::ScopedLock sl (displayNameLock);
    return displayName;
}

//==============================================================================
void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->getEffect()->prepareToPlay (sampleRate, blockSize);

    // Reserves room for the dry copy in advance. processBlock resizes with the same
    // avoid-reallocation flag, so blocks of up to two channels and blockSize samples allocate
    // nothing on the audio thread.
    dry.setSize (2, juce::jmax (1, blockSize), false, false, true);
    slotMidi.ensureSize (4096);
    // 50 ms in samples, the time given to a mix or switch change: 2400 at 48 kHz.
    rampLength = (int) std::floor (sampleRate * 0.05);
    mixRamp.settle();
}

void EffectsHost::setPlayHead (juce::AudioPlayHead* playHead)
{
    // Reaches just the processors loaded at this moment; empty slots are skipped.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            if (auto* p = slot->getProcessor())
                p->setPlayHead (playHead);
}

bool EffectsHost::anySlotLoaded() const noexcept
{
    return anyPublishedEffect ([] (const PluginEffect& e) { return e.hasProcessor(); });
}

bool EffectsHost::anyBuiltInLoaded() const noexcept
{
    return anyPublishedEffect ([] (const PluginEffect& e) { return e.isNative(); });
}

void EffectsHost::processMidiMappings (juce::MidiBuffer& midi)
{
    // Without MIDI a handler only retries a learning it could not hand on; none waits.
    if (midi.isEmpty() && ! MidiLearner::anyLearningAwaitsRetry())
        return;
    for (auto* p : params)
        p->processMidi (midi, {}, -1.0f);
    // Runs until fetchSlot returns null instead of reading a count first, so the lock is taken
    // once per slot and a slot appended meanwhile is simply included.
    for (int i = 0;; ++i)
    {
        auto slot = fetchSlot (i);
        if (slot == nullptr)
            break;
        for (auto* p : slot->getParams())
            p->processMidi (midi, {}, -1.0f);
    }
}

void EffectsHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const bool on = fxEnable->getRealValue() != 0.0f;
    // Switching off does not stop the chain at once: the slots keep running while the ramp falls,
    // and only when it has reached zero is the buffer left as it came.
    if (! on && mixRamp.current == 0.0f)
        return;
    if (n <= 0)
        return;

    // The blend depends only on the chain's own switch and mix, which no slot changes, so it
    // is known before the slots run: at full wet the dry copy is not needed.
    const float target = on ? fxMix->getRealValue() / 100.0f : 0.0f;
    // A mix of 25 % gives a target of 0.25; switched off, the target is 0 whatever the mix.
    mixRamp.setTarget (target, rampLength);
    const auto [g0, g1] = mixRamp.advance (n);
    // An exact comparison works because 100 / 100 is exactly 1. A block that starts or ends below
    // full wet needs the dry signal.
    const bool blend = ! (g0 == 1.0f && g1 == 1.0f);

    const int channels = buffer.getNumChannels();
    if (blend)
    {
        // Must be copied before the slots run, since they overwrite buffer in place.
        dry.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            dry.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    // With nothing loaded the wet signal equals the dry one, and the blend below gives back the
    // input, while the ramp has still moved on.
    if (anySlotLoaded())
    {
        for (int i = 0;; ++i)
        {
            auto slot = fetchSlot (i);
            if (slot == nullptr)
                break;
            // The slots' MIDI mappings ran in processMidiMappings, which the owner calls first.
            PluginEffect::Ptr effect (slot->getEffect());
            if (effect != nullptr && effect->hasProcessor())
                effect->process (buffer, midi);
        }
    }

    if (! blend)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        // A buffer flagged as cleared holds only zeros, so scaling it would change nothing.
        if (! buffer.hasBeenCleared())
            buffer.applyGainRamp (ch, 0, n, g0, g1);
        // Wet and dry gains add up to 1 along the whole block: with g0 = 0.5 and g1 = 0.75, the
        // dry part runs from 0.5 down to 0.25.
        buffer.addFromWithRamp (ch, 0, dry.getReadPointer (ch), n, 1.0f - g0, 1.0f - g1);
    }
}

// Repeats processBlock's early exits and target calculation without touching audio. The two must
// change together, or the mix would jump when the owner switches between them.
void EffectsHost::advanceWithoutAudio (int numSamples) noexcept
{
    const bool on = fxEnable->getRealValue() != 0.0f;
    if ((! on && mixRamp.current == 0.0f) || numSamples <= 0)
        return;
    mixRamp.setTarget (on ? fxMix->getRealValue() / 100.0f : 0.0f, rampLength);
    mixRamp.advance (numSamples);
}

bool EffectsHost::isAnyEffectBusy()
{
    // Only a built-in effect can be busy, and a slot's effect object never changes: the walk
    // needs no chain lock, and an effect lock is only tried where a built-in one is loaded.
    return anyPublishedEffect ([] (PluginEffect& e) { return e.isNative() && e.isBuiltInBusy(); });
}

//==============================================================================
MidiParam* EffectsHost::getParam (int id)
{
    if (id < firstParamId)
        return nullptr;
    // Id 2053 is 53 past the first: 53 / 50 gives slot 1 and 53 % 50 gives parameter 3. Ids below
    // 2000 are turned away above because 1990, for example, would also divide to slot 0.
    const int slotIndex = (id - firstParamId) / paramsPerSlot;
    const int paramIndex = (id - firstParamId) % paramsPerSlot;
    auto slot = getSlot (slotIndex);
    if (slot == nullptr)
        return nullptr;
    auto& effectParams = slot->getEffect()->getParams();
    return juce::isPositiveAndBelow (paramIndex, effectParams.size()) ? effectParams.getUnchecked (paramIndex) : nullptr;
}

juce::String EffectsHost::getParamName (int id)
{
    auto slot = id >= firstParamId ? getSlot ((id - firstParamId) / paramsPerSlot) : nullptr;
    // getParam does not look for a processor, so an empty slot is caught here and gets the
    // placeholder text.
    if (slot == nullptr || slot->getProcessor() == nullptr)
        return "hmmm";
    auto* p = getParam (id);
    return p != nullptr ? p->getName (10) : juce::String ("hmmm");
}

//==============================================================================
void EffectsHost::saveState (juce::ValueTree parent)
{
    // Replaced where it stood, so a state saved again after a load keeps its order.
    auto old = parent.getChildWithName ("effectsChain");
    // Read before the old child is removed. Without an old child it is -1, which makes addChild
    // append at the end.
    const int index = parent.indexOf (old);
    if (old.isValid())
        parent.removeChild (old, nullptr);

    juce::ValueTree chainTree ("effectsChain");
    const int count = getNumSlots();
    chainTree.setProperty ("numOfEffects", count, nullptr);
    for (int i = 0; i < count; ++i)
    {
        // Empty slots get a node too, so that "effect" plus the number always matches the slot's
        // index.
        juce::ValueTree node ("effect" + juce::String (i));
        if (auto slot = getSlot (i); slot != nullptr && slot->getEffect()->hasProcessor())
            slot->saveState (node);
        chainTree.appendChild (node, nullptr);
    }
    parent.addChild (chainTree, index, nullptr);
}

void EffectsHost::loadState (juce::ValueTree parent)
{
    auto chainTree = parent.getOrCreateChildWithName ("effectsChain", nullptr);
    // Keeps a stored count within the chain's limits: 0 or a missing value becomes 1, and 40
    // becomes 12.
    const int count = juce::jlimit (1, maxSlots, (int) chainTree.getProperty ("numOfEffects", 1));

    while (getNumSlots() < count && ! juce::Thread::currentThreadShouldExit())
        if (! addEffectSlot())
            break;

    // Slots are never removed from a living chain, so those beyond the saved count are emptied
    // instead.
    for (int i = count; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->clearPlugin();

    // Adding may have stopped early, so the smaller number rules: with 5 saved and 3 present,
    // slots 2, 1 and 0 are loaded, in that order.
    for (int i = juce::jmin (count, getNumSlots()); --i >= 0;)
    {
        if (juce::Thread::currentThreadShouldExit())
            break;
        // A missing node is created in the caller's tree, since ValueTree copies share their data.
        auto node = chainTree.getOrCreateChildWithName ("effect" + juce::String (i), nullptr);
        if (auto slot = getSlot (i))
            slot->loadState (node);
    }
}

void EffectsHost::saveMidiMappings (juce::ValueTree tree)
{
    tree.setProperty ("numOfEffects", getNumSlots(), nullptr);
    // A host saves from its own thread, maybe while the message thread is busy: nothing here
    // waits for it. The slots' parameter lists never reallocate and a replaced value object
    // outlives its grace period, so they are read here as the audio thread reads them.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->saveMidiMap (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));
    // The chain's own two mappings go straight on tree, next to the count, while each slot has a
    // child of its own.
    fxMix->saveMidiMap (tree);
    fxEnable->saveMidiMap (tree);
}

void EffectsHost::loadMidiMappings (juce::ValueTree tree)
{
    const int count = juce::jlimit (1, maxSlots, (int) tree.getProperty ("numOfEffects", 1));
    // Adds the missing slots itself, so the mappings have somewhere to go even if loadState has
    // not run yet.
    while (getNumSlots() < count && ! juce::Thread::currentThreadShouldExit())
        if (! addEffectSlot())
            break;
    // Unlike loadState, this covers slots beyond the saved count too; they receive a newly
    // created, empty child.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto slot = getSlot (i))
            slot->loadMidiMap (tree.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr));
    fxMix->loadMidiMap (tree);
    fxEnable->loadMidiMap (tree);
}

//==============================================================================
EffectsReferencer::EffectsReferencer() = default;

EffectsReferencer::EffectsReferencer (EffectsHost* c)
    : chain (c)
{
    if (c != nullptr)
        c->addChangeListener (this);
}

EffectsReferencer::~EffectsReferencer()
{
    masterReference.clear();
    // The weak reference reads null once the chain is gone, and then there is no listener left to
    // remove.
    if (auto* c = chain.get())
        c->removeChangeListener (this);
}

void EffectsReferencer::setEffectsHost (EffectsHost* c)
{
    // Once the followed chain has been deleted, passing null counts as the same chain, and no
    // change message is sent.
    if (fixed || chain.get() == c)
        return;
    // Without this the old chain would go on triggering change messages here, and would keep a
    // pointer to this object after its destruction.
    if (auto* old = chain.get())
        old->removeChangeListener (this);
    chain = c;
    if (c != nullptr)
        c->addChangeListener (this);
    sendChangeMessage();
}

std::vector<std::unique_ptr<juce::Component>> EffectsHost::buildControlComponents()
{
    std::vector<std::unique_ptr<juce::Component>> list;
    // This order is a contract: createDetachedControl picks by the same positions, and the layout
    // is stored by index in this list.
    list.push_back (std::make_unique<EffectsMixUI>());
    list.push_back (std::make_unique<ControlsContainer> (this));
    effect_rows::appendFor (*this, list);
    return list;
}

std::unique_ptr<juce::Component> EffectsHost::createDetachedControl (int position)
{
    if (position == 0)
        return std::make_unique<EffectsMixUI>();
    if (position == 1)
        return std::make_unique<ControlsContainer> (this);
    // The first two positions are taken, so position 3 means slot 1. Past the last slot getSlot
    // gives null, and the row factory receives a null slot.
    return effect_rows::make (getSlot (position - 2).get());
}

std::vector<std::unique_ptr<juce::Component>> EffectsHost::createControlComponents()
{
    // A virtual call, so a derived chain's own control list gets its stored widths as well.
    auto list = buildControlComponents();
    // Borrowed pointers for the call below; list keeps ownership, and returning it does not move
    // the components themselves.
    juce::Array<juce::Component*> controls;
    for (auto& c : list)
        controls.add (c.get());
    applyControlWidths (controls);
    return list;
}

void EffectsHost::storeControlLayout (const juce::Array<juce::Component*>& controls)
{
    for (int i = 0; i < controls.size(); ++i)
    {
        auto* c = controls.getUnchecked (i);
        // A null entry is skipped but still uses up its index, so the keys of the controls after
        // it do not shift.
        if (c == nullptr)
            continue;
        uiState.setProperty ("width" + juce::String (i), c->getWidth(), nullptr);
        if (auto* panel = dynamic_cast<ControlsContainer*> (c))
            uiState.setProperty ("controlName" + juce::String (i), panel->getShownControlName(), nullptr);
    }
}

void EffectsHost::applyControlWidths (const juce::Array<juce::Component*>& controls)
{
    for (int i = 0; i < controls.size(); ++i)
    {
        auto* c = controls.getUnchecked (i);
        if (c == nullptr)
            continue;
        // A width that was never stored leaves the control at the size it was built with; the
        // height is kept in either case.
        if (const auto* width = uiState.getPropertyPointer ("width" + juce::String (i)))
            c->setSize ((int) *width, c->getHeight());
        // A name that was never stored reads as an empty string, so the panel is then asked for
        // the list.
        if (auto* panel = dynamic_cast<ControlsContainer*> (c))
            panel->showControl (uiState.getProperty ("controlName" + juce::String (i)).toString());
    }
}
