/*
 * Routes each parameter change to the thread that acts on it: changes that rework the clip, the
 * tempo or a recording run on the message thread, while stop, stack and cue clearing are queued
 * for the audio thread. Work for another thread travels as a PadCommand holding the parameter
 * index and value. Both sides share flags such as stopRequested, loopRunning and stacking, and the
 * cuePoints array, where a negative entry means unset. Within an audio block, cue presses and the
 * loop roll become sample-offset triggers through queueTrigger.
 */
#include "engine/SamplePlayer.h"
#include "core/WakeCount.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayerMidiAdaptor.h"

// Reactions to parameter changes, clearing and stopping, cues, loop roll, the measure and
// the pad's MIDI maps.

bool SamplePlayer::reactsOnMessageThread (int index) noexcept
{
    // An index listed here reaches reactOnMessageThread, so a new case there needs its entry here
    // too, or its change is never delivered.
    switch (index)
    {
        case syncLockParam:
        case resyncParam:
        case tempoParam:
        case pitchSemisParam:
        case speedParam:
        case recordParam:
        case clearParam:
        case measureLengthParam:
            return true;
        default:
            return false;
    }
}

void SamplePlayer::handleParameterChange (int index, float value)
{
    if (reactsOnMessageThread (index))
    {
        // This test also fails when no message manager exists; the change is then queued like one
        // from any other thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            reactOnMessageThread (index, value);
            return;
        }
        // The sound stops right away, without waiting for the queued clear; clearClip empties the
        // clip later, on the message thread.
        if (index == clearParam && value > 0.0f)
            stopWithTail();
        PadCommand c;
        c.kind = PadCommand::reaction;
        c.index = index;
        c.value = value;
        postToMessageThread (c);
        return;
    }

    // The clear-cue parameters sit next to each other, one per cue, so index minus
    // firstClearCueParam is the cue number.
    const bool clearsCue = index >= firstClearCueParam && index < firstClearCueParam + numCues;
    if (index == stopParam || index == stackParam || clearsCue)
    {
        PadCommand c;
        c.kind = PadCommand::reaction;
        c.index = index;
        c.value = value;
        audioCommands.push (c);
        wake_count::bump();
    }
    // "Launch", "Play" and the cues act through their time-stamped lists in the block.
}

void SamplePlayer::reactOnMessageThread (int index, float v)
{
    switch (index)
    {
        case syncLockParam:
            // Only loop pads and tracks follow the lock; for other pads switching it on changes
            // nothing here.
            if (isSyncLocked() && (playMode.load() == loopMode || isTrack()))
            {
                resync();
                lockTempoControls();
            }
            break;
        case resyncParam:
            if (v > 0.0f)
                resync();
            else
                applyPlayMode();
            break;
        case tempoParam:
        case pitchSemisParam:
        case speedParam:
            applyPlayMode();
            break;
        case recordParam:
            // The order of these tests matters. A running recording is ended by either button
            // value, a take still pending swallows the change, an empty pad starts recording, and
            // a loaded pad treats the button as its stack switch.
            if (recording.load())
                stopRecording();
            else if (takePending.load())
                break;
            else if (! hasClip())
            {
                // The parameter is read afresh because v may have waited in the queue while the
                // button changed back.
                if (paramValue (recordParam) != 0.0f)
                    startNewRecording();
            }
            else
            {
                // The stack parameter is kept equal to the record button, so both show the same
                // state.
                setQuietly (stackParam, v);
                setStacking (v != 0.0f, true);
            }
            break;
        case clearParam:
            if (v > 0.0f)
            {
                // The button is put back to 0 before the work starts. A reaction to that 0 fails
                // the v > 0 test, so it cannot clear twice.
                params.getUnchecked (clearParam)->setRealValue (0.0f);
                clearClip();
            }
            break;
        case measureLengthParam:
            if (hasClip() && ! recording.load() && v != 0.0f)
                setMeasureLengthBase (paramValue (measureLengthParam));
            break;
        default:
            break;
    }
}

