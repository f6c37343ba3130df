/*
 * Carries one audio processor through set-up, block rendering, modulation, and the saving and
 * loading of its state. A block goes from the host's buffer through inNode into a working copy,
 * past the modulators and the process step, is blended with a dry copy, then passes the effects
 * chain and outNode on its way back. A load stores a tree in stateTree and raises applyPending; a
 * worker thread then fades the sound out, watching blocksSeen, and writes the tree into
 * parameters, modulators and strips. The tree is swapped under stateLock, the modulator list is
 * guarded by modLock, and applyLock keeps the process step out of a running apply. prepareToPlay
 * has to come before rendering, because it sizes the buffers and sets the length of the fade.
 */
#include "InternalPlugin.h"
#include "TavrinProcessor.h"
#include "core/SessionBlob.h"
#include "PreviewOwner.h"
#include "engine/AudioPlayer.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "presets_library/PresetSearcher.h"
#include "BlockBuffer.h"
#include "Constants.h"
#include "FileUtils.h"
#include "HostThread.h"
#include "MessageThreadBlock.h"
#include "PlayHeadPiece.h"
#include "ThreadUtils.h"
#include "WakeCount.h"
#include "engine/EffectsHost.h"
#include "engine/PluginEffect.h"
#include "engine/PluginWindow.h"
#include "ui/modulation/ModMixer.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/DisplayWindow.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"


namespace
{
    // One flag for all processors in the process: the first to exchange it to true asks for the
    // user's data, and the others see true and skip the request until resetUserRefreshFlag clears
    // it.
    std::atomic<bool> userRefreshed { false };

    using ParamIcon = StyleSheet::ParamIcon;

    // Returns a raw pointer that nothing owns yet. The constructor stores it in a member,
    // registerParameters may later hand such a parameter to the juce base class, and the
    // destructor deletes the ones that were never handed over.
    MidiParam* makeToggle (const juce::String& name, const juce::String& label, float value, juce::uint32 colour,
                           ParamIcon icon)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setLabel (label);
        p->buttonMode = 1;
        auto* vo = p->getValueObject();
        vo->integerValues = true;
        // The inactive icon's stroke is the colour at a third of its alpha.
        vo->setColour (colour, false);
        StyleSheet::setParamIcons (*vo, icon, icon);
        vo->setDefault (value, true);
        p->applyValue (value, false);
        return p;
    }
}

InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
{
    // Strips, crossfade, buffers and flags are members.
    recordingLength = new MidiParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    recordingSwitch = new MidiParam ("none", juce::NormalisableRange<float> (0.0f, 1.0f));
    // The crossfade is kept in decibels: 0 is the processed sound at full level, -100 is the dry
    // input alone. ownPathIsIdle counts only an exact, settled 0 as idle.
    loadCrossfade.current = 0.0f;
    loadCrossfade.target = 0.0f;

    // The standard parameters every processor has.
    enabledParam = makeToggle ("intPlugEnabled", "Enabled", 1.0f, 0xFFFFD700, ParamIcon::power);
    enabledParam->persistence = 1;
    mixParam = new MidiParam ("Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    mixParam->setLabel ("Mix");
    mixParam->getValueObject()->units = "%";
    mixParam->getValueObject()->setDefault (1.0f, true);
    mixParam->applyValue (1.0f, false);
    liveParam = makeToggle ("live", "Live", 0.0f, 0xFFADD8E6, ParamIcon::bolt);
    ensureStyleSheet();

    inNode.setLabel ("Plugin");
    outNode.setLabel ("Plugin");

    // Recording length in bars, 1/4 .. 4 with 1 at the middle; a toggle switch.
    {
        auto* vo = recordingLength->getValueObject();
        juce::NormalisableRange<float> bars (0.25f, 4.0f);
        // For 1 to sit at the middle of 0.25 to 4, the skew has to be ln 0.5 / ln ((1 - 0.25) / (4
        // - 0.25)), which is ln 0.5 / ln 0.2 or about 0.43.
        bars.skew = skewForCentre (1.0f, 0.25f, 4.0f);
        vo->setModeRange (1, bars, false);
        vo->units = "meas";
        vo->setBeatQuantisation (3); // straight bars: the bar range is the active one
        recordingLength->choiceNames = { "1/4", "1/2", "1", "2", "4" };
        recordingLength->displayStyle = "1/";
        recordingLength->getValueObject()->setValue (1.0f, false);
    }
    recordingSwitch->getValueObject()->integerValues = true;
    recordingSwitch->getValueObject()->setColour (0xFFFFD700, false);
    StyleSheet::setParamIcons (*recordingSwitch->getValueObject(), ParamIcon::sync, ParamIcon::sync);

    // Created before the listeners below are attached, since isLoadingOrBusy and the load methods
    // use loadSave without a null check.
    loadSave = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);

    metaTree.addListener (this);
    stateTree.addListener (this);
    webClient.addChangeListener (this);
    sharedData->getLibraryManager().getWebClient().addChangeListener (this);
    // The views follow these three through the processor's own change message.
    for (auto* p : { liveParam, enabledParam, recordingSwitch })
        p->addChangeListener (this);
    sessionLoadBroadcaster.addChangeListener (this);
    sessionSaveBroadcaster.addChangeListener (this);

    // The modulator list is never empty. Room for the slots up front, so adding one
    // under the lock the audio thread takes does not reallocate there.
    modulators.ensureStorageAllocated (64);
    // Type 0 is the empty slot: processMods leaves it out of the sums, and assignModulator fills
    // such a slot before it appends a new one.
    modulators.add (AutoMod::create (0));
    // Reserved here because these buffers are filled inside the audio callback, where growing them
    // would allocate memory.
    learnCopy.ensureSize (4096);
    pieceMidi.ensureSize (4096);
    piecesMidiOut.ensureSize (4096);

    processUserData() = sharedData->userData;
}

// Tear-down goes from whoever could still call in to what they would touch: scanner, preview and
// windows first, then the worker threads, the listeners, the effects chain, the thread objects and
// last the parameters. Moving a delete ahead of the thread stops would let a running thread use
// freed members.
InternalPlugin::~InternalPlugin()
{
    stopContentScanner();
    PreviewOwner::release (this);
    ModMixer::closeAllFor (this); // an open "Mix Mods" pop-up never outlives its processor
    if (isTopLevel())
        PluginWindow::deleteAllOwnedBy (this);

    presetSearcher->stop();
    stopLoadSave();
    // From here on, message-thread callbacks still in the queue find their weak reference null and
    // return without touching the half-destroyed object.
    masterReference.clear();
    metaTree.removeListener (this);
    stateTree.removeListener (this);
    stopThreadCooperatively (webClient, 10000);
    webClient.removeChangeListener (this);
    sharedData->getLibraryManager().getWebClient().removeChangeListener (this);
    for (auto* p : { liveParam, enabledParam, recordingSwitch })
        p->removeChangeListener (this);

    if (isTopLevel())
    {
        SettingsWindow::removeAllOwnedBy (this);
        // Reads liveParam and the MIDI maps of params, so it has to run before the parameters are
        // deleted below.
        saveSettings();
    }

    releaseEffectsHost();
    loadSave.reset();
    presetSearcher.reset();

    // A parameter passed to addHostedParameter is deleted by the juce base class, so deleting it
    // here as well would free it twice. Entries that are in params are left alone too.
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

void InternalPlugin::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // juce's plug-in wrappers hold this lock around processBlock, so no block of theirs runs while
    // the buffers are resized and the fade is reset.
    const juce::ScopedLock sl (getCallbackLock());
    defaultRequested = false;

    // Rates below 44.1 kHz are raised to it.
    auto rate = juce::jmax (44100.0, sampleRate);
    setRateAndBufferSizeDetails (rate, samplesPerBlock);
    setupRate = rate;
    setupBlock = samplesPerBlock;
    pluginSampleRate = (float) rate;

    if (workCapacity != 4 * samplesPerBlock)
    {
        workCapacity = 4 * samplesPerBlock;
        workBuffer.setSize (2, workCapacity);
    }

    auto effectiveRate = rate * oversampling;
    auto effectiveBlock = samplesPerBlock * oversampling;

    // A fade lasts a hundredth of a second: 480 samples at 48 kHz. With current and target both
    // put at -100, the first block that is not loading starts a fade up from the dry input instead
    // of jumping to the processed sound.
    loadCrossfade.steps = (int) (effectiveRate / 100.0);
    loadCrossfade.current = -100.0f;
    loadCrossfade.target = -100.0f;
    loadCrossfade.rampTarget = -100.0f;
    loadCrossfade.countdown = 0;

    // processBlock takes at most the smaller of the two capacities. With blocks of 512 and an
    // oversampling of 1, workBuffer holds 2048 samples and dryBuffer 1024, so 1024 is the limit.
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
        // Called for its side effect: a top processor without a chain gets one now, so the
        // prepareToPlay call on effectsHost below reaches it.
        getEffectsHost();
        getSharedData().getPreviewPlayer().prepareToPlay (effectiveBlock, effectiveRate);
        PreviewOwner::claimIfFree (this);
    }

    if (effectsHost != nullptr)
        effectsHost->prepareToPlay (effectiveRate, effectiveBlock);

    inNode.prepare (effectiveRate, effectiveBlock);
    outNode.prepare (effectiveRate, effectiveBlock);
    prepare (effectiveRate, effectiveBlock);
    wake_count::bump();
}

