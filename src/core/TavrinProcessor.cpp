#include "TavrinProcessor.h"
#include "PreviewOwner.h"
#include "web/API_Adaptor_Deleting.h"
#include "BlockBuffer.h"
#include "Constants.h"
#include "FileUtils.h"
#include "PlayHeadPiece.h"
#include "WakeCount.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/Tavrin_Editor.h"
#include "ui/widgets/AP_Editor.h"
#include "ui/widgets/StyleSheet.h"

TavrinProcessor::TavrinProcessor() : InternalPlugin (stereoBuses())
{
    using ParamIcon = StyleSheet::ParamIcon;
    typeId = 30;
    armToRecord = true;
    // The shipped plug-in and program reach the service only through this setting.
    getSharedData().applyServiceAddressSetting();

    auto lastProject = getLastProjectFile();
    if (lastProject != juce::File() && ! lastProject.existsAsFile())
        writeFileSafely (lastProject, [] (juce::OutputStream&) { return true; });

    addCommand ("Rec New Loop", 0xFFFF0000, 2, false, ParamIcon::record);
    addCommand ("Stack New Loop", 0xFFFF0000, 2, false, ParamIcon::layers);
    addCommand ("Add New Loop", 0xFF808080, 2, true, ParamIcon::plus);
    addCommand ("Rec Current Loop", 0xFFFF0000, 1, true, ParamIcon::record);
    addCommand ("Play Current Loop", 0xFF008000, 2, true, ParamIcon::play);
    addCommand ("Stop Current Loop", 0xFF0000FF, 2, true, ParamIcon::stop);
    addCommand ("Stack Current Loop", 0xFFFF0000, 1, true, ParamIcon::layers);
    addCommand ("Clear Current Loop", 0xFF808080, 2, true, ParamIcon::clear);

    // Pad 0 exists before the parameters that follow the focused pad; it starts without a clip.
    appendPad (false);
    auto* pad0 = getPad (0);
    auto* playSpeed = addParam (new MidiParam ("Play Speed", pad0->getParam (SamplePlayer::speedParam)));
    playSpeed->setModeRange (2, juce::NormalisableRange<float> (-24.0f, 24.0f), false);
    playSpeed->setPitchQuantisation (4095);
    auto* tempo = addParam (new MidiParam ("Tempo", pad0->getParam (SamplePlayer::tempoParam)));
    auto* pitch = addParam (new MidiParam ("Pitch", pad0->getParam (SamplePlayer::pitchSemisParam)));
    // A sweeping master modulator on these would restretch the focused pad every block.
    tempo->modulationDisabled = true;
    pitch->modulationDisabled = true;
    pitch->setModeRange (2, juce::NormalisableRange<float> (-24.0f, 24.0f), false);
    pitch->setPitchQuantisation (4095);
    addParam (new MidiParam ("Resync", pad0->getParam (SamplePlayer::resyncParam)))->isMeta = true;
    addParam (new MidiParam ("Sync Loop", pad0->getParam (SamplePlayer::syncLockParam)));
    // The host sees these under the main processor's names, not the pad's.
    const char* linkedNames[] = { "Play Speed", "Tempo", "Pitch", "Resync", "Sync Loop" };
    for (int i = 0; i < 5; ++i)
        getParam (8 + i)->setLabel (linkedNames[i]);

    masterSync = addParam (new MidiParam ("Master Sync", juce::NormalisableRange<float> (0.0f, 1.0f)));
    masterSync->setButtonMode (false);
    masterSync->isMeta = true;
    masterSync->setLabel ("Sync to DAW");
    masterSync->getValueObject()->colour = 0xFFFFD700;
    masterSync->setDefault (1.0f, true);
    masterSync->setRealValue (1.0f);

    stackDecay = addParam (new MidiParam ("Stack Decay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stackDecay->setFullRange (-120.0f, 0.0f);
    stackDecay->setSkewForCentre (-12.0f);
    stackDecay->setUnits ("dB");
    stackDecay->setDefault (0.95f, true);
    stackDecay->setRealValue (-6.0f);

    thruNode.getVolume().setLabel ("Thru");
    loopsNode.getVolume().setLabel ("Loops");
    auto* thruVolume = addParam (new MidiParam ("Thruput Volume", &thruNode.getVolume()));
    thruVolume->applyValue (0.05f, false);
    addParam (new MidiParam ("Loops Volume", &loopsNode.getVolume()));

    addCommand ("Next Loop", 0xFFD3D3D3, 2, false, ParamIcon::next)->isMeta = false;
    addCommand ("Previous Loop", 0xFFD3D3D3, 2, false, ParamIcon::previous)->isMeta = false;

    registerParameters();
    pad0->grabFocus();
    relinkToFocusedPad();
    commandPump.start();
}

TavrinProcessor::~TavrinProcessor()
{
    // An apply or a rescan walks the parameters and pads: they end before any member goes.
    stopContentScanner();
    stopLoadSave();
    commandPump.stop();
    const juce::ScopedLock sl (padLock);
    for (int i = pads.size(); --i >= 0;)
    {
        pads[i]->player->removeChangeListener (this);
        pads.remove (i);
    }
    removedPads.clear();
}

// ---- pads ----------------------------------------------------------------------------

void TavrinProcessor::preparePadSlot (PadSlot& slot)
{
    const int block = juce::jmax (1, getBlockSize());
    slot.output.setSize (2, block);
    slot.midi.ensureSize (4096);
    if (getSampleRate() > 0.0)
        slot.player->prepareToPlay (getSampleRate(), block);
}

void TavrinProcessor::clearPadModulation() noexcept
{
    const juce::ScopedLock sl (padLock);
    for (auto* slot : pads)
        for (auto* p : slot->player->getParams())
            if (p->getModOffset() != 0.0f)
                p->setModOffset (0.0f);
}

void TavrinProcessor::addPad()
{
    appendPad (true);
}

void TavrinProcessor::appendPad (bool withOneBar)
{
    auto slot = std::make_unique<PadSlot>();
    slot->player = std::make_unique<SamplePlayer>();
    auto* pad = slot->player.get();
    pad->letOwnerPollPendingWork();
    pad->shareFocusWith (*this);
    // A pad runs its own modulators (its "Automation" module) inside this processor's block.
    pad->modAccumulate = true;
    pad->armToRecord = true;
    pad->setLooping (true);
    if (auto* head = getPlayHead())
        pad->setPlayHead (head);
    preparePadSlot (*slot);
    // Set before the pad is in the list, so no block sees the clip change.
    if (withOneBar)
        pad->setClipLength (juce::jmax (1, getSharedData().getSamplesPerBar()));
    pad->setMeasureLengthBase (1.0f);
    int index = 0;
    {
        const juce::ScopedLock sl (padLock);
        index = pads.size();
        pads.add (slot.release());
    }
    wake_count::bump(); // a new pad has not rested yet
    pad->setPlayerIndex (index);
    pad->addChangeListener (this);
    pad->grabFocus();
}

int TavrinProcessor::getNumPads() const
{
    const juce::ScopedLock sl (padLock);
    return pads.size();
}

SamplePlayer* TavrinProcessor::getPad (int index) const
{
    const juce::ScopedLock sl (padLock);
    auto* slot = pads[index];
    return slot != nullptr ? slot->player.get() : nullptr;
}

int TavrinProcessor::getFocusedPadIndex() const
{
    const auto* focused = getFocusedChain();
    const juce::ScopedLock sl (padLock);
    for (int i = pads.size(); --i >= 0;)
        if (focused != nullptr && (const EffectsHost*) pads[i]->player->getPadChain() == focused)
            return i;
    return -1;
}

SamplePlayer* TavrinProcessor::getFocusedPad() const
{
    return getPad (getFocusedPadIndex());
}

void TavrinProcessor::removePad (int index)
{
    std::unique_ptr<PadSlot> slot;
    {
        const juce::ScopedLock sl (padLock);
        if (! juce::isPositiveAndBelow (index, pads.size()))
            return;
        slot.reset (pads.removeAndReturn (index));
    }
    slot->player->removeChangeListener (this);
    for (int i = index; i < getNumPads(); ++i)
        getPad (i)->setPlayerIndex (i);
    // The audio thread holds the pad lock while it runs the pads, so once the slot is out of
    // the list no block reaches it; deleting it still waits for the message thread.
    removedPads.add (slot.release());
    // Views of the pad list follow the processor's change messages.
    sendChangeMessage();
    juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this)] {
        if (auto* self = dynamic_cast<TavrinProcessor*> (weak.get()))
            self->deleteRemovedPads();
    });
}

