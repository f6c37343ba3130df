/*
 * Builds a sample pad, answers questions about its playback, does its message-thread work, and
 * saves, loads and prepares it. The parameter list is built in a fixed order, because parameters
 * are looked up by index. Requests reach the message thread as atomic flags and queued commands,
 * which hasPendingWork() tests and handlePendingWork() carries out. Loading first stops a take and
 * empties the clip, then restores points and modes, and loads the audio after them; prepare()
 * sizes the buffers and reloads audio stored at another sample rate.
 */
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayerMidiAdaptor.h"
#include "core/Constants.h"
#include "core/ThreadUtils.h"
#include "presets_library/LibraryManager.h"
#include "ui/widgets/SettingsWindow.h"
#include "ui/widgets/StyleSheet.h"

std::atomic<int> SamplePlayer::playerCounter { 0 };
std::atomic<int> SamplePlayer::soloCount { 0 };

namespace
{
    // Hues start at lime, one third of the circle, and move on by a twelfth per cue: cue index 4
    // gets 2/3, which is blue.
    juce::uint32 cueColour (int i)
    {
        const juce::Colour lime (0xff00ff00);
        return juce::Colour::fromHSV (lime.getHue() + (float) i / 12.0f, lime.getSaturation(), lime.getBrightness(), lime.getFloatAlpha()).getARGB();
    }

    void setColour (MidiParam* p, juce::uint32 argb, bool keepAlpha = true)
    {
        p->getValueObject()->setColour (argb, keepAlpha);
    }
}

SamplePlayer::SamplePlayer()
    : InternalPlugin (stereoBuses())
{
    isPadPlayer = true;
    typeId = -1;

    // The envelope, the pad's number, the enabled switch, the cues, the clip, the strip unmuted.
    envelope.setSampleRate (44100);
    envelope.updateStageTimes();
    // The atomic increment gives pads built on different threads different numbers. The third pad
    // gets 2, so its chain is named "Sampler2" and shown as "Sampler 3".
    playerIndex = playerCounter++;
    if (auto* enabled = getEnabledParam())
    {
        enabled->applyValue (1.0f, false);
        enabled->setLabel ("enabled");
    }
    for (int i = 0; i < numCues; ++i)
        cuePoints[(size_t) i] = (float) i * 0.125f;
    clip = std::make_unique<AudioClip>();
    outNode.getMute().setRealValue (0.0f);

    // The loop points first, then the parameter list in index order.
    loopPoints.add (new MidiParam ("In", juce::NormalisableRange<float> (0.0f, 1.0f)));
    loopPoints.add (new MidiParam ("Out", juce::NormalisableRange<float> (0.0f, 1.0f)));
    buildParameters();

    // The host sees the list.
    registerParameters();

    // The adaptor, the take with its helper, then the chain.
    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);
    take = std::make_unique<TakeBuffer>();
    // The helper refers to both the take and the clip, so both must exist first.
    recordHelper = std::make_unique<LoopRecordHelper> (*take, *clip);
    take->reserve (2 * juce::jmax (1, getSharedData().getSamplesPerBar()));

    // The pad's chain, named after the pad, replaces any chain the base made.
    effectsHost = std::make_unique<SamplePlayerEffectsHost> (*this);
    effectsHost->setHostName ("Sampler" + juce::String (playerIndex));
    effectsHost->setDisplayName ("Sampler " + juce::String (playerIndex + 1));
    effectsHost->setWindowOwner (this);
    effectsHost->addChangeListener (this);

    // Change broadcasters deliver on the message thread whichever thread registers,
    // so no message-manager lock is taken here (a pad may be built on a load thread).
    clip->addChangeListener (this);
    recordHelper->addChangeListener (this);
    getSharedData().getLibraryManager().addChangeListener (this);

    rates.reserve (4096);
    segmentRates.reserve (2048);
    startTimerHz (30);
}