void SamplePlayer::reactOnAudioThread (int index, float v) noexcept
{
    if (index == stopParam)
    {
        // A momentary button: its release must not stop what started since.
        if (v > 0.0f)
            stopWithTail();
    }
    else if (index == stackParam)
    {
        setStacking (v != 0.0f, false);
    }
    else if (index >= firstClearCueParam && index < firstClearCueParam + numCues && v > 0.5f)
    {
        // With -1 the cue counts as unset, so its next press in handleCueEvents stores a new
        // position instead of starting playback.
        cuePoints[(size_t) (index - firstClearCueParam)] = -1.0f;
        askForChangeMessage();
    }
}

void SamplePlayer::postToMessageThread (const PadCommand& c) noexcept
{
    messageCommands.push (c);
}

void SamplePlayer::runMessageCommand (const PadCommand& c)
{
    switch (c.kind)
    {
        case PadCommand::reaction:
            reactOnMessageThread (c.index, c.value);
            break;
        case PadCommand::clearForTake:
            // The recording may have ended between posting and running this command; the check
            // keeps a late command from emptying the clip.
            if (recording.load())
                clip->clear();
            break;
        case PadCommand::finishTake:
            finishTakeOnMessageThread (c.a, c.b, c.c, c.d, c.rate);
            break;
        case PadCommand::stackClip:
            // The state is tested again here because a clip or a take may have arrived while the
            // command was queued. If the pad is still empty, it gets one bar of silence as its
            // clip.
            if (! hasClip() && ! recording.load() && ! takePending.load())
            {
                // The bar length last published by the audio block comes first, the shared one is
                // the fallback, and the clip gets at least one sample even if both are zero.
                int bar = blockSamplesPerBarForViews.load();
                if (bar <= 0)
                    bar = getSharedData().getSamplesPerBar();
                juce::AudioBuffer<float> silence (2, juce::jmax (1, bar));
                silence.clear();
                clip->setAudio (std::move (silence), getSampleRate());
            }
            break;
        default:
            break;
    }
}

// ---- pad operations -----------------------------------------------------------------

void SamplePlayer::clearClip()
{
    if (getMetaTree().isValid())
        sendChangeMessage();
    params.getUnchecked (launchParam)->setRealValue (0.0f);
    if (isPlaying())
        stopWithTail();
    // Both launch flags are cleared here as well, because stopWithTail resets them only in loop
    // mode and is skipped for a silent pad.
    loopRunning = false;
    launchRequested = false;

    resetPresetTrees();

    params.getUnchecked (speedParam)->setRealValue (0.0f);
    params.getUnchecked (pitchSemisParam)->setRealValue (0.0f);
    params.getUnchecked (tempoParam)->setRealValue (1.0f);
    // Everything that could start, end or extend a take is disarmed before the clip is emptied, so
    // no leftover request acts on the cleared pad.
    recordEndArmed = false;
    takeStartPending = false;
    takeStopRequested = false;
    stackAfterRecording = false;
    params.getUnchecked (recordParam)->setRealValue (0.0f);
    params.getUnchecked (stackParam)->setRealValue (0.0f);
    recording = false;
    stacking = false;

    // A loop still being built is dropped before the clip empties.
    recordHelper->cancel();
    takePending = false;
    enterAtOnce = false;

    clip->clear();
    measureFitPending = false;
    // The exchange returns the old state, so listeners hear of it only if the pad was not idle
    // already.
    if (playState.exchange (idleState) != idleState)
        sendChangeMessage();
}

void SamplePlayer::stopWithTail()
{
    // This only raises a request and wakes the engine; nothing is faded or silenced in this
    // method, so it can be called from either thread.
    stopRequested = true;
    stacking = false;
    wake_count::bump();
    // A stopped loop pad ends its launch cycle: the next launch starts it again.
    if (playMode.load() == loopMode)
    {
        // Exchanged in its own statement because || stops at the first true operand: inside the
        // condition, a running loop would leave launchRequested set.
        const bool wasLaunched = launchRequested.exchange (false);
        if (loopRunning.exchange (false) || wasLaunched)
            askForChangeMessage();
    }
}

