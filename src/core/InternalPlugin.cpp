#include "InternalPlugin.h"
#include "Constants.h"
#include "FileUtils.h"
#include "ThreadUtils.h"
#include "engine/EffectsHost.h"
#include "engine/PluginWindow.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

std::atomic<EffectsHost*> InternalPlugin::focusedChainGlobal { nullptr };

namespace
{
    std::atomic<bool> userRefreshed { false };

    /** The second colour rule of the value object: alpha x 0.33, at most 255. */
    juce::uint32 dimmedColour (juce::uint32 argb)
    {
        auto c = juce::Colour (argb);
        return c.withAlpha (juce::jmin (1.0f, c.getFloatAlpha() * 0.33f)).getARGB();
    }

    MidiParam* makeToggle (const juce::String& name, const juce::String& label, float value, juce::uint32 colour)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setLabel (label);
        p->buttonMode = 1;
        auto* vo = p->getValueObject();
        vo->integerValues = true;
        vo->colour = dimmedColour (colour);
        vo->setDefault (value, true);
        p->applyValue (value, false);
        return p;
    }
}

InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
{
    // Steps 2-3: strips, recording parameters, crossfade, buffers and flags are members.
    recordingLength = new MidiParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    recordingSwitch = new MidiParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    loadCrossfade.current = 0.0f;
    loadCrossfade.target = 0.0f;

    // Steps 6-7.
    enabledParam = makeToggle ("intPlugEnabled", "Enabled", 1.0f, 0xFFFFD700);
    enabledParam->persistence = 1;
    mixParam = new MidiParam ("Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    mixParam->setLabel ("Mix");
    mixParam->getValueObject()->units = "%";
    mixParam->getValueObject()->setDefault (1.0f, true);
    mixParam->applyValue (1.0f, false);
    liveParam = makeToggle ("live", "Live", 0.0f, 0xFFADD8E6);
    ensureStyleSheet();

    // Step 8.
    inNode.setLabel ("Plugin");
    outNode.setLabel ("Plugin");

    // Step 9: recording length in bars, 1/4 .. 4 with 1 at the middle; a toggle switch.
    {
        auto* vo = recordingLength->getValueObject();
        juce::NormalisableRange<float> bars (0.25f, 4.0f);
        bars.skew = skewForCentre (1.0f, 0.25f, 4.0f);
        vo->setModeRange (1, bars, false);
        vo->units = "meas";
        vo->beatQIndex = 3;
        recordingLength->choiceNames = { "1/4", "1/2", "1", "2", "4" };
        recordingLength->displayStyle = "1/";
        recordingLength->getValueObject()->setValue (1.0f, false);
    }
    recordingSwitch->getValueObject()->integerValues = true;
    recordingSwitch->getValueObject()->colour = dimmedColour (0xFFFFD700);

    // Step 10.
    loadSave = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);

    // Step 11.
    webClient.addChangeListener (this);
    sessionLoadBroadcaster.addChangeListener (this);
    sessionSaveBroadcaster.addChangeListener (this);

    // Step 12: the modulator list is never empty.
    modulators.add (AutoMod::create (0));

    // Step 13.
    processUserData() = sharedData->userData;
}

InternalPlugin::~InternalPlugin()
{
    if (isTopLevel())
        PluginWindow::deleteAllOwnedBy (this);

    presetSearcher->stop();
    stopLoadSave();
    masterReference.clear();
    metaTree.removeListener (this);
    stateTree.removeListener (this);
    stopThreadCooperatively (webClient, 10000);
    webClient.removeChangeListener (this);

    if (isTopLevel())
    {
        SettingsWindow::removeAllOwnedBy (this);
        saveSettings();
    }

    auto* chain = effectsHost.get();
    sharedData->focusedChain.compare_exchange_strong (chain, nullptr);
    effectsHost.reset();
    loadSave.reset();
    presetSearcher.reset();

    for (auto* p : { enabledParam, mixParam, liveParam, recordingLength, recordingSwitch })
        if (! p->isOwnedByHost() && ! params.contains (p))
            delete p;
}

// ---- JUCE overrides ------------------------------------------------------------------

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    auto* editor = new AP_Editor (createUI(), this);
    editor->resized();
    return editor;
}