SamplePlayer::~SamplePlayer()
{
    // The pad's own floating windows (its preset browser) hold the pad: they go first.
    if (juce::MessageManager::existsAndIsCurrentThread())
        SettingsWindow::removeAllOwnedBy (this);
    // A batch upload and a rescan stop before anything of the pad goes.
    batchUploader.reset();
    stopContentScanner();
    stopTimer();
    midiAdaptor.reset();
    InternalPlugin* self = this;
    // Clears the shared entry if it still points to this pad; when another pad has been launched
    // since, the exchange fails and leaves that one.
    getFocusScope().lastLaunched.compare_exchange_strong (self, nullptr);
    stopLoadSave();
    // The listener is removed before cancel(), so a change sent by the cancelled recording cannot
    // reach onLoopRecordDone(). The clip goes last because the helper works on it.
    recordHelper->removeChangeListener (this);
    recordHelper->cancel();
    clip->removeChangeListener (this);
    getSharedData().getLibraryManager().removeChangeListener (this);
    if (effectsHost != nullptr)
        effectsHost->removeChangeListener (this);
    releaseEffectsHost();
    clip.reset();
}

MidiParam* SamplePlayer::addPadParam (const juce::String& name, juce::NormalisableRange<float> range)
{
    return addParam (new MidiParam (name, range));
}