void SamplePlayer::stopIfFinished()
{
    // A gated pad stops whatever its progress; the others stop only once they have played to the
    // end.
    if (playMode.load() == gatedMode || getPlayProgress() >= 1.0)
        stopWithTail();
}

void SamplePlayer::setCuePoint (int i, float fraction) noexcept
{
    // An index outside the cues is ignored. The fraction is relative to the clip length, and a
    // negative one unsets the cue.
    if (! juce::isPositiveAndBelow (i, numCues))
        return;
    cuePoints[(size_t) i] = fraction;
    askForChangeMessage();
}

void SamplePlayer::setMeasureLengthBase (float bars)
{
    // Zero bars is no usable length, and without a play head there is no host timing to measure
    // against.
    if (bars == 0.0f || getPlayHead() == nullptr)
        return;
    params.getUnchecked (measureLengthParam)->setRealValue (bars);
    // The new length is stored in any case, but the pad is realigned only when it is locked and
    // neither loading, busy nor saving.
    if (isSyncLocked() && ! isLoadingOrBusy() && ! isSaving())
        resync();
}

void SamplePlayer::setPlayerIndex (int index)
{
    // The index is also part of the node name used for the MIDI maps, so it must be set before
    // they are saved or loaded.
    playerIndex = index;
    if (effectsHost != nullptr)
        effectsHost->setDisplayName ("Sampler " + juce::String (index + 1));
}

void SamplePlayer::setClipLength (int numSamples)
{
    // The old audio is replaced by stereo silence, not trimmed or extended; a negative length
    // gives an empty clip.
    juce::AudioBuffer<float> silence (2, juce::jmax (0, numSamples));
    silence.clear();
    clip->setAudio (std::move (silence), getSampleRate());
}

void SamplePlayer::scrubTo (int target)
{
    if (getSharedData().blockSize.load() == 0)
        return;
    // The playback rate that would reach the target in a tenth of a second. At 44100 Hz, a target
    // 8820 samples ahead gives 8820 / 4410 = 2; a target behind gives a negative rate.
    const double x = ((double) target - getPosition()) / (0.1 * getSampleRate());
    auto* freq = params.getUnchecked (freqParam);
    // Up to 32, a distance of 3.2 seconds, the pad glides there at no more than 16 times speed, so
    // x = 20 plays at 16.
    if (std::abs (x) <= 32.0)
    {
        freq->setRealValue ((float) juce::jlimit (-16.0, 16.0, x));
        return;
    }
    // Farther targets are jumped to: 5 seconds ahead gives x = 50, so playback restarts at the
    // target with the rate held to 4.
    freq->setRealValue ((float) juce::jlimit (-4.0, 4.0, x));
    startPlayback (target, 1.0f);
}

void SamplePlayer::saveMidiMappings (juce::ValueTree parent)
{
    auto child = parent.getOrCreateChildWithName ("samplePlayer" + juce::String (playerIndex), nullptr);
    if (effectsHost != nullptr)
        effectsHost->saveMidiMappings (child);
    for (auto* p : params)
    {
        p->saveMidiMap (child);
        // The mappings live in the tree the parameter last loaded them from; a save into a
        // new tree carries them over, or they would be lost with the next load.
        const auto id = p->getParamName();
        const auto own = p->getLearnState().getChildWithName (id).getChildWithName ("midiMap");
        if (own.isValid() && ! own.isAChildOf (child))
        {
            auto target = child.getOrCreateChildWithName (id, nullptr);
            // The old map goes first so that the node holds just one, and a copy is added because
            // a ValueTree node can have only one parent.
            target.removeChild (target.getChildWithName ("midiMap"), nullptr);
            target.appendChild (own.createCopy(), nullptr);
        }
    }
}