void InternalPlugin::prepareToPlay (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (getCallbackLock());

    // Rates below 44.1 kHz are raised to it.
    auto rate = juce::jmax (44100.0, sampleRate);
    setRateAndBufferSizeDetails (rate, blockSize);
    pluginSampleRate = (float) rate;

    if (workCapacity != 4 * blockSize)
    {
        workCapacity = 4 * blockSize;
        workBuffer.setSize (2, workCapacity);
    }

    auto effectiveRate = rate * oversampling;
    auto effectiveBlock = blockSize * oversampling;

    loadCrossfade.steps = (int) (effectiveRate / 100.0);
    loadCrossfade.current = -100.0f;
    loadCrossfade.target = -100.0f;
    loadCrossfade.rampTarget = -100.0f;
    loadCrossfade.countdown = 0;

    dryCapacity = 2 * effectiveBlock;
    dryBuffer.setSize (2, dryCapacity);
    dryBuffer.clear();
    localMidi.ensureSize (2048);

    if (isTopLevel())
    {
        if (juce::PluginHostType().isBitwigStudio())
            MidiParam::hostGesturesDirect = false;
        getSharedData().sampleRate = effectiveRate;
        getSharedData().blockSize = effectiveBlock;
        getEffectsHost();
    }

    if (effectsHost != nullptr)
        effectsHost->prepareToPlay (effectiveRate, effectiveBlock);

    inNode.prepare (effectiveRate, effectiveBlock);
    outNode.prepare (effectiveRate, effectiveBlock);
    prepare (effectiveRate, effectiveBlock);
}

float InternalPlugin::softClip (float x) noexcept
{
    auto a = std::abs (x);
    if (a < 1.0f)
        return x;
    auto sign = x > 0.0f ? 1.0f : -1.0f;
    if (a < 1.5f)
        return sign * (a - (a - 1.0f) * (a - 1.0f));
    return sign * 1.25f;
}

void InternalPlugin::advanceLoadCrossfade (int numSamples, float& startGain, float& endGain) noexcept
{
    auto target = loadCrossfade.target.load();
    auto current = loadCrossfade.current.load();
    auto toGain = [] (float db) { return db > -100.0f ? juce::Decibels::decibelsToGain (db, -100.0f) : 0.0f; };
    startGain = toGain (current);

    if (target != loadCrossfade.rampTarget)
    {
        // A new target: ramp from where we are over the crossfade's steps.
        loadCrossfade.rampTarget = target;
        loadCrossfade.countdown = juce::jmax (1, loadCrossfade.steps);
        loadCrossfade.step = (target - current) / (float) loadCrossfade.countdown;
    }
    if (loadCrossfade.countdown > 0)
    {
        if (numSamples >= loadCrossfade.countdown)
        {
            current = target;
            loadCrossfade.countdown = 0;
        }
        else
        {
            current += loadCrossfade.step * (float) numSamples;
            loadCrossfade.countdown -= numSamples;
        }
        loadCrossfade.current = current;
    }
    endGain = toGain (current);
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getSharedData().noAudioProcessing.load())
    {
        midi.clear();
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    if (getSampleRate() <= 0.0)
        return;

    inNode.process (buffer);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    if (numSamples > juce::jmin (workCapacity, dryCapacity) || numChannels == 0)
        return; // larger than prepared: leave the block as the input strip made it
    workBuffer.setSize (numChannels, numSamples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
        workBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    auto start = juce::Time::getHighResolutionTicks();

    if (numSamples == 0)
        return;

    if (getPlayHead() == nullptr)
    {
        workBuffer.clear();
        return;
    }

    if (isTopLevel())
    {
        if (autoLoadDefault && ! presetLoaded.load() && ! isBusy() && getCurrentPresetName().isEmpty())
            defaultPresetWanted = true; // picked up on the message thread

        auto& sharedHead = getSharedData().playHead;
        if (wrapperType == wrapperType_Standalone || ! hostSync.load())
            sharedHead.advance (numSamples, (float) getSampleRate());
        else
            sharedHead.updateFrom (getPlayHead());
    }

    localMidi.clear();
    localMidi.addEvents (midi, 0, numSamples, 0);
    processMods (workBuffer, localMidi);

    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
        dryBuffer.copyFrom (ch, 0, workBuffer, ch, 0, numSamples);

    if (isLoadingOrBusy())
    {
        loadCrossfade.target = -100.0f;
        workBuffer.clear();
    }
    else
    {
        loadCrossfade.target = 0.0f;
        localMidi.clear();
        localMidi.addEvents (midi, 0, numSamples, 0);
        process (workBuffer, localMidi);
        if (isTopLevel() || wantsMix)
            applyWetGain (workBuffer);
    }

    float w0 = 1.0f, w1 = 1.0f;
    advanceLoadCrossfade (numSamples, w0, w1);
    if (! (w0 == 1.0f && w1 == 1.0f))
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            workBuffer.applyGainRamp (ch, 0, numSamples, w0, w1);
            workBuffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - w0, 1.0f - w1);
        }
    }

    if (effectsHost != nullptr)
        effectsHost->processBlock (workBuffer, midi);

    outNode.process (workBuffer);

    if (isTopLevel())
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* d = workBuffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                d[i] = softClip (d[i]);
        }
        copyMidiToOutput (midi, localMidi, numSamples);
    }

    auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    if (numSamples > 64 && getSampleRate() > 0.0)
        cpuLoad.store ((float) (elapsed / (numSamples / getSampleRate())));

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch % numChannels, 0, numSamples);
}