// Each parameter's index is its place in this sequence, and constants such as soloParam and
// syncLockParam rely on it: a call added in the middle shifts every later parameter. The indices
// run from 0 to 41.
void SamplePlayer::buildParameters()
{
    // Modes 1 and 2 pass false and true to setButtonMode(), mode 0 leaves it unset; colour 0 keeps
    // the parameter's own colour.
    auto button = [this] (const juce::String& name, bool snapping, int mode, juce::uint32 colour) {
        auto* p = addPadParam (name, snapping ? buttonRange : juce::NormalisableRange<float> (0.0f, 1.0f));
        if (mode == 1)
            p->setButtonMode (false);
        else if (mode == 2)
            p->setButtonMode (true);
        if (colour != 0)
            setColour (p, colour);
        return p;
    };

    // 0-5: transport buttons.
    using ParamIcon = StyleSheet::ParamIcon;
    auto icons = [] (MidiParam* p, ParamIcon inactive, ParamIcon active) {
        StyleSheet::setParamIcons (*p->getValueObject(), inactive, active);
        return p;
    };
    auto* launch = icons (button ("Launch", true, 0, 0xff008000), ParamIcon::play, ParamIcon::play);
    launch->setLabel ("Launch");
    launch->getValueObject()->timeStamped = true;
    icons (button ("Record", true, 1, 0xffff0000), ParamIcon::record, ParamIcon::record);
    icons (button ("Play", false, 2, 0xff008000), ParamIcon::play, ParamIcon::play)->getValueObject()->timeStamped = true;
    icons (button ("Stop", true, 2, 0xff0000ff), ParamIcon::stop, ParamIcon::stop);
    icons (button ("Stack", true, 1, 0xffff0000), ParamIcon::layers, ParamIcon::none);
    button ("Clear", true, 2, 0);

    // 6-21: cues and their clear buttons.
    for (int i = 0; i < numCues; ++i)
    {
        auto* cue = button ("Cue" + juce::String (i + 1), true, 2, cueColour (i));
        cue->setLabel (juce::String (i + 1));
        cue->getValueObject()->timeStamped = true;
    }
    for (int i = 0; i < numCues; ++i)
    {
        auto* clearCue = button ("Clear Cue" + juce::String (i + 1), false, 2, 0);
        clearCue->setLabel ("X");
        setColour (clearCue, cueColour (i), false);
    }

    // 22-25: linked copies of the output strip.
    for (auto* p : outNode.getParams())
        addParam (new MidiParam (juce::String(), p));
    // These are links, so this write reaches the output strip's own solo parameter.
    params.getUnchecked (soloParam)->setRealValue (0.0f);

    // 26: the fraction of the old layer a stack pass keeps, shown as a percentage.
    auto* decay = addPadParam ("Stack Decay", juce::NormalisableRange<float> (0.0f, 1.0f));
    decay->setSkewForCentre (0.2f);
    decay->getValueObject()->setUnits ("%");
    decay->setDefault (0.0f, true);
    decay->setRealValue (0.0f);

    // 27-30: the envelope's stages.
    struct Stage { const char* name; MidiParam& source; float value; };
    const Stage stages[] = { { "Attack", envelope.getAttackParam(), 0.0f }, { "Decay", envelope.getDecayParam(), 0.0f },
                             { "Sustain", envelope.getSustainParam(), 1.0f }, { "Release", envelope.getReleaseParam(), 0.02f } };
    for (const auto& s : stages)
    {
        auto* p = addParam (new MidiParam (s.name, &s.source));
        // The values are positions from 0 to 1, not times, and applying them through the link sets
        // the envelope itself. Release therefore starts at position 0.02 of its range, not at 0.02
        // seconds.
        p->setDefault (s.value, true);
        p->applyValue (s.value, false);
    }

    // 31-35: tempo, pitch, speed, direction and measure.
    auto* tempo = addPadParam ("Tempo", juce::NormalisableRange<float> (0.125f, 8.0f));
    tempo->setSkew (0.4);
    tempo->setDefault (1.0f, false);
    tempo->setRealValue (1.0f);

    auto* pitch = addPadParam ("PitchSemis", juce::NormalisableRange<float> (-12.0f, 12.0f));
    pitch->setLabel ("Pitch");
    pitch->setRealValue (0.0f);
    // The default is a position in the range, and 0.5 of -12 to 12 is 0 semitones.
    pitch->setDefault (0.5f, true);
    pitch->getValueObject()->setUnits ("semis");
    pitch->setModeRange (2, juce::NormalisableRange<float> (-12.0f, 12.0f), false);
    pitch->setPitchQuantisation (4095);

    auto* speed = addPadParam ("Speed", juce::NormalisableRange<float> (-24.0f, 24.0f));
    speed->setRealValue (0.0f);
    speed->setDefault (0.5f, true);
    speed->getValueObject()->setUnits ("semis");
    speed->setModeRange (2, juce::NormalisableRange<float> (-24.0f, 24.0f), false);

    auto* freq = addPadParam ("Freq", juce::NormalisableRange<float> (-64.0f, 64.0f));
    freq->setRealValue (1.0f);
    // 0.5078125 of the 128-wide range is 65, and -64 + 65 gives the same 1 as set above.
    freq->setDefault (0.5078125f, true);

    addPadParam ("Measure Length Base", juce::NormalisableRange<float> (0.125f, 32.0f))->setRealValue (1.0f);

    // 36-38: slicing.
    auto* sliceTrigger = addPadParam ("Slice Trigger", juce::NormalisableRange<float> (0.0f, 1.0f));
    setColour (sliceTrigger, 0xffffd700);
    icons (sliceTrigger, ParamIcon::slices, ParamIcon::none);
    auto* sliceLength = addPadParam ("Slice Length", juce::NormalisableRange<float> (0.015625f, 16.0f));
    sliceLength->setSkew (0.2);
    sliceLength->setRealValue (0.25f);
    {
        // Repeats the bounds and skew of the parameter's own range, so a change to one has to be
        // made in the other.
        juce::NormalisableRange<float> beats (0.015625f, 16.0f);
        beats.skew = 0.2f;
        sliceLength->setModeRange (1, beats, false);
    }
    sliceLength->setBeatQuantisation (3);
    sliceLength->setUnits ("meas");
    sliceLength->setDisplayStyle ("1/");
    addPadParam ("Slice Offset", juce::NormalisableRange<float> (0.0f, 1.0f));

    // 39-41: synchronisation.
    button ("Resync", false, 1, 0xffffd700);
    auto* syncPosition = button ("Sync Position", false, 1, 0xffffffff);
    syncPosition->setDefault (1.0f, true);
    auto* syncLock = icons (button ("Sync Lock", false, 1, 0xffffd700), ParamIcon::lock, ParamIcon::none);
    syncLock->setDefault (1.0f, true);
    syncLock->setRealValue (1.0f);

    jassert (params.size() == numPadParams);
}

float SamplePlayer::paramValue (int index) const noexcept
{
    auto* p = juce::isPositiveAndBelow (index, params.size()) ? params.getUnchecked (index) : nullptr;
    return p != nullptr ? p->getValueObject()->getValue() : 0.0f;
}