// Three pieces that join without a step: unchanged below 1, a parabola up to 1.5, then flat at
// 1.25. An input of 1.2 gives 1.2 - 0.04 = 1.16, and 1.5 gives 1.5 - 0.25 = 1.25, where the slope
// has reached 0. Negative input mirrors this. A NaN fails every comparison and comes out as -1.25.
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

namespace
{
    /** InternalPlugin::softClip over one channel. The clip leaves |x| < 1 as it is, so a
        channel wholly inside is not written (a NaN is not inside, and is clipped). */
    void softClipChannel (juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
    {
        const auto* r = buffer.getReadPointer (channel);
        bool inside = true;
        for (int i = 0; i < numSamples; ++i)
            inside &= std::abs (r[i]) < 1.0f;
        if (inside)
            return;
        // Asking a juce buffer for a write pointer drops its cleared mark, so that is put off
        // until a sample really has to change.
        auto* d = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            d[i] = InternalPlugin::softClip (d[i]);
    }
}

// Moves the fade on by one block and returns the gains at its two ends. The ramp is linear in
// decibels: from -100 to 0 over 480 samples the step is about 0.208, so a block of 128 ends near
// -73.3 with 352 samples to go. The fourth such block finds 96 left and lands on 0. A target
// changed midway starts a new full-length ramp from the current value.
void InternalPlugin::advanceLoadCrossfade (int numSamples, float& startGain, float& endGain) noexcept
{
    auto target = loadCrossfade.target.load();
    auto current = loadCrossfade.current.load();
    auto toGain = [this] (float db)
    {
        // The last conversion is remembered, so a settled fade, which asks for the same value
        // twice in each block, does not compute a power again.
        if (db != loadCrossfade.memoDb)
        {
            loadCrossfade.memoDb = db;
            loadCrossfade.memoGain = db > -100.0f ? juce::Decibels::decibelsToGain (db, -100.0f) : 0.0f;
        }
        return loadCrossfade.memoGain;
    };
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
            // The target is assigned rather than reached by adding steps, because rounding would
            // leave a small remainder. applySession waits for exactly -100 and ownPathIsIdle tests
            // for exactly 0.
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

// Splits a block larger than the prepared size and calls processBlock for each piece; 1200 samples
// at a prepared 512 become 512, 512 and 176. A false return means nothing was done and the caller
// goes on itself. The recursion ends after one level, as no piece exceeds the prepared size.
bool InternalPlugin::processInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int total = buffer.getNumSamples();
    const int piece = getBlockSize();
    if (piece <= 0 || total <= piece)
        return false;

    auto* head = getPlayHead();
    // The shared head a top processor moves on by itself each piece needs no offset.
    const bool headMovesItself = head == &getSharedData().playHead && isTopLevel()
                                 && (wrapperType == wrapperType_Standalone || ! hostSync.load());
    const auto rate = getSampleRate();
    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    bool anyStepRan = false;

    piecesMidiOut.clear();
    for (int start = 0; start < total; start += piece)
    {
        const int n = juce::jmin (piece, total - start);
        juce::AudioBuffer<float> part (channels, numChannels, start, n); // refers, allocates nothing
        pieceMidi.clear();
        // Event times are made relative to the piece and shifted back afterwards: with pieces of
        // 512, an event at sample 600 is seen at 88 in the second piece and goes back out at 600.
        pieceMidi.addEvents (midi, start, n, -start);
        {
            const PlayHeadPiece::Scope scope (headMovesItself ? nullptr : head, start, rate);
            processBlock (part, pieceMidi);
        }
        // Each inner call resets processStepRan, so the results are gathered here; otherwise the
        // last piece alone would decide the answer for the whole block.
        anyStepRan = anyStepRan || processStepRan;
        piecesMidiOut.addEvents (pieceMidi, 0, n, start);
    }
    midi.clear();
    midi.addEvents (piecesMidiOut, 0, total, 0);
    processStepRan = anyStepRan;
    return true;
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const MessageThreadBlock inBlock; // an offline render may run the block on the message thread
    if (isTopLevel() && host_thread::isKnown() && MidiParam::anyValueWaitsForBlock())
        for (auto* p : getParameters())
            static_cast<MidiParam*> (p)->tellHostFromBlock();
    // An oversized block is finished at this point, since the pieces have already run through this
    // method.
    if (processInPieces (buffer, midi))
        return;

    processStepRan = false;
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

    if (isTopLevel() && restWholeBlock (buffer, midi))
        return;
    // Counted over full blocks: quiet in, and (below) quiet out.
    const bool quietIn = isTopLevel() && midi.isEmpty() && isExactlySilent (buffer);

    inNode.process (buffer);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);
    if (numSamples > juce::jmin (workCapacity, dryCapacity) || numChannels == 0)
        return; // never: processInPieces hands over at most the prepared size
    // The last argument tells juce to keep the allocated memory, so below the prepared capacity
    // this only changes the visible size and allocates nothing on the audio thread.
    workBuffer.setSize (numChannels, numSamples, false, false, true);
    // Silence into the main processor stays marked cleared through its path, so its strips,
    // sums, level readings and clip skip the samples; effects still get plain buffers.
    if (isTopLevel() && isExactlySilent (buffer))
        workBuffer.clear();
    else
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
        // Asked once per state, and picked up on the message thread.
        // Only atomics here; the preset name is looked at on the message thread.
        if (autoLoadDefault && ! defaultRequested.load() && ! presetLoaded.load() && ! isBusy()
            && ! defaultRequested.exchange (true))
        {
            defaultPresetWanted = true;
            ++defaultPresetRequests;
        }

        advanceSharedHead (numSamples);
    }

    localMidi.clear();
    localMidi.addEvents (midi, 0, numSamples, 0);
    processMods (workBuffer, localMidi);

    // The dry copy is taken after the modulators and before the process step. Both the wet mix and
    // the load crossfade below blend against it, so it must not be written to until the blend is
    // done.
    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    if (workBuffer.hasBeenCleared())
        dryBuffer.clear();
    else
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, workBuffer, ch, 0, numSamples);

    const bool loading = isLoadingOrBusy();
    // A session load waits for the fade before it changes anything, so the process step runs
    // on while the fade goes down and the sound crossfades to the dry input instead of
    // dropping out. The apply lock keeps a late block out of an apply already running.
    fadingOutForLoad = loading && loadCrossfade.current.load() > -100.0f && isFadingForSessionLoad()
                       && applyLock.tryEnter();

    // With no fade to run, the process step is skipped and the working buffer is silent. The
    // crossfade below then brings in the dry copy as its gain falls, so a loading processor passes
    // its input through.
    if (loading && ! fadingOutForLoad)
    {
        loadCrossfade.target = -100.0f;
        workBuffer.clear();
    }
    else
    {
        loadCrossfade.target = loading ? -100.0f : 0.0f;
        // Filled again from the host's events, so a change made to this copy while the modulators
        // ran does not reach the process step.
        localMidi.clear();
        localMidi.addEvents (midi, 0, numSamples, 0);
        process (workBuffer, localMidi);
        processStepRan = true;
        if (isTopLevel() || wantsMix)
            applyWetGain (workBuffer);
        // The preview comes in after the wet mix and is therefore not scaled by it, but it still
        // passes the load crossfade, the effects chain and outNode.
        if (isTopLevel() && PreviewOwner::owns (this))
            if (auto* preview = getSharedData().getPreviewPlayerIfCreated())
                preview->getNextAudioBlock (juce::AudioSourceChannelInfo (&workBuffer, 0, numSamples));
        // Pairs with the tryEnter in the condition above. Nothing between the two may return, or
        // the next apply would wait for the lock for good.
        if (fadingOutForLoad)
            applyLock.exit();
    }

    float w0 = 1.0f, w1 = 1.0f;
    advanceLoadCrossfade (numSamples, w0, w1);
    // The gains of both sides add up to 1 at each end of the block: a processed gain of 0.25 goes
    // with 0.75 of the dry copy. When both ends are exactly 1 the dry share is 0 and the blend is
    // left out.
    if (! (w0 == 1.0f && w1 == 1.0f))
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            workBuffer.applyGainRamp (ch, 0, numSamples, w0, w1);
            workBuffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - w0, 1.0f - w1);
        }
    }

    // The chain receives the host's events, not localMidi. In a top processor copyMidiToOutput
    // later replaces midi with localMidi, so events the chain adds to midi do not leave with the
    // block.
    if (effectsHost != nullptr)
    {
        effectsHost->processMidiMappings (midi);
        effectsHost->processBlock (workBuffer, midi);
    }

    outNode.process (workBuffer);

    if (isTopLevel())
    {
        if (! workBuffer.hasBeenCleared())
            for (int ch = 0; ch < numChannels; ++ch)
                softClipChannel (workBuffer, ch, numSamples);
        copyMidiToOutput (midi, localMidi, numSamples);
    }

    // The load is the share of the block's own duration spent since the start mark: 480 samples at
    // 48 kHz last 10 ms, so 2 ms of work stores 0.2. Blocks of 64 samples or fewer leave the last
    // reading in place.
    auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    if (numSamples > 64 && getSampleRate() > 0.0)
        cpuLoad.store ((float) (elapsed / (numSamples / getSampleRate())));

    // The working buffer has at most two channels, so further outputs repeat them in turn: with
    // two, channel 2 gets channel 0 and channel 3 gets channel 1.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, workBuffer, ch % numChannels, 0, numSamples);
    // Counts the silent samples in a row that restWholeBlock compares with its threshold. A block
    // with sound or MIDI sets it back to 0, and the cap at half the integer range keeps a long
    // silence from overflowing the sum.
    quietTopSamples = quietIn && isExactlySilent (workBuffer)
                          ? juce::jmin (quietTopSamples + numSamples, std::numeric_limits<int>::max() / 2)
                          : 0;
}