void InternalPlugin::applyWetGain (juce::AudioBuffer<float>& buffer)
{
    if (isLoadingOrBusy() || isSaving() || dryBuffer.getNumChannels() == 0)
        return;

    auto enabled = enabledParam != nullptr && enabledParam->getValueObject()->getValue() != 0.0f;
    auto target = enabled && mixParam != nullptr ? mixParam->getValueObject()->getValue() / 100.0f : 0.0f;
    auto previous = mixGain;
    mixGain = target;

    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels()); ++ch)
    {
        if (! buffer.hasBeenCleared())
            buffer.applyGainRamp (ch, 0, n, previous, target);
        buffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), n, 1.0f - previous, 1.0f - target);
    }
}

float InternalPlugin::midiEventValue (const juce::MidiMessage& m, float previous) noexcept
{
    if (m.isNoteOn() && m.getVelocity() > 0)
        return (float) m.getVelocity() / 127.0f;
    if (m.isController() || m.isAftertouch())
        return (float) m.getRawData()[2] / 127.0f;
    if (m.isPitchWheel())
        return (float) (m.getRawData()[2] * 128 + m.getRawData()[1]) / 16129.0f;
    return previous;
}

void InternalPlugin::copyMidiToOutput (juce::MidiBuffer& out, const juce::MidiBuffer& local, int numSamples)
{
    out.clear();
    out.addEvents (local, 0, numSamples, 0);

    auto level = midiOutLevel.load();
    if (out.isEmpty())
    {
        if (level > 0.0f)
        {
            level *= 0.9f;
            if (level < 0.1f)
                level = 0.0f;
        }
    }
    else
    {
        float value = 0.0f;
        for (const auto metadata : out)
            value = midiEventValue (metadata.getMessage(), value);
        level = value > level ? value : level * 0.9f + value * 0.1f;
        if (level < 0.05f)
            level = 0.0f;
    }
    midiOutLevel = level;
}

void InternalPlugin::processMods (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    auto name = metaTree.getProperty ("name").toString();
    return name.isNotEmpty() ? name : stateTree.getProperty ("loaded_preset").toString();
}