SamplePlayerEffectsHost* SamplePlayer::getPadChain() const noexcept
{
    return dynamic_cast<SamplePlayerEffectsHost*> (effectsHost.get());
}

void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    if (effectsHost != nullptr)
        effectsHost->setPlayHead (newPlayHead);
}

// ---- queries ------------------------------------------------------------------------

bool SamplePlayer::hasClip() const
{
    return clip != nullptr && ! clip->isLoading() && clip->getNumSamples() > 0;
}

bool SamplePlayer::isPlaying() const
{
    // Read once, so the three comparisons see the same state even if another thread changes it
    // between them. A pad that is recording or has a take pending does not count as playing.
    const auto s = playState.load();
    return hasClip() && ! recording.load() && ! takePending.load() && (s == 2 || s == 3 || s == 4);
}

bool SamplePlayer::isTrack() const
{
    // Longer than one minute: at 44100 Hz the limit is 2646000 samples.
    return clip != nullptr && (double) clip->getNumSamples() > 60.0 * sharedData->sampleRate.load();
}

double SamplePlayer::getPlayProgress() const
{
    const auto n = clip->getNumSamples();
    if (! isPlaying() || n <= 0)
        return 0.0;
    return juce::jmin (1.0, positionForViews.load() / n);
}

float SamplePlayer::getInBarPhase() const
{
    // In at 0.75 with a measure value of 2 gives 1.5, which is half way through a bar.
    return std::fmod (loopPoints[0]->getRealValue() * paramValue (measureLengthParam), 1.0f);
}

void SamplePlayer::resetPitch()
{
    params.getUnchecked (pitchSemisParam)->setRealValue (0.0f);
}

bool SamplePlayer::isSyncLocked() const
{
    return paramValue (syncLockParam) != 0.0f;
}

juce::File SamplePlayer::getClipFile() const
{
    return clip->getAudioFile();
}

float SamplePlayer::estimateClipTempo() const
{
    const double n = clip->getNumSamples();
    const double r = sharedData->sampleRate.load();
    if (n > 60.0 * r)
        return 0.0f;
    if ((int) r != 0 && n != 0.0)
    {
        // Treats the clip as one bar of four beats: 240 divided by its seconds. Two seconds give
        // 120 directly; eight seconds give 30, doubled to 60 and then 120. The 80 to 200 window
        // spans more than a factor of two, so doubling or halving cannot step over it.
        double t = 240.0 / (n / r);
        int steps = 0;
        while (t < 80.0 && steps < 20)
        {
            t *= 2.0;
            ++steps;
        }
        while (t > 200.0 && steps < 20)
        {
            t /= 2.0;
            ++steps;
        }
        if (t >= 80.0 && t <= 200.0)
            return (float) t;
    }
    return 120.0f;
}

float SamplePlayer::velocityToGain (float velocity) noexcept
{
    // The fifth root lifts soft notes: 0.5 becomes 0.87, then -10.4 dB, a gain of about 0.30.
    // Velocity 0 ends at -80 dB, not at silence.
    const float c = juce::jlimit (0.0f, 1.0f, std::pow (velocity, 0.2f));
    // A negative velocity makes std::pow return NaN for this fractional exponent, and that is
    // turned into silence.
    if (std::isnan (std::pow (velocity, 0.2f)))
        return 0.0f;
    const float db = c * 80.0f - 80.0f;
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

SamplePlayer* SamplePlayer::getLastLaunchedPad() const noexcept
{
    // Only pads store themselves there.
    return static_cast<SamplePlayer*> (getFocusScope().lastLaunched.load());
}

// ---- message-thread work -----------------------------------------------------------

bool SamplePlayer::handlePendingWork()
{
    clip->collectGarbage();
    bool worked = false;
    messageCommands.drain ([this, &worked] (const PadCommand& c)
    {
        worked = true;
        runMessageCommand (c);
    });
    reserveTakeRoom();
    // The call stands on the left so that it runs even when worked is already true.
    worked = refreshDirtyLevels() || worked;
    // exchange() takes the request and lowers the flag in one step, so a request raised while
    // clearClip() runs stays for the next pass.
    if (clearRequested.exchange (false))
    {
        worked = true;
        clearClip();
    }
    if (focusPending.exchange (false))
    {
        worked = true;
        grabFocus();
    }
    if (changePending.exchange (false))
    {
        worked = true;
        sendChangeMessage();
    }
    // True during a recording or stack pass too, even when nothing was done, so a caller can keep
    // polling.
    return worked || isRecording() || isStacking();
}

bool SamplePlayer::hasPendingWork() noexcept
{
    // Looks at the same flags without taking them. Work added to handlePendingWork() needs its
    // test here too. wouldGrow() covers reserveTakeRoom(), which has no flag of its own.
    return clip->hasRetiredAudio() || messageCommands.getNumReady() > 0 || dirtyLevels.load() != 0
        || clearRequested.load() || focusPending.load() || changePending.load() || isRecording() || isStacking()
        || take->wouldGrow (takeRoomWanted());
}

void SamplePlayer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (handleLoadingChange (source))
        return;
    if (source == recordHelper.get())
    {
        onLoopRecordDone();
        return;
    }
    if (source == effectsHost.get())
    {
        sendChangeMessage();
        return;
    }
    InternalPlugin::changeListenerCallback (source);
}