void SamplePlayer::loadMidiMappings (juce::ValueTree parent)
{
    // The node name must match the one in saveMidiMappings, so maps come back only to a pad with
    // the same index.
    auto child = parent.getOrCreateChildWithName ("samplePlayer" + juce::String (playerIndex), nullptr);
    for (auto* p : outNode.getParams())
        p->loadMappings (child);
    if (effectsHost != nullptr)
        effectsHost->loadMidiMappings (child);
    for (auto* p : params)
        p->loadMidiMap (child);
}

// ---- audio thread: cues and loop roll -----------------------------------------------

void SamplePlayer::handleCueEvents (int numSamples)
{
    const double d = currentLength();
    const int mode = playMode.load();
    bool pendingRelease = false;
    int releaseOffset = 0;
    for (int c = 0; c < numCues; ++c)
    {
        auto* vo = params.getUnchecked (firstCueParam + c)->getValueObject();
        const int n = vo->getNumTimedValues();
        for (int i = 0; i < n; ++i)
        {
            const auto tv = vo->getTimedValue (i);
            if (tv.time < -10000.0)
                continue; // far too late to mean anything
            // Times are clamped into the block: with 512 samples, 700 becomes 511 and -30 becomes
            // 0.
            const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) juce::jmax (0.0, tv.time));
            if (tv.value <= 0.0f)
            {
                if (mode == gatedMode)
                {
                    // A release is held back until all cues are read. A start found later in the
                    // scan cancels it, so sliding from one cue to another keeps a gated pad
                    // sounding.
                    pendingRelease = true;
                    releaseOffset = offset;
                }
                continue;
            }
            if (d <= 0.0)
                continue;

            // One press, one action: an unset cue is set where the pad is; a set cue starts.
            const float cue = cuePoints[(size_t) c].load();
            if (cue < 0.0f)
            {
                // Stored as a fraction of the length: position 22050 in a clip of 88200 samples
                // gives 0.25.
                cuePoints[(size_t) c] = (float) juce::jlimit (0.0, 1.0, position / d);
                askForChangeMessage();
                continue;
            }
            const double s = d * cue;
            // A late press starts further into the clip by the time it missed. With the cue at
            // sample 22050 and a time of -100, playback begins at 22150 on offset 0.
            const double m = tv.time < 0.0 ? s - tv.time : s;
            queueTrigger (m, offset, tv.value, Trigger::start);
            pendingRelease = false;
        }
        // Ignored and skipped values are removed too, so none is looked at again in the next
        // block.
        vo->removeTimedValues (n);
    }
    if (pendingRelease)
        queueTrigger (0.0, releaseOffset, 0.0f, Trigger::release);
}

void SamplePlayer::processLoopRoll (int n) noexcept
{
    const double length = currentLength();
    if (length <= 0.0 || recording.load() || takePending.load() || ! voiceActive)
        return;
    if (paramValue (sliceTriggerParam) <= 0.0f)
    {
        // A negative start means no roll is under way; the next press then takes the position of
        // that moment as its slice start.
        sliceStart = -1.0f;
        return;
    }
    if (sliceStart < 0.0f)
        sliceStart = (float) position;

    // An unknown clip tempo is reported as 0, which would divide by zero below.
    float tempo = estimateClipTempo();
    if (tempo == 0.0f)
        tempo = 120.0f;
    // The slice length counts four-beat bars, and 240 / tempo is the seconds in one. A length of
    // 0.25 at 120 BPM and 44100 Hz gives 0.25 * 2 * 44100 = 22050 samples.
    const double window = paramValue (sliceLengthParam) * 240.0 / tempo * getSampleRate();
    // One clip sample per output sample, whatever the playback rate.
    double f = position;
    for (int i = 0; i < n; ++i)
    {
        // Walks the position ahead through the block and retriggers wherever it leaves the slice,
        // also when it lies before the start. With a window of 100 samples, a block entered at the
        // slice start gets triggers at offsets 100 and 200.
        if (f < sliceStart || f >= sliceStart + window)
        {
            queueTrigger (sliceStart, i, 1.0f, Trigger::roll);
            f = sliceStart;
        }
        f += 1.0;
    }
}