// The standalone program, or a processor not synced to its host, runs the shared clock by the
// block length; otherwise the host's position is copied. It must run once for each block, so both
// the full path and restWholeBlock call it.
void InternalPlugin::advanceSharedHead (int numSamples)
{
    auto& sharedHead = getSharedData().playHead;
    if (wrapperType == wrapperType_Standalone || ! hostSync.load())
        sharedHead.advance (numSamples, (float) getSampleRate());
    else
        sharedHead.updateFrom (getPlayHead());
}

// Tries to answer a block with silence without running it, and returns false as soon as anything
// could make a difference. At 48 kHz in blocks of 512, 94 silent blocks give 48128 samples, so the
// 95th is the first that may rest. A moving mix, MIDI level, ramp or modulation offset forces the
// full path, where it can settle.
bool InternalPlugin::restWholeBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    // Quiet for as long as a pad waits before it rests, every view of the processor already
    // shows silence; from there a block that could change nothing is not run.
    const int n = buffer.getNumSamples();
    if (quietTopSamples < restAfterSamples() || ! midi.isEmpty() || n <= 0 || n > getBlockSize() || getPlayHead() == nullptr
        || midiInLevel.load() != 0.0f || midiOutLevel.load() != 0.0f || processWideWorkWaits() || mixGain != wetTarget()
        || ! restIsSettled())
        return false;
    // The request for the default preset is raised in the full path alone, so resting before that
    // would keep the preset from ever being asked for.
    if (autoLoadDefault && ! defaultRequested.load() && ! presetLoaded.load())
        return false;
    // A playing preview makes sound without any input, so silence at the input is not enough to
    // rest.
    if (PreviewOwner::owns (this))
        if (auto* preview = getSharedData().getPreviewPlayerIfCreated(); preview != nullptr && preview->isPlaying())
            return false;
    if (! ownPathIsIdle() || ! innerMayRest() || ! isExactlySilent (buffer))
        return false;

    const auto start = juce::Time::getHighResolutionTicks();
    advanceSharedHead (n);
    blocksSeen.fetch_add (1, std::memory_order_relaxed); // a load waiting for blocks sees them come
    restInner (n);
    buffer.clear();
    // quietTopSamples is left as it is, so the next silent block can rest at once instead of
    // waiting out the threshold again.
    ++blocksRestedWhole;
    if (n > 64)
        cpuLoad.store ((float) (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start)
                                / (n / getSampleRate())));
    return true;
}

// The check for a processor inside another one; a top processor gets false here and relies on
// restWholeBlock. It looks at MIDI, play head and process-wide work first, and only then takes the
// modulator lock in ownPathIsIdle.
bool InternalPlugin::blockPathCanRest (const juce::MidiBuffer& midi)
{
    if (isTopLevel() || wantsMix || ! midi.isEmpty() || getSampleRate() <= 0.0 || getPlayHead() == nullptr
        || getSharedData().noAudioProcessing.load() || midiInLevel.load() != 0.0f || MidiParam::anyRampActive()
        || ParameterValueObject::anyModOffsetHeld() || MidiLearner::anyLearningAwaitsRetry())
        return false;
    return ownPathIsIdle();
}

// The last test of both rest checks. A slot still marked cleared counts as work too, because it
// takes a run of processMods to pass that mark on to the message thread.
bool InternalPlugin::ownPathIsIdle()
{
    // The load fade at full and settled: a blend with the dry copy would change nothing.
    if (loadCrossfade.current.load() != 0.0f || loadCrossfade.target.load() != 0.0f
        || loadCrossfade.rampTarget != 0.0f || loadCrossfade.countdown != 0)
        return false;
    if (effectsHost != nullptr && ! effectsHost->isEmptyOfEffects())
        return false;
    if (isLoadingOrBusy())
        return false;
    // A modulator of a type does its work every block, even a disabled one.
    const juce::ScopedLock sl (modLock);
    for (int j = 0; j < modulators.size(); ++j)
        if (auto* mod = modulators.getObjectPointerUnchecked (j); mod != nullptr && (mod->type.load() != 0 || mod->cleared.load()))
            return false;
    return true;
}

// These states are held for the whole process, not for one processor, so a ramp or offset in one
// instance keeps the others from resting as well.
bool InternalPlugin::processWideWorkWaits() noexcept
{
    return MidiParam::anyRampActive() || ParameterValueObject::anyModOffsetHeld()
           || ParameterValueObject::anyTimedValuesWaiting() || MidiLearner::anyLearningAwaitsRetry();
}

// At 48 kHz the result is 48000. The fixed 20000 takes over when no rate has been set yet and
// getSampleRate returns 0.
int InternalPlugin::restAfterSamples() const noexcept
{
    // A second, and at least twice a strip's display queue.
    return juce::jmax (20000, (int) getSampleRate());
}

// Stands in for processBlock when the processor rests. It moves the strips and the chain on by the
// block's length and writes silence. The load fade is not advanced, so this may be used only once
// ownPathIsIdle has found the fade settled.
void InternalPlugin::restBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    // A load waiting for blocks to pass still sees them come.
    blocksSeen.fetch_add (1, std::memory_order_relaxed);
    processStepRan = false;
    inNode.advanceWithoutAudio (n);
    if (effectsHost != nullptr)
        effectsHost->advanceWithoutAudio (n);
    outNode.advanceWithoutAudio (n);
    buffer.clear();
}

// The wet share from 0 to 1: a mix of 35 gives 0.35. A disabled processor gives 0, which makes
// applyWetGain fade to the dry signal instead of cutting the sound off.
float InternalPlugin::wetTarget() const noexcept
{
    const auto enabled = enabledParam != nullptr && enabledParam->getValueObject()->getValue() != 0.0f;
    return enabled && mixParam != nullptr ? mixParam->getValueObject()->getValue() / 100.0f : 0.0f;
}

// Gains still on their way to a new value need blocks to move them, so resting has to wait until
// the strips and the chain have arrived.
bool InternalPlugin::restIsSettled() const noexcept
{
    return inNode.gainsSettled() && outNode.gainsSettled() && (effectsHost == nullptr || effectsHost->mixSettled());
}

// Blends the processed block with dryBuffer and spreads a change of the mix over one block. Going
// from 100 % to 50 % ramps the wet gain from 1 to 0.5 while the dry gain rises from 0 to 0.5, so
// there is no click. An early return leaves mixGain as it was, and the next blend starts from
// there.
void InternalPlugin::applyWetGain (juce::AudioBuffer<float>& buffer)
{
    // Saving goes on behind the sound: the mix stays as it is.
    if ((isLoadingOrBusy() && ! fadingOutForLoad) || dryBuffer.getNumChannels() == 0)
        return;

    auto target = wetTarget();
    auto previous = mixGain;
    mixGain = target;

    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels()); ++ch)
    {
        // A cleared buffer holds only zeros, so scaling it is skipped; the dry share is still
        // added.
        if (! buffer.hasBeenCleared())
            buffer.applyGainRamp (ch, 0, n, previous, target);
        buffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), n, 1.0f - previous, 1.0f - target);
    }
}

// Turns an event into a level from its velocity, controller, key pressure or pitch wheel data.
// Other events, a note-off for example, hand back the previous value, so a note of velocity 64
// followed by its note-off in one block still shows 64 / 127, about 0.50.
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