void TavrinProcessor::deleteRemovedPads()
{
    removedPads.clear();
}

void TavrinProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    const juce::ScopedLock sl (padLock);
    for (auto* slot : pads)
        slot->player->setPlayHead (newPlayHead);
}

void TavrinProcessor::relinkToFocusedPad()
{
    auto* pad = getFocusedPad();
    if (pad == nullptr)
        return;
    // Main parameter -> the focused pad's parameter it stands for.
    const std::pair<int, int> links[] = {
        { recCurrentLoop, SamplePlayer::recordParam }, { stopCurrentLoop, SamplePlayer::stopParam },
        { stackCurrentLoop, SamplePlayer::stackParam }, { 8, SamplePlayer::speedParam },
        { 9, SamplePlayer::tempoParam }, { 10, SamplePlayer::pitchSemisParam },
        { 11, SamplePlayer::resyncParam }, { 12, SamplePlayer::syncLockParam },
    };
    for (auto [mainIndex, padIndex] : links)
        if (auto* main = getParam (mainIndex); main != nullptr)
            if (auto* own = pad->getParam (padIndex); own != nullptr && main->getValueObject() != own->getValueObject())
                main->setValueObject (own->getValueObject());
}

void TavrinProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    relinkToFocusedPad();
}

juce::File TavrinProcessor::getLastProjectFile()
{
    return DataFolders::child (userDataRoot, "lastProject.flc");
}