// ---- state --------------------------------------------------------------------------

void SamplePlayer::saveExtraState (juce::ValueTree parent)
{
    auto tree = parent.getOrCreateChildWithName ("samplePlayer", nullptr);

    if (effectsHost != nullptr)
        effectsHost->saveState (tree);
    envelope.getState (tree);
    tree.setProperty ("playMode", playMode.load(), nullptr);

    // A recording that was never written goes to the user's media folder first.
    auto data = clip->getData();
    // Runs before clip->saveState(), so the clip has its file by the time its state is written.
    if (data->buffer.getNumSamples() > 0 && clip->getAudioFile() == juce::File() && userMediaFolder != juce::File())
    {
        auto meta = getMetaTree();
        auto pack = meta.getProperty ("pack", "User").toString();
        auto title = meta.getProperty ("title", "untitled").toString();
        // The test is on the cleaned name because one made up of characters a file name cannot
        // hold would end up empty. The file then lands under user id, pack and title.
        if (sanitiseFileName (pack).isEmpty())
            pack = "User";
        if (sanitiseFileName (title).isEmpty())
            title = "untitled";
        auto userFolder = safeChildFile (userMediaFolder, juce::String (getSharedData().getUserId()));
        auto packFolder = safeChildFile (userFolder, pack);
        auto file = safeChildFile (packFolder, title + ".wav");
        if (file != juce::File())
            clip->writeToFile (file);
    }
    // The upload of the pad's own audio arrives with the web-client work; never here.

    clip->saveState (tree);
    for (int i = numCues - 1; i >= 0; --i)
        tree.setProperty ("playPoint" + juce::String (i), (double) cuePoints[(size_t) i].load(), nullptr);
    for (int i = 1; i >= 0; --i)
        tree.setProperty ("loopPoint" + juce::String (i), (double) loopPoints[i]->getRealValue(), nullptr);
    tree.setProperty ("entranceType", entranceType.load(), nullptr);
    tree.setProperty ("soloEntranceType", soloEntranceType.load(), nullptr);
    tree.setProperty ("tempoEntranceType", tempoEntranceType.load(), nullptr);
    // Older states never held the strip; a load then keeps its defaults.
    outNode.saveState (tree);

    // Cue and loop points, play mode and entrances travel with the sample in the library.
    auto item = getSharedData().getLibraryManager().findItemWithPath (clip->getPath());
    // Copies properties, not child nodes, over those of the library item that has the same path.
    if (item.isValid() && clip->getPath().isNotEmpty())
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto key = tree.getPropertyName (i);
            item.setProperty (key, tree[key], nullptr);
        }
}