// Replaces the outgoing events with the local ones and updates the output meter from them. The
// last value found in the block is the one the meter follows.
void InternalPlugin::copyMidiToOutput (juce::MidiBuffer& out, const juce::MidiBuffer& local, int numSamples)
{
    out.clear();
    out.addEvents (local, 0, numSamples, 0);

    auto level = midiOutLevel.load();
    if (out.isEmpty())
    {
        if (level > 0.0f)
        {
            // Without events the level loses a tenth per block and is cut to 0 below 0.1, so 0.5
            // is gone after 16 blocks. It has to become exactly 0, since restWholeBlock refuses to
            // rest on any other value.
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
        // A higher value is taken at once, a lower one is approached by a tenth of the way: at a
        // level of 0.8 a new value of 0.3 gives 0.72 + 0.03 = 0.75.
        level = value > level ? value : level * 0.9f + value * 0.1f;
        if (level < 0.05f)
            level = 0.0f;
    }
    midiOutLevel = level;
}

// Does the per-block work around the process step: MIDI learning, the input meter, preset steps,
// parameter ramps, and then modulation. Old offsets are cleared before the modulators run, and the
// new sums are written last, so the process step that follows reads this block's offsets.
void InternalPlugin::processMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // applySession polls this counter to learn whether blocks are arriving. The two rest paths
    // count as well, so a resting processor does not look like a stopped host.
    blocksSeen.fetch_add (1, std::memory_order_relaxed);
    const bool hasEvents = ! midi.isEmpty();

    // The learners see a private copy of the block's MIDI.
    learnCopy.clear();
    if (hasEvents)
        learnCopy.addEvents (midi, 0, -1, 0);

    outNode.learnMidi (learnCopy);

    auto level = midiInLevel.load();
    if (hasEvents)
    {
        float v = 0.0f;
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            v = midiEventValue (m, v);

            if (isTopLevel())
            {
                // Only the direction of a program change is used. After program 5, a 7 asks for
                // the next preset and a 3 for the previous one, while a 20 is more than ten away
                // and steps nothing. The first change has nothing to compare with and is just
                // remembered.
                if (m.isProgramChange())
                {
                    const auto program = m.getProgramChangeNumber();
                    if (lastProgram != -1)
                    {
                        // Handed to the message thread, which steps the preset.
                        if (lastProgram < program && program <= lastProgram + 10)
                            pendingPresetStep = 1;
                        else if (lastProgram - 10 <= program && program < lastProgram)
                            pendingPresetStep = -1;
                    }
                    lastProgram = program;
                }
                getSharedData().recordRecentMidi (metadata.data, metadata.numBytes);
            }
        }
        level = v > level ? v : level * 0.9f + v * 0.1f;
        if (level < 0.05f)
            level = 0.0f;
    }
    else if (level > 0.0f)
    {
        level *= 0.9f;
        if (level < 0.1f)
            level = 0.0f;
    }
    midiInLevel = level;

    if (hasEvents)
        for (auto* p : params)
            p->processMidi (learnCopy, {}, p->getNormalisedValue());

    const int numSamples = buffer.getNumSamples();
    if (MidiParam::anyRampActive()) // an idle ramp's advance does nothing
        for (auto* p : params)
            p->advanceRamp (numSamples);

    // While no value of the process holds an offset there is nothing to clear or leave over.
    const bool offsetsHeld = ParameterValueObject::anyModOffsetHeld();

    // Effects in the chain sum their modulation from 0 again later in this block.
    if (offsetsHeld && effectsHost != nullptr && effectsHost->anyBuiltInLoaded())
    {
        for (int i = 0; i < effectsHost->getNumSlots(); ++i)
        {
            auto slot = effectsHost->getSlot (i);
            if (slot == nullptr)
                continue;
            auto* holder = slot->getEffect();
            if (holder == nullptr)
                continue;
            // Only tried, never waited for: whoever replaces the effect may hold this lock for
            // long, and the audio thread would stall behind it.
            const juce::ScopedTryLock stl (holder->effectLock);
            if (! stl.isLocked() || ! holder->isNative())
                continue; // an effect being loaded or replaced is left alone this block
            if (auto* effect = holder->getBuiltIn())
                for (auto* p : effect->getParams())
                    if (p->getModOffset() != 0.0f)
                        p->setModOffset (0.0f);
        }
    }

    if (offsetsHeld)
        clearOwnedModulation();

    // A nested processor that does not accumulate runs no modulators and leaves the offsets of its
    // parameters alone from here on.
    if (! (isTopLevel() || modAccumulate.load()))
        return;

    // Held to the end of the method, so the slot numbers, numMods and the raw pointers stay valid
    // in both passes. Other threads must keep their own work under this lock short.
    const juce::ScopedLock sl (modLock);
    const int numMods = modulators.size();
    int summed = 0; // modulators the offsets below sum
    for (int j = 0; j < numMods; ++j)
    {
        auto* mod = modulators.getObjectPointerUnchecked (j);
        if (mod == nullptr)
            continue;
        if (mod->enabled.load() && mod->type.load() != 0)
            ++summed;
        if (mod->cleared.load())
        {
            modulatorsChangedPending = true; // sent from the message thread
            continue;
        }
        // All modulators run before any offset is summed, so each sum below uses outputs of the
        // same block. A disabled one is run too, which keeps it moving; it is only left out of the
        // sums.
        mod->process (buffer, midi);
        mod->pushOutput();
    }

    const bool accumulate = modAccumulate.load();
    if (summed == 0 && ! offsetsHeld)
        return;
    if (summed == 0)
    {
        // Without a modulator to sum a sum is the offset already there (accumulating) or
        // nothing: only an offset left over needs a look, so an idle processor walks plain loads.
        for (auto* p : params)
        {
            auto* vo = p->getValueObject();
            if (vo->modOffset.load() == 0.0f)
                continue;
            const bool sums = ! vo->drivenByModulator.load() && p->isEnabled() && ! p->modulationDisabled;
            if (! (sums && accumulate))
                p->setModOffset (0.0f);
        }
        return;
    }
    // Each offset is the sum of the parameter's scalar for a slot times that slot's output.
    // Scalars of 0.5 and -0.25 with outputs of 0.8 and 0.4 give 0.4 - 0.1 = 0.3. When
    // accumulating, the sum starts from the offset already there, so 0.2 would become 0.5.
    for (auto* p : params)
    {
        auto* vo = p->getValueObject();
        if (! vo->drivenByModulator.load() && p->isEnabled() && ! p->modulationDisabled)
        {
            float sum = accumulate ? vo->modOffset.load() : 0.0f;
            auto tint = juce::Colour (vo->modColour.load());
            for (int j = 0; j < numMods; ++j)
            {
                auto* mod = modulators.getObjectPointerUnchecked (j);
                if (mod == nullptr || ! mod->enabled.load() || mod->type.load() == 0)
                    continue;
                // The contribution also pulls the stored colour towards the modulator's: 0.4 moves
                // it 0.16 of the way. As the result is stored again, a steady contribution brings
                // it closer with each block.
                const auto c = vo->peekModScalar (j) * mod->getOutput();
                if (c != 0.0f)
                    tint = tint.interpolatedWith (mod->getColour(), std::abs (c) * 0.4f);
                sum += c;
            }
            vo->modColour = tint.getARGB();
            if (sum != vo->modOffset.load())
                p->setModOffset (sum);
        }
        else if (vo->modOffset.load() != 0.0f)
        {
            // A parameter that takes no part in the sums must not keep an offset from the time
            // when it did.
            p->setModOffset (0.0f);
        }
    }
}

// The meta tree comes first; without a name there, the name remembered in the loaded state is
// used.
juce::String InternalPlugin::getCurrentPresetName() const
{
    auto name = metaTree.getProperty ("name").toString();
    return name.isNotEmpty() ? name : stateTree.getProperty ("loaded_preset").toString();
}

// Writes the tree in juce's binary form, with the session marker included. destData is emptied
// first, so no bytes from an earlier call remain ahead of the tree.
void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    auto session = getSessionTree (true);
    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    session.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    setStateFromMemory (data, sizeInBytes, true);
}

// ---- session state -------------------------------------------------------------------

namespace
{
    /** A preset name from saved state may only name a file inside the presets folder. */
    bool isPlainPresetName (const juce::String& name)
    {
        return name.isNotEmpty() && ! name.containsAnyOf ("/\\:") && ! name.contains ("..");
    }

    /** The binary value tree stored as hexadecimal text under a preset's "state" key. */
    juce::ValueTree decodePresetState (const juce::ValueTree& preset)
    {
        // A preset without a state, or with one that holds no hex digits, gives an invalid tree,
        // which loadSession then stores as its baseline.
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (preset.getProperty ("state").toString());
        return bytes.isEmpty() ? juce::ValueTree() : juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    }
}

// This becomes the type of the state tree, and loadFromTree looks its session up by it, so a
// different getName result means that trees saved before are no longer found there. The fallback
// exists because a juce identifier may not be empty.
juce::Identifier InternalPlugin::getStateIdentifier() const
{
    auto id = toIdentifierCharacters (getName());
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier ("Plugin");
}