void InternalPlugin::loadPreset (const juce::String&, bool)
{
    // Preset files arrive with the preset library.
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree session (toIdentifierCharacters (getName()));
    for (auto* p : params)
        session.setProperty (p->getParamName(), p->getValue(), nullptr);
    saveExtraState (session);
    juce::MemoryOutputStream out (destData, false);
    session.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    auto session = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! session.isValid())
        return;
    for (auto* p : params)
        if (! p->isMeta && session.hasProperty (p->getParamName()))
            p->applyValue ((float) session.getProperty (p->getParamName()), true);
    loadExtraState (session);
    presetLoaded = true;
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    auto in = layouts.getMainInputChannelSet();
    auto out = layouts.getMainOutputChannelSet();
    return in == out && ! in.isDisabled() && in.size() <= 2;
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String InternalPlugin::getParameterName (int parameterIndex)
{
    auto* p = getParam (parameterIndex);
    if (p == nullptr)
        return {};
    auto text = p->getName (1024).substring (0, 10);
    if (effectsHost == nullptr)
        return text;
    for (int slot = juce::jmin (4, effectsHost->getNumSlots()); --slot >= 0;)
    {
        auto ref = effectsHost->getSlot (slot);
        if (ref == nullptr || ref->getProcessor() == nullptr)
            continue;
        if (ref->getParams().contains (p))
            text = "(" + ref->getProcessor()->getName() + ") " + text;
    }
    return text;
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = d.descriptiveName = d.fileOrIdentifier = getName();
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.manufacturerName = "Oberune Software";
    d.version = "9.0.7";
    d.uniqueId = typeId;
    d.lastFileModTime = juce::Time (0);
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

// ---- own virtual operations ----------------------------------------------------------

bool InternalPlugin::addPlugin (juce::PluginDescription* description)
{
    std::unique_ptr<juce::PluginDescription> owned (description);
    return true;
}

bool InternalPlugin::isLoadingOrBusy()
{
    if (loadSave->isThreadRunning() && (loadSave->mode == 2 || loadSave->mode == 0))
        return true;
    return false;
}

bool InternalPlugin::isSaving()
{
    return loadSave->isThreadRunning() && loadSave->mode == 3;
}

void InternalPlugin::setOwned (bool owned) { metaTree.setProperty ("owned", owned, nullptr); }

bool InternalPlugin::isAssetOwned()
{
    return metaTree.getChildWithName ("asset").getProperty ("owned", false);
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = metaTree.getChildWithName ("asset");
    if (asset.isValid())
        asset.setProperty ("owned", owned, nullptr);
}

juce::String InternalPlugin::getPresetPluginVersion() { return metaTree.getProperty ("plugin_version").toString(); }

juce::Component* InternalPlugin::showDebug()
{
    getSharedData().debugDisplay = true;
    return nullptr;
}

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;
    settingsTree = getSharedData().getSettingsTree (getName());
    settingsTree.setProperty ("pluginName", getName(), nullptr);
    armToRecord = settingsTree.getProperty ("armToRec", armToRecord);
    favourites.clearQuick();
    for (int i = 0; i < 10; ++i)
        favourites.add (settingsTree.getProperty ("favorite" + juce::String (i)).toString());
    if (settingsTree.hasProperty ("live"))
        liveParam->applyValue ((float) settingsTree.getProperty ("live"), false);
}

void InternalPlugin::saveSettings()
{
    for (int i = 0; i < 10; ++i)
        settingsTree.setProperty ("favorite" + juce::String (i), favourites[i], nullptr);
    settingsTree.setProperty ("live", liveParam->getValue(), nullptr);
    settingsTree.setProperty ("armToRec", armToRecord, nullptr);
    if (! settingsTree.hasProperty ("pluginName"))
        return;
    writeValueTreeFile (MySharedData::getSettingsFile (settingsTree.getProperty ("pluginName").toString()), settingsTree);
}

// ---- set-up --------------------------------------------------------------------------

void InternalPlugin::registerParameters()
{
    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        addHostedParameter (std::unique_ptr<HostedParameter> (p));
        p->markOwnedByHost();
        p->addListener (this);
    }

    auto email = getSharedData().getUserEmail();
    if (email.isNotEmpty() && email != MySharedData::signedOutEmail && ! userRefreshed.exchange (true))
        refreshUserInfo();
}

void InternalPlugin::resetUserRefreshFlag() { userRefreshed = false; }

void InternalPlugin::refreshUserInfo()
{
    auto email = getSharedData().getUserEmail();
    if (email.isEmpty() || email == MySharedData::signedOutEmail)
        return;
    if (! getSharedData().userData.hasProperty ("userId"))
        webClient.fetchUserData (email, false);
}