MidiParam* TavrinProcessor::addCommand (const juce::String& name, juce::uint32 colour, int buttonMode, bool wholeViaBeatIndex,
                                        StyleSheet::ParamIcon icon)
{
    auto* p = addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setButtonMode (buttonMode == 2);
    p->isMeta = true;
    p->getValueObject()->setColour (colour, true);
    StyleSheet::setParamIcons (*p->getValueObject(), icon, icon);
    if (wholeViaBeatIndex)
        p->setBeatQuantisation (6);
    else
        p->getValueObject()->integerValues = true;
    return p;
}

void TavrinProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    {
        const juce::ScopedLock sl (padLock);
        for (auto* slot : pads)
        {
            slot->output.setSize (2, samplesPerBlock);
            slot->midi.ensureSize (4096);
            slot->player->prepareToPlay (sampleRate, samplesPerBlock);
        }
    }
    if (padScratch.getNumChannels() != 2 || padScratch.getNumSamples() != samplesPerBlock)
        padScratch.setSize (2, samplesPerBlock);
    thruBuffer.setSize (2, 2 * samplesPerBlock);
    loopsBus.setSize (2, 2 * samplesPerBlock);
    preparedBlock = 2 * samplesPerBlock;
    thruNode.prepare (getSampleRate(), samplesPerBlock);
    loopsNode.prepare (getSampleRate(), samplesPerBlock);
}

void TavrinProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    auto rms = [&buffer, n] (int ch) { return (n == 0 || buffer.hasBeenCleared()) ? 0.0f : buffer.getRMSLevel (ch, 0, n); };
    inputLevel[0] = c > 0 ? rms (0) : 0.0f;
    if (c > 1)
        inputLevel[1] = rms (1);

    if (n > preparedBlock || c == 0)
        return; // more than prepared for: pass the block on untouched

    // Lengths within what prepare allocated; both are written in full below. Silence stays
    // marked cleared, so the strips, the sums and the level readings skip its samples.
    thruBuffer.setSize (2, n, false, false, true);
    loopsBus.setSize (2, n, false, false, true);
    const bool inputSilent = isExactlySilent (buffer);
    if (inputSilent)
    {
        thruBuffer.clear();
    }
    else
    {
        thruBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        if (c > 1)
            thruBuffer.copyFrom (1, 0, buffer, 1, 0, n);
        else
            thruBuffer.clear (1, 0, n);
    }

    // Each pad runs its whole block path (chain, strip, launch gain) on its own copy of the
    // input; the loops bus sums what comes out. A pad whose step did not run adds nothing.
    loopsBus.clear();
    {
        const juce::ScopedLock sl (padLock);
        // Against the prepared size, not the last block's: a short block must not shut the
        // pads out of every longer one after it.
        const bool padsRun = n <= juce::jmax (1, getBlockSize());
        const bool quiet = inputSilent && midi.isEmpty() && ! getSharedData().noAudioProcessing.load();
        // Pads that all rested stay unvisited while nothing could wake one: what they would
        // do is advance settled ramps and add nothing.
        const auto wakes = wake_count::current();
        const bool asleep = padsRun && quiet && letPadsSleep.load() && padsSleep (wakes);
        blocksAsleep = asleep ? blocksAsleep + 1 : 0;
        blocksPadsSlept += asleep ? 1 : 0;
        const bool visit = padsRun && ! asleep;
        bool anyStepRan = false, allRested = visit && quiet && ! pads.isEmpty();
        for (auto* slot : pads)
        {
            if (! visit)
                break;
            // A pad's output is its render: its input only feeds its meters and modulators,
            // so silence needs no copy, and a quiet pad can see at once that it may rest.
            auto& out = slot->output;
            out.setSize (juce::jmin (2, c), n, false, false, true);
            if (inputSilent)
                out.clear();
            else
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    out.copyFrom (ch, 0, buffer, ch, 0, n);
            slot->midi.clear();
            slot->midi.addEvents (midi, 0, n, 0);
            slot->player->processBlock (out, slot->midi);
            anyStepRan = anyStepRan || slot->player->didProcessStepRun();
            allRested = allRested && slot->player->didRestLastBlock() && slot->player->restIsSettled();
        }
        if (! asleep)
            noteRestingPads (allRested, wakes);
        // While any pad is soloed only the soloed ones are heard; the others still play on.
        // Asked only when some pad has something to add: resting pads add nothing.
        if (anyStepRan)
        {
            auto soloed = [] (PadSlot* slot) { return slot->player->getOutputNode().getSolo().getValueObject()->getValue() != 0.0f; };
            const bool anySolo = std::any_of (pads.begin(), pads.end(), soloed);
            for (auto* slot : pads)
            {
                if (! slot->player->didProcessStepRun() || (anySolo && ! soloed (slot)))
                    continue;
                auto& out = slot->output;
                for (int ch = 0; ch < 2; ++ch)
                    loopsBus.addFrom (ch, 0, out, juce::jmin (ch, out.getNumChannels() - 1), 0, n);
            }
        }
    }
    buffer.clear();

    loopsNode.process (loopsBus);
    thruNode.process (thruBuffer);

    buffer.addFrom (0, 0, loopsBus, 0, 0, n);
    buffer.addFrom (0, 0, thruBuffer, 0, 0, n);
    if (c > 1)
    {
        buffer.addFrom (1, 0, loopsBus, 1, 0, n);
        buffer.addFrom (1, 0, thruBuffer, 1, 0, n);
    }

    outputLevel[0] = rms (0);
    if (c > 1)
        outputLevel[1] = rms (1);
}

bool TavrinProcessor::innerMayRest() noexcept
{
    // The pads sleep and would sleep again; the thru and loops strips have settled.
    return letPadsSleep.load() && blocksAsleep > 0 && padsSleep (wake_count::current()) && thruNode.gainsSettled()
           && loopsNode.gainsSettled();
}

void TavrinProcessor::restInner (int) noexcept
{
    ++blocksAsleep;
    ++blocksPadsSlept;
    for (int c = 0; c < 2; ++c)
        inputLevel[c] = outputLevel[c] = 0.0f;
}

bool TavrinProcessor::padsSleep (std::uint32_t wakes) const noexcept
{
    // What a resting pad looks at that no wake count covers: the transport (a host may move
    // its clock on every block, so not the host time) and the process-wide flags.
    if (! padsAsleep.resting || wakes != padsAsleep.wakes || blocksAsleep >= maxBlocksAsleep || processWideWorkWaits())
        return false;
    return restPosition() == padsAsleep.position;
}

void TavrinProcessor::noteRestingPads (bool allRested, std::uint32_t wakes) noexcept
{
    padsAsleep.resting = allRested;
    padsAsleep.wakes = wakes;
    if (allRested)
        padsAsleep.position = restPosition();
}