void SamplePlayer::loadExtraState (juce::ValueTree parent)
{
    // A take in progress belongs to the state being replaced: it must not end later and
    // overwrite the clip this state loads.
    recording = false;
    stacking = false;
    takeStartPending = false;
    takeStopRequested = false;
    stackAfterRecording = false;
    recordEndArmed = false;
    recordHelper->cancel();
    takePending = false;
    clip->clear();
    measureFitPending = false;
    // A load thread told to stop leaves here with the clip cleared and the old take cancelled.
    if (juce::Thread::currentThreadShouldExit())
        return;

    // Requests made for the former clip are dropped, or the new one could start by itself once
    // loaded.
    playWhenLoaded = false;
    launchRequested = false;
    loopRunning = false;

    auto tree = parent.getOrCreateChildWithName ("samplePlayer", nullptr);
    outNode.loadState (tree);
    if (effectsHost != nullptr)
        effectsHost->loadState (tree);
    envelope.setState (tree);

    for (int i = numCues - 1; i >= 0; --i)
    {
        // A state without this cue keeps the current one. Negative values for the first four cues
        // are replaced by quarters, so cue index 3 becomes 0.75.
        auto v = (float) (double) tree.getProperty ("playPoint" + juce::String (i), (double) cuePoints[(size_t) i].load());
        if (i < 4 && v < 0.0f)
            v = (float) i * 0.25f;
        cuePoints[(size_t) i] = v;
    }
    for (int i = 1; i >= 0; --i)
    {
        auto* p = loopPoints[i];
        const auto& h = p->getNormalisableRange();
        // The state holds the real value, while applyValue() takes a position from 0 to 1, so the
        // value is snapped into range and then converted.
        const auto v = h.snapToLegalValue ((float) (double) tree.getProperty ("loopPoint" + juce::String (i), 0.0));
        p->applyValue (h.convertTo0to1 (v), true);
    }

    entranceType = (int) tree.getProperty ("entranceType", entranceType.load());
    soloEntranceType = (bool) tree.getProperty ("soloEntranceType", false);
    tempoEntranceType = (int) tree.getProperty ("tempoEntranceType", tempoEntranceType.load());
    params.getUnchecked (recordParam)->setRealValue (0.0f);
    playMode = (int) tree.getProperty ("playMode", playMode.load());
    applyPlayMode();
    lockTempoControls();

    // Loaded after the points and play mode, so the settings the audio will be used with are
    // already in place.
    clip->loadState (tree);
    findMissingClip();
    askForChangeMessage();
}

// ---- preparing ----------------------------------------------------------------------

void SamplePlayer::prepare (double sampleRate, int maxBlock)
{
    if (effectsHost != nullptr)
        effectsHost->prepareToPlay (sampleRate, maxBlock);

    // The ramp lasts 50 ms, which is 2400 samples at 48000 Hz. It starts finished, so playback
    // does not glide from an earlier playback rate.
    rateRamp.length = (int) std::floor (sampleRate * 0.05);
    rateRamp.current = rateRamp.target;
    rateRamp.stepsLeft = 0;
    if (sampleRate > 0.0)
    {
        envelope.setSampleRate ((int) sampleRate);
        envelope.updateStageTimes();
    }
    renderBuffer.setSize (2, maxBlock);
    renderBuffer.clear();
    rates.reserve ((size_t) (10 * maxBlock));
    segmentRates.reserve ((size_t) (4 * maxBlock));
    rates.resize ((size_t) maxBlock, 0.0f);
    // 10 ms per tail: 480 samples at 48000 Hz. jmax keeps one sample when the rate is too low.
    releaseTail.setLength (juce::jmax (1, (int) (sampleRate / 100.0)));
    tailScratch.setSize (2, juce::jmax (1, (int) (sampleRate / 100.0)));
    reserveTakeRoom();

    // Audio loaded at another rate is loaded again at this one.
    const auto file = clip->getAudioFile();
    // Read before setSampleRate() replaces it, or the comparison below would find no difference.
    const auto stored = clip->getSampleRate();
    clip->setSampleRate (sampleRate);
    // Audio with no file on disk cannot be reloaded and stays as it is; a stored rate of 0 also
    // skips the reload.
    if (file.existsAsFile() && stored != sampleRate && stored > 0.0)
    {
        const auto path = file.getFullPathName();
        clip->clear();
        loadFile (path);
    }
}