void InternalPlugin::makeTopLevel()
{
    topLevel = true;
    if (effectsHost == nullptr)
    {
        effectsHost = std::make_unique<EffectsHost>();
        effectsHost->setHostName ("FXHost");
        effectsHost->setDisplayName ("Effects Host");
        while (effectsHost->getNumSlots() < 4)
        {
            auto before = effectsHost->getNumSlots();
            effectsHost->addEffectSlot();
            if (effectsHost->getNumSlots() == before)
                break;
        }
    }
    loadSettingsOnce();
}

EffectsHost* InternalPlugin::getEffectsHost()
{
    if (effectsHost == nullptr && isTopLevel())
        effectsHost = std::make_unique<EffectsHost>();
    return effectsHost.get();
}

// ---- modulators ----------------------------------------------------------------------

int InternalPlugin::getNumModulators() const
{
    const juce::ScopedLock sl (modLock);
    return modulators.size();
}

AutoMod::Ptr InternalPlugin::getModulator (int slot) const
{
    const juce::ScopedLock sl (modLock);
    return modulators[slot];
}

int InternalPlugin::getModulatorSlot (const AutoMod* mod) const
{
    const juce::ScopedLock sl (modLock);
    for (int i = 0; i < modulators.size(); ++i)
        if (modulators.getUnchecked (i) == mod)
            return i;
    return -1;
}

void InternalPlugin::setModType (int slot, int type)
{
    AutoMod::Ptr old;
    {
        const juce::ScopedLock sl (modLock);
        if (! juce::isPositiveAndBelow (slot, modulators.size()))
            return;
        old = modulators[slot];
        if (old != nullptr && old->locked)
            return;
    }
    auto fresh = AutoMod::create (type); // built outside the lock
    {
        const juce::ScopedLock sl (modLock);
        modulators.set (slot, fresh);
    }
    old = nullptr; // released here, on this thread, not on the audio thread
    modulatorsChanged.sendChangeMessage();
}

AutoMod* InternalPlugin::appendModulator (int type)
{
    auto fresh = AutoMod::create (type);
    {
        const juce::ScopedLock sl (modLock);
        modulators.add (fresh);
    }
    modulatorsChanged.sendChangeMessage();
    return fresh.get();
}

AutoMod* InternalPlugin::assignModulator (int type, MidiParam* parameter)
{
    for (int slot = 0; slot < getNumModulators(); ++slot)
    {
        auto mod = getModulator (slot);
        if (mod == nullptr)
            continue;
        if (mod->type == 0)
        {
            setModType (slot, type);
            if (parameter != nullptr)
                parameter->getValueObject()->setModScalar (slot, 1.0f);
            return getModulator (slot).get();
        }
        if (mod->type == type)
        {
            if (parameter == nullptr)
                return mod.get();
            bool usedByAny = false;
            for (auto* p : params)
                usedByAny = usedByAny || p->getValueObject()->getModScalar (slot) != 0.0f;
            if (! usedByAny || parameter->getValueObject()->getModScalar (slot) != 0.0f)
                return mod.get();
        }
    }
    auto* added = appendModulator (type);
    if (parameter != nullptr)
        parameter->getValueObject()->setModScalar (getNumModulators() - 1, 1.0f);
    return added;
}

void InternalPlugin::removeModulator (int slot)
{
    for (auto* p : params)
        p->getValueObject()->setModScalar (slot, 0.0f);

    AutoMod::Ptr released; // dropped after the lock, off the audio thread
    bool shifted = false;
    auto empty = AutoMod::create (0);
    {
        const juce::ScopedLock sl (modLock);
        if (modulators.size() == 1)
        {
            if (auto only = modulators[0]; only != nullptr && only->type != 0)
            {
                empty->cleared = true;
                released = only;
                modulators.set (0, empty);
            }
        }
        else if (juce::isPositiveAndBelow (slot, modulators.size()))
        {
            released = modulators.removeAndReturn (slot);
            shifted = true;
        }
        else
        {
            return;
        }
    }

    if (shifted)
    {
        for (auto* p : params)
        {
            auto* vo = p->getValueObject();
            for (int i = slot; i < vo->getNumModScalars() - 1; ++i)
            {
                vo->setModScalar (i, vo->getModScalar (i + 1));
                vo->setModScalar (i + 1, 0.0f);
            }
        }
    }
    modulatorsChanged.sendChangeMessage();
}