// The lock covers just the copying of the handle. The returned tree shares its data with
// stateTree, so callers that read or change its contents need stateLock again.
juce::ValueTree InternalPlugin::getStateTree() const
{
    const juce::ScopedLock sl (stateLock);
    return stateTree;
}

juce::ValueTree InternalPlugin::pendingSessionTree()
{
    // What the processor will hold once the waiting load is applied: the pending tree itself.
    // Kind-1 values that the apply would leave alone are written as they are now.
    juce::ValueTree result;
    {
        const juce::ScopedLock sl (stateLock);
        result = stateTree.createCopy();
    }
    if (! result.hasType (getStateIdentifier()))
    {
        juce::ValueTree typed (getStateIdentifier());
        typed.copyPropertiesAndChildrenFrom (result, nullptr);
        result = typed;
    }
    // applySession loads persistence 1 values only when the marker is present. Adding the marker
    // here without also writing those values would make the saved state claim to be complete while
    // it lacks them.
    if (! result.getChildWithName ("session").isValid())
    {
        result.getOrCreateChildWithName ("session", nullptr);
        for (auto* p : params)
            if (p->persistence == 1)
                p->saveState (result);
    }
    // The host's edits made since the load stand once it is applied.
    if (isTopLevel())
    {
        // An edit newer than the stamp taken by markApplyPending is written over the loaded value;
        // an older one belongs to the state being replaced and is dropped.
        const auto loaded = pendingLoadStamp.load (std::memory_order_acquire);
        for (auto* p : params)
            if (p != enabledParam && p->hostEditedSince (loaded) && ! p->isMeta && p->persistence != 2)
                p->saveHostEdit (result);
    }
    return result;
}

// Builds the state to save from a copy of stateTree, so entries that nothing below overwrites
// survive a load and a later save. A tree of another type is not built upon, and an empty one is
// started instead. The result can be changed freely, as it shares nothing with stateTree.
juce::ValueTree InternalPlugin::getSessionTree (bool withSessionMarker, bool keepBaseline)
{
    // Never stops a running load: a waiting load is answered with the state it will leave.
    if (isApplyPending())
        return pendingSessionTree();

    const auto id = getStateIdentifier();
    juce::ValueTree result;
    {
        const juce::ScopedLock sl (stateLock);
        result = stateTree.hasType (id) ? stateTree.createCopy() : juce::ValueTree (id);
    }

    // The marker tells applySession that persistence 1 values are included. A preset is written
    // without it, so loading one leaves those values as the user has them.
    if (withSessionMarker)
        result.getOrCreateChildWithName ("session", nullptr);
    else if (auto marker = result.getChildWithName ("session"); marker.isValid())
        result.removeChild (marker, nullptr);

    // Meta parameters take no state on load, so they are not saved either: a reloaded
    // session must save the same bytes as the one it came from.
    enabledParam->saveState (result);
    for (auto* p : params)
        if (p != enabledParam && ! p->isMeta && (p->persistence == 0 || (p->persistence == 1 && withSessionMarker)))
            p->saveState (result);

    inNode.saveState (result.getOrCreateChildWithName ("inNode", nullptr));
    outNode.saveState (result.getOrCreateChildWithName ("outNode", nullptr));

    const int numMods = getNumModulators();
    // Written even when it could be counted from the children, because applySession assumes four
    // modulators when the number is missing.
    result.setProperty ("numOfMods", numMods, nullptr);
    for (int i = 0; i < numMods; ++i)
    {
        auto mod = getModulator (i);
        auto child = result.getOrCreateChildWithName ("mod" + juce::String (i), nullptr);
        child.setProperty ("modType", mod != nullptr ? mod->type.load() : 0, nullptr);
        if (mod != nullptr)
            mod->getState (child);
    }

    saveExtraState (result);

    if (metaTree.hasProperty ("name"))
        result.setProperty ("loaded_preset", metaTree.getProperty ("name"), nullptr);

    // Unless keepBaseline is set, the stored state also becomes the baseline, so isStateModified
    // answers false until one of the two trees changes again.
    if (! keepBaseline)
    {
        const juce::ScopedLock sl (stateLock);
        presetTree = stateTree.isValid() ? stateTree.createCopy() : juce::ValueTree();
    }
    return result;
}

// Tries XML first and the binary form when the bytes hold no XML. A success returns at once; what
// falls through both, null or empty data included, ends in the notice at the bottom, on the
// message thread.
void InternalPlugin::setStateFromMemory (const void* data, int sizeInBytes, bool keepSessionMarker)
{
    // Set before the bytes are looked at, so even an unreadable state keeps processBlock from
    // asking for the default preset.
    presetLoaded = true;
    defaultRequested = false;

    if (data != nullptr && sizeInBytes > 0)
    {
        if (auto xml = getXmlFromBinary (data, sizeInBytes))
        {
            if (loadStateXml (*xml, keepSessionMarker))
                return;
        }
        else if (auto tree = SessionBlob::read (data, (size_t) sizeInBytes, getStateIdentifier()); tree.isValid())
        {
            loadSession (tree);
            return;
        }
    }
    // Damaged bytes change nothing: what plays and what a later save writes stay as they are.
    const auto text = "A saved state for " + getName() + " could not be read: it is empty or damaged. Nothing was changed.";
    if (juce::MessageManager::existsAndIsCurrentThread())
        notify (text);
    else
        juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this), text]
        {
            if (auto* self = weak.get())
                self->notify (text);
        });
}

bool InternalPlugin::loadStateXml (const juce::XmlElement& xml, bool keepSessionMarker)
{
    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return false;
    // A running apply must not work on while the trees are replaced. When this is called from the
    // load/save thread itself, the stop is left out, as the thread would be waiting for its own
    // end.
    if (juce::Thread::getCurrentThread() != loadSave.get())
        stopThreadCooperatively (*loadSave, 3000);
    // The state's description must not overwrite the presets entry of the preset loaded before.
    detachMetaFromPresetsEntry();
    fillMetaFromPreset (tree);
    if (auto asset = tree.getChildWithName ("asset"); asset.hasProperty ("id"))
        applyAssetInfo (asset);
    if (! keepSessionMarker)
        if (auto marker = tree.getChildWithName ("session"); marker.isValid())
            tree.removeChild (marker, nullptr);
    {
        const juce::ScopedLock sl (stateLock);
        stateTree = tree;
    }
    // The property is narrowed to float before the comparison, because 9.07 held as a double does
    // not equal 9.07f. A state without the property reads as -1 and so asks for the information.
    if (isTopLevel() && (float) (double) tree.getProperty ("product_version", -1.0) != 9.07f)
        requestPresetInfo (false);
    markApplyPending();
    if (juce::Thread::getCurrentThread() != loadSave.get())
        requestSessionApply();
    return true;
}

// The stamp is stored before the flag, so a thread that sees applyPending raised also finds the
// stamp of this load. Host edits are judged against it: later ones win over the loaded values.
void InternalPlugin::markApplyPending() noexcept
{
    pendingLoadStamp.store (MidiParam::nextEditStamp(), std::memory_order_release);
    applyPending = true;
}

void InternalPlugin::requestSessionApply()
{
    // Several requests made before the message loop comes round are delivered as one, so loads in
    // quick succession do not queue up one apply each.
    sessionLoadBroadcaster.sendChangeMessage();
    // On the message thread the apply starts now: a host reading values soon after a load
    // must not wait for the message loop to come round.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sessionLoadBroadcaster.dispatchPendingMessages();
}

// Makes the given tree the state to apply and works out what it counts as modified against.
// Nothing is written into the parameters here; that is left to applySession. An invalid tree is
// ignored.
void InternalPlugin::loadSession (juce::ValueTree session)
{
    if (! session.isValid())
        return;
    {
        const juce::ScopedLock sl (stateLock);
        stateTree = session;
    }
    markApplyPending();

    const auto presetName = session.getProperty ("loaded_preset").toString();
    if (applyingPresetFile)
    {
        // A preset file's own state: the preset being loaded is the baseline and its entry
        // already is the meta tree, whatever name the state remembers.
        const juce::ScopedLock sl (stateLock);
        presetTree = session.createCopy();
    }
    else if (isPlainPresetName (presetName))
    {
        // If there is no such file, or it cannot be read, the session is still applied; the
        // baseline and the meta tree then stay as they were.
        const auto file = findPresetFile (presetName);
        if (file.existsAsFile())
        {
            auto preset = readXmlTreeFile (file, [this] (const juce::String& text) { notify (text); });
            if (preset.isValid())
            {
                auto baseline = decodePresetState (preset);
                {
                    const juce::ScopedLock sl (stateLock);
                    presetTree = baseline;
                }
                detachMetaFromPresetsEntry();
                metaTree.copyPropertiesFrom (preset, nullptr);
                // The encoded state has just been decoded into presetTree, so the long text is not
                // kept in the meta tree a second time.
                metaTree.removeProperty ("state", nullptr);
                // copyPropertiesFrom leaves children out, so the asset entry is exchanged by hand.
                // It is copied because a juce tree node has only one parent.
                if (auto asset = preset.getChildWithName ("asset"); asset.isValid())
                {
                    if (auto old = metaTree.getChildWithName ("asset"); old.isValid())
                        metaTree.removeChild (old, nullptr);
                    metaTree.addChild (asset.createCopy(), 0, nullptr);
                }
            }
        }
    }

    if (juce::Thread::getCurrentThread() != loadSave.get())
        requestSessionApply();
}