juce::AudioPlayHead::PositionInfo TavrinProcessor::restPosition() const
{
    auto position = PlayHeadPiece::positionOf (getPlayHead()).orFallback (juce::AudioPlayHead::PositionInfo {});
    position.setHostTimeNs ({});
    return position;
}

void TavrinProcessor::parameterValueChanged (int index, float value)
{
    if (isLoadingOrBusy() || ! juce::isPositiveAndBelow (index, (int) pendingCommandValue.size()))
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        runCommand (index, value);
        return;
    }
    // Commands that add or delete pads allocate: the message thread runs them.
    pendingCommandValue[(size_t) index] = value;
    pendingCommands.fetch_or (1u << index);
}

bool TavrinProcessor::runPendingWork()
{
    auto pending = pendingCommands.exchange (0);
    bool worked = pending != 0;
    for (int i = 0; pending != 0; ++i, pending >>= 1)
        if (pending & 1u)
            runCommand (i, pendingCommandValue[(size_t) i].load());
    // A command may add or delete pads: each pad is looked up afresh.
    for (int i = 0; i < getNumPads(); ++i)
        if (auto* pad = getPad (i))
            worked = pad->handlePendingWork() || worked;
    return worked;
}

bool TavrinProcessor::hasPendingWork() const noexcept
{
    if (pendingCommands.load() != 0)
        return true;
    // The audio thread holds the list for a block's pads: look again shortly rather than wake
    // the pump (and its busy spell) for nothing; only a list held on and on sends it to look.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (1);
        const juce::ScopedTryLock stl (padLock);
        if (stl.isLocked())
            return std::any_of (pads.begin(), pads.end(), [] (PadSlot* slot) { return slot->player->hasPendingWork(); });
    }
    return true; // the message thread looks instead
}

void TavrinProcessor::runCommand (int index, float value)
{
    auto* p = getParam (index);
    if (p == masterSync)
    {
        hostSync = masterSync->getRealValue() != 0.0f;
        return;
    }
    if (p == stackDecay)
    {
        const float dB = stackDecay->getRealValue();
        const float gain = dB > -100.0f ? juce::Decibels::decibelsToGain (dB, -1000.0f) : 0.0f;
        for (int i = 0; i < getNumPads(); ++i)
            if (auto* pad = getPad (i))
                pad->getParam (SamplePlayer::stackDecayParam)->setRealValue (gain);
        sendChangeMessage();
        return;
    }

    const bool acts = value != 0.0f;
    const int focused = getFocusedPadIndex();
    auto* pad = getPad (focused);
    switch (index)
    {
        case recNewLoop:
        case stackNewLoop:
            if (! acts)
                return;
            if (pad != nullptr && pad->isRecording())
            {
                pad->stopRecording();
                return;
            }
            addPad();
            if (auto* last = getPad (getNumPads() - 1))
            {
                if (index == recNewLoop)
                {
                    last->startNewRecording();
                }
                else
                {
                    // Layers land on the new pad's silent bar.
                    last->setLooping (true);
                    last->setStacking (true, true);
                }
            }
            break;
        case addNewLoop:
            if (! acts)
                return;
            addPad();
            break;
        case playCurrentLoop:
            if (! acts || pad == nullptr)
                return;
            pad->setStacking (false, true);
            pad->startPlayback (-1, 1.0f);
            break;
        case clearCurrentLoop:
            if (! acts || pad == nullptr)
                return;
            if ((pad->hasClip() && ! pad->isLoadingOrBusy()) || getNumPads() == 1)
            {
                pad->getParam (SamplePlayer::clearParam)->setRealValue (value);
            }
            else
            {
                if (pad->hasFocus())
                    if (auto* next = getPad ((focused + 1) % getNumPads()))
                        next->grabFocus();
                removePad (focused);
            }
            break;
        case 17:
        case 18:
        {
            if (! acts)
                return;
            const int count = getNumPads();
            if (count == 0)
                return;
            const int next = index == 17 ? (focused + 1) % count : (focused + count - 1) % count;
            if (auto* target = getPad (juce::jmax (0, next)))
                target->grabFocus();
            relinkToFocusedPad();
            break;
        }
        default:
            break;
    }
    sendChangeMessage();
}