void InternalPlugin::resizeModulators (int count)
{
    juce::ReferenceCountedArray<AutoMod> released;
    {
        const juce::ScopedLock sl (modLock);
        while (modulators.size() > count)
            released.add (modulators.removeAndReturn (modulators.size() - 1));
    }
    while (getNumModulators() < count)
    {
        auto fresh = AutoMod::create (0);
        const juce::ScopedLock sl (modLock);
        modulators.add (fresh);
    }
    modulatorsChanged.sendChangeMessage();
}

// ---- focus ---------------------------------------------------------------------------

bool InternalPlugin::hasFocus() const
{
    return sharedData->focusedChain.load() == effectsHost.get();
}

void InternalPlugin::grabFocus()
{
    auto* mine = effectsHost.get();
    if (focusedChainGlobal.load() == mine || sharedData->focusedChain.load() == mine)
        return;
    focusedChainGlobal = mine;
    sharedData->focusedChain = mine;
    sendChangeMessage();
}

void InternalPlugin::clearFocusIfChain (EffectsHost* chain)
{
    auto expected = chain;
    focusedChainGlobal.compare_exchange_strong (expected, nullptr);
    // The shared state's reference is cleared by the processor that owns the chain.
}

// ---- load/save -----------------------------------------------------------------------

void InternalPlugin::loadSettingsOnce()
{
    if (! isTopLevel() || settingsTree.getNumProperties() > 0)
        return;
    settingsTree.setProperty ("loaded", true, nullptr);
    stopThreadCooperatively (*loadSave, 1000);
    loadSave->mode = 0;
    loadSave->pending = stateTree;
    ++settingsReads;
    loadSave->startThread();
}

void InternalPlugin::stopLoadSave()
{
    stopThreadCooperatively (*loadSave, 3000);
}

void InternalPlugin::sendPresetChanged()
{
    if (metaTree.isValid())
        sendChangeMessage();
}

juce::String InternalPlugin::findPresetFile (const juce::String& presetName)
{
    auto folder = safeChildFile (userPresetsFolder, getName());
    auto fileName = sanitiseFileName (presetName + ".fx");
    if (folder == juce::File() || fileName.isEmpty() || ! folder.isDirectory())
        return {};
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, fileName))
        return f.getFullPathName();
    return {};
}

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &sessionLoadBroadcaster || source == &sessionSaveBroadcaster)
    {
        stopThreadCooperatively (*loadSave, 3000);
        loadSave->mode = source == &sessionLoadBroadcaster ? 2 : 3;
        loadSave->pending = stateTree;
        loadSave->startThread();
    }
}

// ---- threads -------------------------------------------------------------------------

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o) : juce::Thread ("Plug Load-Save Thread"), owner (o) {}

InternalPlugin::PlugLoadSave::~PlugLoadSave() { stopThreadCooperatively (*this, 10000); }

void InternalPlugin::PlugLoadSave::run()
{
    const juce::ScopedLock sl (owner.loadLock);
    switch (mode.load())
    {
        case 0:
            owner.loadSettings();
            if (! threadShouldExit())
                juce::MessageManager::callAsync ([w = juce::WeakReference<InternalPlugin> (&owner)]
                                                 { if (w != nullptr) w->sendChangeMessage(); });
            break;
        default:
            break;
    }
}

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& o) : juce::Thread ("Preset Searching"), owner (o)
{
    startTimer (400);
}

InternalPlugin::PresetSearcher::~PresetSearcher() { stop(); }

void InternalPlugin::PresetSearcher::stop()
{
    stopTimer();
    stopThreadCooperatively (*this, 3000);
}

void InternalPlugin::PresetSearcher::run() {}

void InternalPlugin::PresetSearcher::timerCallback()
{
    if (owner.defaultPresetWanted.exchange (false) && ! owner.presetLoaded.load())
        owner.loadPreset (owner.defaultPresetName, false);
}