// Lays out what loadFromTree reads back: the meta properties on the node itself, a copy of the
// asset entry, and the session without its marker as a child. Whatever the target held before is
// removed.
void InternalPlugin::saveToTree (juce::ValueTree target)
{
    if (! target.isValid())
        return;
    target.removeAllChildren (nullptr);
    target.removeAllProperties (nullptr);
    target.copyPropertiesFrom (metaTree, nullptr);
    if (auto asset = metaTree.getChildWithName ("asset"); asset.isValid())
        target.appendChild (asset.createCopy(), nullptr);
    target.appendChild (getSessionTree (false), nullptr);
}

// The worker is stopped first, or it could apply the old state after the new one has arrived.
// Without a child of this processor's state type, only the meta data changes.
void InternalPlugin::loadFromTree (juce::ValueTree source)
{
    stopLoadSave();
    resetPresetTrees();
    copyMetaFrom (source);
    setPresetMeta (source);
    if (auto session = source.getChildWithName (getStateIdentifier()); session.isValid())
        loadSession (session);
}

bool InternalPlugin::isStateModified() const
{
    const juce::ScopedLock sl (stateLock);
    // The first comparison only asks whether both handles point to the same data, which is quick;
    // the full comparison runs when they do not.
    return stateTree != presetTree && ! stateTree.isEquivalentTo (presetTree);
}

// A null is ignored, so the last play head stays set, and setting the same one again does nothing.
void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
    {
        juce::AudioPluginInstance::setPlayHead (newPlayHead);
        wake_count::bump();
    }
}

// Input and output must match and be mono or stereo. Mono into stereo is refused, and so is a
// layout without a main input.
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
    auto text = p->getName (10);
    if (effectsHost == nullptr)
        return text;
    // Walks the slots from 3 down to 0 and puts the effect's name in front when the parameter
    // belongs to it: "Cutoff" in a slot that holds "Filter" becomes "(Filter) Cutoff". The limit
    // of 10 applies to the parameter's name before the prefix is added.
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
    // The standalone program is always reported as an instrument, even when it has inputs.
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

// ---- own virtual operations ----------------------------------------------------------

bool InternalPlugin::addPlugin (juce::PluginDescription* description)
{
    if (auto* chain = getEffectsHost())
        return chain->addPlugin (description);
    // With no chain to receive it, the description is deleted here. It must therefore come from
    // new, and the caller must not use it after the call.
    std::unique_ptr<juce::PluginDescription> owned (description);
    return true;
}

namespace
{
    bool isAnySlotBusy (const std::unique_ptr<EffectsHost>& chain) { return chain != nullptr && chain->isAnyEffectBusy(); }
}

bool InternalPlugin::isLoadingOrBusy()
{
    // Modes 0 and 2, reading settings and applying a session, count as busy and stop the process
    // step. Mode 3, saving, does not, so the sound goes on during a save.
    if (loadSave->isThreadRunning() && (loadSave->mode == 2 || loadSave->mode == 0))
        return true;
    return isAnySlotBusy (effectsHost);
}

// Narrower than isLoadingOrBusy: true only for a session apply with no other loading going on.
// processBlock then keeps the process step running while the fade goes down.
bool InternalPlugin::isFadingForSessionLoad()
{
    return loadSave->isThreadRunning() && loadSave->mode == 2 && ! isLoadingOwnContent() && ! isAnySlotBusy (effectsHost);
}

bool InternalPlugin::isSaving()
{
    return loadSave->isThreadRunning() && loadSave->mode == 3;
}

void InternalPlugin::setOwned (bool owned)
{
    // The second test makes sure the property exists afterwards: false on a tree without it equals
    // the default, but is written all the same.
    if ((bool) metaTree.getProperty ("owned", false) != owned || ! metaTree.hasProperty ("owned"))
        metaTree.setProperty ("owned", owned, nullptr);
}

// Ownership is recorded in the preset's asset entry and in the library, and either one is enough.
// If only one says so, the other is brought up to date, so the answer holds when just one of them
// is at hand later.
bool InternalPlugin::isAssetOwned()
{
    const int id = getAssetId();
    if (id == -1)
        return true; // a preset without a store item is never blocked
    auto& library = getSharedData().getLibraryManager();
    const bool inAsset = metaTree.getChildWithName ("asset").getProperty ("owned", false);
    // Only the library's own record: a lookup here sends no request.
    const juce::ScopedLock sl (library.libraryLock);
    auto record = library.getSamplesTree().getChildWithProperty ("id", id);
    const bool inLibrary = record.getProperty ("owned", false);
    if (! inAsset && ! inLibrary)
        return false;
    if (! inAsset)
        setAssetOwned (true);
    if (! inLibrary && record.isValid())
        record.setProperty ("owned", true, nullptr);
    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = getAssetNode();
    if ((bool) asset.getProperty ("owned", false) != owned || ! asset.hasProperty ("owned"))
        asset.setProperty ("owned", owned, nullptr);
}

juce::String InternalPlugin::getPresetPluginVersion()
{
    return metaTree.getProperty ("plugin_version").toString() + " "
           + metaTree.getChildWithName ("asset").getProperty ("plugin_version").toString();
}

juce::Component* InternalPlugin::showDebug()
{
    getSharedData().debugDisplay = true;
    return nullptr;
}

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    // The tree is shared by every processor of this name, and their threads.
    {
        const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
        // Swaps the placeholder tree for the shared one. The pluginName written next marks this
        // processor as having read its settings: saveSettings writes no file without it, and the
        // property methods look the tree up by name instead.
        settingsTree = getSharedData().getSettingsTree (getName());
        settingsTree.setProperty ("pluginName", getName(), nullptr);
        armToRecord = settingsTree.getProperty ("armToRec", armToRecord);
        // The list is rebuilt with exactly ten entries, empty where nothing was stored, to match
        // the ten that saveSettings writes.
        favourites.clearQuick();
        for (int i = 0; i < 10; ++i)
            favourites.add (settingsTree.getProperty ("favorite" + juce::String (i)).toString());
    }

    // The parameters are read on the message thread: a subclass that is being destroyed
    // has already released members this thread would otherwise still be walking.
    auto readParams = [weak = juce::WeakReference<InternalPlugin> (this)]
    {
        if (auto* self = weak.get())
        {
            const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
            self->liveParam->loadState (self->settingsTree);
            for (auto* p : self->params)
                p->loadMidiMap (self->settingsTree);
            self->outNode.loadMidiMaps (self->settingsTree);
            self->sendChangeMessage();
        }
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        readParams();
    else
        juce::MessageManager::callAsync (readParams);
}

juce::var InternalPlugin::getSettingsProperty (const juce::String& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
    // A processor that never read its settings (an effect in a chain) still shares the tree of
    // its name, which the editor frame keeps its own keys in.
    auto tree = settingsTree.hasProperty ("pluginName") ? settingsTree : sharedData->getSettingsTree (getName());
    // A juce identifier may not be built from an empty string, so an empty name is turned away
    // before one is made.
    if (! tree.isValid() || name.isEmpty())
        return defaultValue;
    return tree.getProperty (juce::Identifier (name), defaultValue);
}

void InternalPlugin::setSettingsProperty (const juce::String& name, const juce::var& value)
{
    const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
    auto tree = settingsTree.hasProperty ("pluginName") ? settingsTree : sharedData->getSettingsTree (getName());
    if (tree.isValid() && name.isNotEmpty())
        tree.setProperty (juce::Identifier (name), value, nullptr);
}

void InternalPlugin::saveSettings()
{
    juce::ValueTree snapshot;
    juce::String pluginName;
    {
        const juce::ScopedLock sl (MidiLearner::settingsTreeLock());
        for (int i = 0; i < 10; ++i)
            settingsTree.setProperty ("favorite" + juce::String (i), favourites[i], nullptr);
        liveParam->saveState (settingsTree);
        settingsTree.setProperty ("armToRec", armToRecord, nullptr);
        for (auto* p : params)
            p->saveMidiMap (settingsTree);
        // Without this property the settings were never read, and writing now would replace the
        // user's file with defaults.
        if (! settingsTree.hasProperty ("pluginName"))
            return;
        pluginName = settingsTree.getProperty ("pluginName").toString();
        // The copy lets the file be written after the lock is released, so other processors and
        // threads do not wait for the disk.
        snapshot = settingsTree.createCopy();
    }
    // Written through a temporary file, so a failed write leaves the old settings in place.
    const auto file = MySharedData::getSettingsFile (pluginName);
    if (! writeValueTreeFile (file, snapshot))
        notify ("The settings could not be saved to " + file.getFullPathName()
                + ". The settings saved before are kept.");
}