void TavrinProcessor::saveExtraState (juce::ValueTree tree)
{
    auto own = tree.getOrCreateChildWithName ("Tavrin", nullptr);
    const auto mainName = getPresetMeta().getProperty ("name", "untitled").toString();
    for (int i = 0; i < getNumPads(); ++i)
    {
        auto* pad = getPad (i);
        pad->saveMidiMappings (own.getOrCreateChildWithName ("playerMidi" + juce::String (i), nullptr));
        auto meta = pad->getPresetMeta();
        if (meta.getProperty ("title").toString().isEmpty())
            meta.setProperty ("title", mainName + "_" + juce::String (i), nullptr);
        pad->saveExtraState (own.getOrCreateChildWithName ("player" + juce::String (i), nullptr));
    }
    // The master effects belong to the project as much as the pads do.
    if (auto* chain = getEffectsHost())
        chain->saveState (own.getOrCreateChildWithName ("mainChain", nullptr));
}

void TavrinProcessor::loadExtraState (juce::ValueTree tree)
{
    auto own = tree.getChildWithName ("Tavrin");
    if (own.isValid())
    {
        auto load = [weak = juce::WeakReference<InternalPlugin> (this), own] {
            auto* self = dynamic_cast<TavrinProcessor*> (weak.get());
            if (self == nullptr)
                return;
            self->loadPads (own);
        };
        // Pads are made and deleted on the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            load();
        }
        else
        {
            ++applyStepsPosted;
            juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this), load]
            {
                load();
                if (auto* self = dynamic_cast<TavrinProcessor*> (weak.get()))
                    --self->applyStepsPosted;
            });
        }
    }
    auto chainState = own.getChildWithName ("mainChain");
    if (chainState.isValid())
        if (auto* chain = getEffectsHost())
            chain->loadState (chainState);
}

void TavrinProcessor::loadPads (juce::ValueTree own)
{
    {
        {
            int i = 0;
            for (; i < 100; ++i)
            {
                auto state = own.getChildWithName ("player" + juce::String (i));
                if (! state.isValid())
                    break;
                if (i >= getNumPads())
                    addPad();
                getPad (i)->loadExtraState (state);
                if (auto midiState = own.getChildWithName ("playerMidi" + juce::String (i)); midiState.isValid())
                    getPad (i)->loadMidiMappings (midiState);
            }
            while (getNumPads() > i)
                removePad (getNumPads() - 1);
            if (getFocusedPad() == nullptr)
                if (auto* first = getPad (0))
                    first->grabFocus();
            relinkToFocusedPad();

            // While the state's values arrived one by one, the focused pad may have reacted to
            // a half-applied state (a lock not yet lifted resets the speed): its values are set
            // again now that the state is whole, the lock first.
            if (auto state = getStateTree(); state.isValid())
                for (int index : { 12, 8, 9, 10 })
                    getParam (index)->loadState (state);
        }
    }
}

juce::Component* TavrinProcessor::createUI()
{
    return new Tavrin_Editor (*this);
}

juce::AudioProcessorEditor* TavrinProcessor::createEditor()
{
    auto* content = createUI();

    // The newest editor is where the user auditions: its processor plays the preview.
    PreviewOwner::claim (this);

    // A self-deleting client only when it will queue something: otherwise it would wait
    // for its queue to empty until shutdown.
    if (! API_Adaptor::hasSessionStarted() && ! API_Adaptor::endpoint ("usage/start_session/").isEmpty())
        (new API_Adaptor_Deleting())->startSession();

    // The house colour is only for a first start: a colour the user picked is kept.
    const bool seedStored = getSharedData().getSettingsTree (getName()).hasProperty ("UISeedColor");

    auto* editor = new AP_Editor (content, this);
    auto& header = editor->getLayout();
    header.showPresetControls();
    if (auto* main = dynamic_cast<Tavrin_Editor*> (content))
        for (auto* item : main->getHeaderItems())
            header.addToHeader (item);
    editor->resized();
    header.metronome.setVisible (true);
    header.resized();

    if (! seedStored)
    {
        auto seed = juce::Colour (0xFF00008B).withBrightness (0.25f);
        seed = seed.withSaturation (juce::jmin (1.0f, seed.getSaturation() * 0.5f));
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->setSeedColour (seed);
        editor->sendLookAndFeelChange();
    }
    return editor;
}