// ---- set-up --------------------------------------------------------------------------

void InternalPlugin::registerParameters()
{
    // Starts after the parameters already registered, so a second call adds only new ones. It
    // relies on both lists having the same order.
    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        // From here the juce base class owns the parameter. markOwnedByHost records that, so the
        // destructor does not delete it again.
        addHostedParameter (std::unique_ptr<HostedParameter> (p));
        p->markOwnedByHost();
        p->addListener (this);
    }
    // Gestures can start from a MIDI mapping on the audio thread: never grow there.
    gesturesInProgress.ensureStorageAllocated (params.size());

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

// topLevel has to be set first, because loadSettingsOnce returns at once for any other processor.
void InternalPlugin::makeTopLevel()
{
    topLevel = true;
    if (effectsHost == nullptr)
    {
        effectsHost = std::make_unique<EffectsHost>();
        effectsHost->setWindowOwner (this);
        effectsHost->addChangeListener (this);
        effectsHost->setHostName ("FXHost");
        effectsHost->setDisplayName ("Effects Host");
        // The count is compared after each try, as a chain that refuses another slot would
        // otherwise keep this loop going forever.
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

// Creates the chain on demand, but only for a top processor, so others can get null. Unlike
// makeTopLevel it adds no slots to the new chain.
EffectsHost* InternalPlugin::getEffectsHost()
{
    if (effectsHost == nullptr && isTopLevel())
    {
        effectsHost = std::make_unique<EffectsHost>();
        effectsHost->setWindowOwner (this);
        effectsHost->addChangeListener (this);
    }
    return effectsHost.get();
}

// ---- modulators ----------------------------------------------------------------------

int InternalPlugin::getNumModulators() const
{
    const juce::ScopedLock sl (modLock);
    return modulators.size();
}

// The counted pointer keeps the modulator alive for the caller even if the slot is replaced
// meanwhile. A slot out of range gives null.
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

// Puts a new modulator into an existing slot. A locked slot or one out of range is left alone
// without notice, and the scalars the parameters hold for the slot stay, so they apply to the new
// modulator.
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
    wake_count::bump();
    modulatorsChanged.sendChangeMessage();
}

// The returned raw pointer is kept alive by the list alone, so it is valid only as long as the
// slot is not replaced or removed.
AutoMod* InternalPlugin::appendModulator (int type)
{
    auto fresh = AutoMod::create (type);
    {
        const juce::ScopedLock sl (modLock);
        modulators.add (fresh);
    }
    wake_count::bump();
    modulatorsChanged.sendChangeMessage();
    return fresh.get();
}

// Takes the first slot that fits: an empty one, or one of the same type that no parameter uses or
// that this parameter already uses. If slot 0 has the type but serves other parameters and slot 1
// is empty, slot 1 is filled. Only when none fits is a slot appended. A parameter closed to
// modulation gives null.
AutoMod* InternalPlugin::assignModulator (int type, MidiParam* parameter)
{
    if (parameter != nullptr && parameter->modulationDisabled)
        return nullptr;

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

// The scalars for the slot are zeroed before the modulator goes, so no parameter follows whatever
// takes that slot next. The last remaining modulator is replaced by an empty one instead of being
// removed, which keeps the list from becoming empty.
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
                // Marked before it enters the list, so the first block that meets it sees the mark
                // and has the change announced from the message thread.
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
            // Scalars are stored by slot number, so those behind the gap move down with their
            // modulators. With slot 1 removed, 0.2, 0, 0.3, 0.7 becomes 0.2, 0.3, 0.7, 0.
            for (int i = slot; i < vo->getNumModScalars() - 1; ++i)
            {
                vo->setModScalar (i, vo->getModScalar (i + 1));
                vo->setModScalar (i + 1, 0.0f);
            }
        }
    }
    wake_count::bump();
    modulatorsChanged.sendChangeMessage();
}

// Changes only the end of the list: extra modulators are taken off the back and missing ones are
// added as empty slots, while the rest stay as they are.
void InternalPlugin::resizeModulators (int count)
{
    // Declared outside the locked block, so the removed modulators are destroyed after the lock is
    // released and the audio thread does not wait for that.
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
    wake_count::bump();
    modulatorsChanged.sendChangeMessage();
}

// ---- host display --------------------------------------------------------------------

namespace
{
    // One bit per kind of change, so that several changes fit into a single atomic value.
    enum HeldDisplayChange { heldLatency = 1, heldParameterInfo = 2, heldProgram = 4, heldNonParameterState = 8 };
}

void InternalPlugin::tellHostDisplayChanged (const ChangeDetails& details)
{
    if (! isTopLevel() || host_thread::messageThreadIsHosts())
        updateHostDisplay (details);
    else
        hostDisplayRelay.hold (details);
}

void InternalPlugin::HostDisplayRelay::hold (const ChangeDetails& details)
{
    // Changes are merged until they can be delivered: a latency change followed by a program
    // change holds 1 | 4 = 5 and reaches the host as one call.
    held.fetch_or ((details.latencyChanged ? heldLatency : 0) | (details.parameterInfoChanged ? heldParameterInfo : 0)
                   | (details.programChanged ? heldProgram : 0) | (details.nonParameterStateChanged ? heldNonParameterState : 0));
    startTimer (100);
}

void InternalPlugin::HostDisplayRelay::timerCallback()
{
    // The timer keeps running and asks again 100 ms later, so a change is held, not lost, while
    // the message thread is not the host's.
    if (! host_thread::messageThreadIsHosts())
        return;
    // Stopped before the bits are taken. The other way round, a change held between the two steps
    // would have its fresh timer stopped and stay undelivered.
    stopTimer();
    if (const auto bits = held.exchange (0); bits != 0)
        owner.updateHostDisplay (ChangeDetails().withLatencyChanged ((bits & heldLatency) != 0)
                                                .withParameterInfoChanged ((bits & heldParameterInfo) != 0)
                                                .withProgramChanged ((bits & heldProgram) != 0)
                                                .withNonParameterStateChanged ((bits & heldNonParameterState) != 0));
}

// ---- focus ---------------------------------------------------------------------------

bool InternalPlugin::hasFocus() const
{
    // Compares addresses only. The chain in the scope is not used, as it may belong to another
    // processor.
    return focusScope->chain.load() == effectsHost.get();
}

void InternalPlugin::grabFocus()
{
    // The exchange also tells who had the focus before, so a repeated call sends no message.
    auto* mine = effectsHost.get();
    if (focusScope->chain.exchange (mine) == mine)
        return;
    sendChangeMessage();
}

void InternalPlugin::shareFocusWith (const InternalPlugin& owner)
{
    focusScope = owner.focusScope;
}

void InternalPlugin::releaseEffectsHost()
{
    auto* chain = effectsHost.get();
    // Clears the focus only if it is on this chain, so another processor's focus survives. It
    // comes before the reset, so the shared scope does not keep the address of a deleted chain.
    focusScope->chain.compare_exchange_strong (chain, nullptr);
    effectsHost.reset();
}

// ---- load/save -----------------------------------------------------------------------

void InternalPlugin::loadSettingsOnce()
{
    if (! isTopLevel() || settingsTree.getNumProperties() > 0)
        return;
    // Makes the tree non-empty at once, so a further call returns early even while the thread is
    // still reading. loadSettings later replaces this tree with the shared one.
    settingsTree.setProperty ("loaded", true, nullptr);
    stopThreadCooperatively (*loadSave, 1000);
    loadSave->mode = 0;
    loadSave->pending = getStateTree();
    ++settingsReads;
    loadSave->startThread();
    wake_count::bump();
}

void InternalPlugin::applyWaitingStateNow()
{
    if (! applyPending.load())
        return;
    // The worker is stopped first, then the apply runs on the calling thread. applySession ignores
    // the worker's stop signal in that case, so it is carried through to the end.
    stopThreadCooperatively (*loadSave, 3000);
    stateAppliedInPlace = getStateTree();
    loadSave->pending = stateAppliedInPlace;
    applySession (*loadSave);
}

void InternalPlugin::startLoadSave (int modeToRun)
{
    // mode and pending are written only while the thread is stopped. pending shares its data with
    // stateTree, which is why the apply takes stateLock when it adds to it.
    stopThreadCooperatively (*loadSave, 3000);
    loadSave->mode = modeToRun;
    loadSave->pending = getStateTree();
    loadSave->startThread();
    wake_count::bump();
}

// One block's time plus 3 ms, held between 8 and 60. 512 samples at 48 kHz give about 13.7 ms, 64
// samples would give 4.3 and are raised to 8, and 4096 samples at 44.1 kHz would give about 96 and
// are cut to 60.
double InternalPlugin::quietGapMs() const
{
    // A running host delivers the next block within about one block's time; longer without
    // one, and nothing is playing that a fade could hide.
    const auto rate = setupRate.load();
    const auto block = setupBlock.load();
    const auto blockMs = rate > 0.0 && block > 0 ? 1000.0 * block / rate : 0.0;
    return juce::jlimit (8.0, 60.0, blockMs + 3.0);
}

// Writes the pending tree into the live processor in a fixed order: fade out, take applyLock,
// create missing tree children, then load the modulators, the parameters, the host's later edits,
// the strips and the extra state. It may be stopped between the steps.
void InternalPlugin::applySession (PlugLoadSave& thread)
{
    // Run in place on another thread (the apply of a preset loaded while the processor is
    // built), a stop signalled to the load/save thread earlier is not this apply's.
    const bool onOwnThread = juce::Thread::getCurrentThread() == &thread;
    auto stopRequested = [&] { return onOwnThread && thread.threadShouldExit(); };
    // Fade to the dry signal first. Only blocks move the fade: when none comes within a
    // block's time of the request there is no sound to hide the change from, and it is
    // applied at once. Once blocks come, a longer pause is needed to tell a host that has
    // stopped from a loaded machine's scheduling gaps.
    loadCrossfade.target = -100.0f;
    wake_count::bump();
    const auto firstGap = quietGapMs();
    const auto blockMs = setupRate.load() > 0.0 ? 1000.0 * setupBlock.load() / setupRate.load() : 0.0;
    // At least a quarter of a second, more for very long blocks: 512 samples at 48 kHz give 250
    // ms, while 8192 at 44.1 kHz last about 186 ms and give about 372.
    const auto laterGap = juce::jmax (250.0, 2.0 * blockMs);
    const auto requested = blocksSeen.load();
    // A fade already on its way means blocks ran since the load made the processor busy,
    // even before this thread got to look.
    const auto atStart = loadCrossfade.current.load();
    const bool blocksCame = atStart < 0.0f && atStart > -100.0f;
    auto seen = requested;
    auto lastArrival = juce::Time::getMillisecondCounterHiRes();
    // Ends when the fade has arrived, or at once if the processor was never prepared or is
    // suspended, since no block would move the fade then.
    while (loadCrossfade.current.load() != -100.0f && setupRate.load() > 0.0 && ! isSuspended())
    {
        if (stopRequested())
            return;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (const auto count = blocksSeen.load(); count != seen)
        {
            seen = count;
            lastArrival = now;
        }
        else if (now - lastArrival > (seen == requested && ! blocksCame ? firstGap : laterGap))
        {
            break;
        }
        thread.wait (1);
    }
    // Waits for a block that is still in its fading process step. Later blocks fail their tryEnter
    // and skip that step, so it does not meet half-loaded values.
    const juce::ScopedLock applying (applyLock);

    auto tree = thread.pending;
    // A stop leaves applyPending raised on purpose of the state: what was loaded may be
    // incomplete, and getSessionTree goes on answering with the pending tree.
    if (stopRequested())
        return;
    // There is nothing to apply, but the flag still has to go down, or getSessionTree would answer
    // from the pending tree from now on.
    if (! tree.isValid() || tree.getNumChildren() == 0)
    {
        applyPending = false;
        return;
    }

    const bool marker = tree.getChildWithName ("session").isValid();
    // Persistence 0 is always loaded, 1 only from a state with the session marker, and any other
    // kind not at all. The enabled switch follows its own rule: a top processor keeps its current
    // setting.
    const auto loadsState = [&] (MidiParam* p)
    {
        return p == enabledParam ? ! isTopLevel() : (p->persistence == 0 || (p->persistence == 1 && marker));
    };
    {
        // The children the parameters' loads would add are added here, in the same order,
        // under the state lock: the message thread compares this tree meanwhile.
        const juce::ScopedLock sl (stateLock);
        if (loadsState (enabledParam) && ! enabledParam->isMeta)
            tree.getOrCreateChildWithName (enabledParam->getParamName(), nullptr);
        for (auto* p : params)
            if (p != enabledParam && loadsState (p) && ! p->isMeta)
                tree.getOrCreateChildWithName (p->getParamName(), nullptr);
    }

    if (loadsState (enabledParam))
        enabledParam->loadState (tree);

    // A state without the number counts as four modulators, and a saved 0 is raised to 1 so that
    // the list does not become empty.
    const int numMods = juce::jmax (1, (int) tree.getProperty ("numOfMods", 4));
    resizeModulators (numMods);

    for (int i = 0; i < numMods; ++i)
    {
        if (stopRequested())
            return;
        auto child = tree.getChildWithName ("mod" + juce::String (i));
        auto current = getModulator (i);
        const bool isLocked = current != nullptr && current->locked.load();

        int type = -1;
        // A state that does not name the type is told apart by its children: Phase gives 1, Attack
        // 3 and Steps 4, in that order of testing. A missing or childless entry empties an
        // unlocked slot, and one that matches nothing leaves the slot as it is.
        if (child.hasProperty ("modType"))
        {
            type = (int) child.getProperty ("modType");
            if (isLocked && current->type.load() != type)
                continue; // a locked slot keeps its modulator and its state
        }
        else if (! child.isValid() || child.getNumChildren() == 0)
        {
            if (! isLocked)
                setModType (i, 0);
            continue;
        }
        else if (child.getChildWithName ("Phase").isValid())
            type = 1;
        else if (child.getChildWithName ("Attack").isValid())
            type = 3;
        else if (child.getChildWithName ("Steps").isValid())
            type = 4;
        else
            continue;

        // An unlocked slot gets a new modulator even when the type is the same, so nothing from
        // the old one's running state carries over. A locked slot of the right type keeps its
        // object and only takes the saved values.
        if (current == nullptr || current->type.load() != type || ! isLocked)
            setModType (i, type);
        if (auto mod = getModulator (i))
        {
            // Its parameters' loads add the children a saved modulator lacks, in the tree
            // the message thread copies meanwhile.
            const juce::ScopedLock sl (stateLock);
            mod->setState (child);
        }
    }

    for (auto* p : params)
        if (p != enabledParam && loadsState (p))
            p->loadState (tree);
    // The host's last word wins: an edit it made to the top processor after the state
    // arrived stands.
    if (isTopLevel())
    {
        const auto loaded = pendingLoadStamp.load (std::memory_order_acquire);
        for (auto* p : params)
            if (p != enabledParam && p->hostEditedSince (loaded))
                p->reapplyHostEdit();
    }

    if (stopRequested())
        return;
    {
        const juce::ScopedLock sl (stateLock);
        inNode.loadState (tree.getChildWithName ("inNode"));
        outNode.loadState (tree.getChildWithName ("outNode"));
    }
    loadExtraState (tree);

    if (stopRequested())
        return;
    if (defaultPresetName == getCurrentPresetName())
        setOwned (true);
    // Lowered only after everything is loaded. A save requested in the meantime is answered from
    // the pending tree, not from half-loaded parameters.
    applyPending = false;

    // The rest belongs to the message thread: the settings read starts this thread again.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this)]
    {
        // The processor may have been destroyed before the message loop reaches this callback; the
        // weak reference is null then and nothing happens.
        if (auto* self = weak.get())
        {
            if (self->isTopLevel())
                self->loadSettingsOnce();
            self->sendPresetChanged();
            self->sendChangeMessage();
            self->tellHostDisplayChanged (juce::AudioProcessor::ChangeDetails().withLatencyChanged (true)
                                                                                 .withParameterInfoChanged (true)
                                                                                 .withProgramChanged (true));
        }
    });
}

// The maps of persistence 2 parameters come from the state tree and are posted first. loadSettings
// posts its own reading afterwards, so where both hold a map for a parameter, the settings are
// read last.
void InternalPlugin::readSettings (PlugLoadSave& thread)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this), pending = thread.pending]
    {
        if (auto* self = weak.get())
            for (auto* p : self->params)
                if (p->persistence == 2)
                    p->loadMidiMap (pending);
    });
    loadSettings();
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

// ---- threads -------------------------------------------------------------------------

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& o) : juce::Thread ("Plug Load-Save Thread"), owner (o) {}

// A juce thread must not be destroyed while it runs, and this one uses its owner throughout, so
// the destructor waits for it to finish.
InternalPlugin::PlugLoadSave::~PlugLoadSave() { stopThreadCooperatively (*this, 10000); }

void InternalPlugin::PlugLoadSave::run()
{
    // Held for the whole job, so code that takes loadLock elsewhere waits until the load, save or
    // settings read is over.
    const juce::ScopedLock sl (owner.loadLock);
    // The mode was set before the thread was started and is read once here. Values other than 0, 2
    // and 3 end the thread without doing anything.
    switch (mode.load())
    {
        case 0: owner.readSettings (*this); break;
        case 2: owner.applySession (*this); break;
        case 3: owner.savePreset(); break;
        default: break;
    }
}

