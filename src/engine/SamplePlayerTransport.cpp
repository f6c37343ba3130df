/*
 * Turns presses, calls from other threads and the host's position into the block's list of
 * triggers, which renderBlock then plays. Starts and seeks from other threads pass through a FIFO,
 * and process drains it at the head of the block. A loop pad is merely armed by a press:
 * syncToTransport starts it at a sample worked out from the host's bars and records an anchor, a
 * host beat paired with a clip position, which later blocks use to hold the loop in place. The
 * order of calls in process matters, because the steps talk through shared members such as
 * numTriggers, launchOffset, loopRunning and rampJumpRequested. The mode functions further down
 * set which of these paths a pad takes.
 */
#include "engine/SamplePlayer.h"
#include "core/WakeCount.h"
#include "core/BlockBuffer.h"
#include "core/Tempo.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "core/PlayHeadPiece.h"

// Launch presses, queued starts, play modes and synchronisation with the host.

namespace
{
    /** x mod m in [0, m), with values within tolerance below m taken as 0: bar arithmetic
        lands on a bar line only to within rounding. */
    double wrapPositive (double x, double m, double tolerance = 1.0e-9) noexcept
    {
        // A zero-length bar or clip gives 0 here, where fmod by zero would give NaN and spread it
        // into positions.
        if (m <= 0.0)
            return 0.0;
        auto r = std::fmod (x, m);
        // fmod keeps the sign of x, so -1 in a bar of 4 comes out as -1 and is lifted to 3.
        if (r < 0.0)
            r += m;
        if (r >= m - tolerance)
            r = 0.0;
        return r;
    }
}

// Output samples in one bar: 120 bpm with a numerator of 4 at 48000 Hz gives 0.5 * 4 * 48000 =
// 96000. Without a sample rate or a time signature the answer is a fixed 44100, so callers still
// get a positive divisor.
int SamplePlayer::samplesPerBarFor (const juce::AudioPlayHead::PositionInfo& pos) const noexcept
{
    const double rate = getSampleRate();
    if (rate <= 0.0)
        return 44100;
    const auto ts = pos.getTimeSignature();
    if (! ts.hasValue())
        return 44100;
    const auto bpm = usableBpm (pos.getBpm().orFallback (120.0));
    const int numerator = juce::jlimit (2, 20, ts->numerator);
    return (int) (60.0 / bpm * numerator * rate);
}

// The floor of 0.125 keeps the cycle length above zero, since other methods divide by it. Rounding
// to the 4096 grid also gives the same value for the same setting, which relock relies on when it
// compares cycles to within 1e-9.
double SamplePlayer::measureLength() const noexcept
{
    // The parameter's float round trip leaves 1 as 1.00000025; bars are counted in 4096ths.
    const double m = juce::jmax (0.125f, paramValue (measureLengthParam));
    return std::round (m * 4096.0) / 4096.0;
}

// The audio thread's view of the clip, through the pointer process stored for this block. Zero
// stands for "nothing to play" and covers both a missing clip and one that is loading; callers
// test for it before they divide or index.
int SamplePlayer::currentLength() const noexcept
{
    if (blockClip == nullptr || clip->isLoading())
        return 0;
    return blockClip->buffer.getNumSamples();
}

// ---- starts from any thread ----------------------------------------------------------

void SamplePlayer::startPlayback (int clipPosition, float velocity)
{
    if (! hasClip() || clip->isWorking())
        return;

    // Cue points are fractions of the clip, so a cue at 0.25 in 96000 frames starts at 24000. The
    // value -1 asks for cue 0; other values are taken as frame numbers and limited to the clip in
    // renderBlock.
    const double p = clipPosition == -1 ? (double) clip->getNumSamples() * cuePoints[0].load() : (double) clipPosition;
    // A start at cue 0 is the pad's "play": a loop pad decides on the audio thread where it enters.
    const int kind = clipPosition == -1 ? Trigger::play : Trigger::start;
    // Velocity 0 marks a release in applyTriggerVelocities, so a silent start carries a tiny
    // positive value and still sets its own gain.
    pushExternalStart ({ p, 0, velocity > 0.0f ? velocity : 1.0e-9f, kind });
    launchGain = velocityToGain (velocity);
    outNode.setUnityGain (launchGain.load());
    outNode.updateGains();
}

void SamplePlayer::triggerCue (int index)
{
    if (! hasClip())
        return;
    if (! juce::isPositiveAndBelow (index, numCues))
        index = 0;
    // An explicit position is passed even for cue 0, so the trigger is of kind start: a loop pad
    // enters at the cue itself and not where the bars would put it.
    startPlayback ((int) ((double) clip->getNumSamples() * cuePoints[(size_t) index].load()), 1.0f);
}

void SamplePlayer::toggleLaunch()
{
    if (! hasClip())
        return;
    // Flips the request and nothing more. Switching on lets syncToTransport find the entrance;
    // switching off lets the loop play to its next boundary, where renderVoice finds the request
    // gone and ends the voice.
    const bool nowRequested = ! launchRequested.load();
    launchRequested = nowRequested;
    outNode.updateGains();
    if (nowRequested)
    {
        getFocusScope().lastLaunched = this;
        focusPending = true;
    }
    askForChangeMessage();
}

void SamplePlayer::seekTo (int clipPosition)
{
    if (! hasClip() || clip->isWorking())
        return;
    // Just the lower limit is applied here. The upper one is applied on the audio thread, against
    // the length of the clip that block plays.
    pushExternalStart ({ (double) juce::jmax (0, clipPosition), 0, 1.0f, Trigger::seek });
}

void SamplePlayer::pushExternalStart (const Trigger& t) noexcept
{
    // Producers are serialised among themselves; the audio thread never waits here.
    const juce::SpinLock::ScopedLockType sl (startProducerLock);
    {
        // A full FIFO yields an empty scope and the start is dropped. The inner braces matter: the
        // scope publishes the slot when it closes, so the entry is readable before the wake count
        // is raised.
        const auto scope = startFifo.write (1);
        if (scope.blockSize1 > 0)
            startSlots[(size_t) scope.startIndex1] = t;
    }
    wake_count::bump();
}

void SamplePlayer::applyIdleSeeks() noexcept
{
    // A sounding voice keeps its seeks in the queue, because renderBlock has to crossfade them at
    // their offset. With no voice there is nothing to fade and the position can simply be set.
    if (voiceActive)
        return;
    const double last = juce::jmax (0.0, (double) currentLength() - 1.0);
    // The list is compacted in place. The write index stays at or behind the read index, so no
    // unread trigger is overwritten and the order is kept.
    int kept = 0;
    for (int i = 0; i < numTriggers; ++i)
    {
        const auto t = triggers[(size_t) i];
        if (t.kind == Trigger::seek)
            position = juce::jlimit (0.0, last, t.position);
        else
            triggers[(size_t) kept++] = t;
    }
    numTriggers = kept;
}

void SamplePlayer::queueTrigger (double triggerPosition, int offset, float velocity, int kind) noexcept
{
    // When the list is full the newest trigger is dropped. Order of queueing counts too:
    // renderBlock walks the list as it stands and skips an entry whose offset lies before one it
    // has already reached.
    if (numTriggers >= maxTriggers)
        return;
    triggers[(size_t) numTriggers++] = { triggerPosition, offset, velocity, kind };
}

void SamplePlayer::drainExternalStarts() noexcept
{
    // Entries that run past the end of the ring come back as a second block. Reading block 1 and
    // then block 2 keeps the order in which they were pushed.
    const auto scope = startFifo.read (startFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
    {
        const auto& t = startSlots[(size_t) (scope.startIndex1 + i)];
        queueTrigger (t.position, t.offset, t.velocity, t.kind);
    }
    for (int i = 0; i < scope.blockSize2; ++i)
    {
        const auto& t = startSlots[(size_t) (scope.startIndex2 + i)];
        queueTrigger (t.position, t.offset, t.velocity, t.kind);
    }
}

// ---- the block's presses -------------------------------------------------------------

void SamplePlayer::handleLaunchEvents (int numSamples)
{
    struct Entry { float value; double time; };
    std::array<Entry, 2 * ParameterValueObject::maxTimedValues> entries;
    int count = 0;

    ParameterValueObject* sources[] = { params.getUnchecked (playParam)->getValueObject(),
                                        params.getUnchecked (launchParam)->getValueObject() };
    // Without a press anywhere in the process there is nothing to gather.
    const bool anyPress = ParameterValueObject::anyTimedValuesWaiting();
    for (auto* vo : sources)
    {
        if (! anyPress)
            break;
        // The count is read once and exactly that many are removed below, so a press that arrives
        // during the copy is left for the next block.
        const int n = vo->getNumTimedValues();
        for (int i = 0; i < n && count < (int) entries.size(); ++i)
        {
            const auto tv = vo->getTimedValue (i);
            entries[(size_t) count++] = { tv.value, tv.time };
        }
        vo->removeTimedValues (n);
    }

    const int mode = playMode.load();
    // The tick is only needed for presses and a held "Launch"; most blocks have neither.
    const auto now = count > 0 ? clock() : juce::uint32 (0);
    const double d = currentLength();
    const double s = d * cuePoints[0].load();
    bool pendingRelease = false;
    int releaseOffset = 0;

    for (int e = 0; e < count; ++e)
    {
        const float v = entries[(size_t) e].value;
        const double t = entries[(size_t) e].time;
        // A negative time is a press from before this block. With t = -200 the voice starts at
        // offset 0 but 200 frames past the cue, as if it had begun on time. For t = 200 it starts
        // at the cue, 200 samples into the block.
        const double m = t < 0.0 ? s - t : s;
        const int offset = juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) juce::jmax (0.0, t));

        // A second press within 300 ms toggles stacking and does nothing else. Only presses
        // count: a release (also the one a cleared or reloaded pad gets) starts no double tap.
        if (v > 0.0f)
        {
            // Presses at 1000 and 1250 ms are 250 ms apart and count as a double tap. The time is
            // stored even then, so a third press at 1500 toggles stacking again. A stored time of
            // 0 means there is no earlier press.
            const bool doubleTap = doubleTapStacks.load() && mode == loopMode && lastLaunchTime != 0 && now - lastLaunchTime < 300;
            lastLaunchTime = now;
            if (doubleTap)
            {
                setStacking (! stacking.load(), true);
                continue;
            }
        }

        if (v == 0.0f)
        {
            if (mode == gatedMode)
            {
                // The release is held back until all presses are read. A later start in the same
                // block cancels it, so a quick release and press retriggers the pad and the new
                // voice is not let go at once.
                pendingRelease = true;
                releaseOffset = offset;
            }
        }
        else if (recording.load())
        {
            // A press during a take ends the take and queues no start.
            stopRecording();
        }
        else if (d <= 0.0)
        {
            if (armToRecord)
                startNewRecording();
        }
        else if (stacking.load())
        {
            setStacking (false, true);
        }
        else if (mode != loopMode)
        {
            // In a clip longer than a minute, 2880000 frames at 48000 Hz, a press on a sounding
            // pad stops it instead of restarting it from the cue.
            if (voiceActive && (double) d > 60.0 * getSampleRate())
            {
                queueTrigger (0.0, offset, 0.0f, Trigger::stop);
                continue;
            }
            queueTrigger (m, offset, v, Trigger::start);
            getFocusScope().lastLaunched = this;
            focusPending = true;
            pendingRelease = false;
        }
        else
        {
            toggleLaunch();
            // The loop enters at the first entrance at or after the press, never before it.
            if (launchRequested.load())
                launchOffset = offset;
        }
    }

    // Holding "Launch" for two seconds clears a loop pad; the message thread does it.
    auto* launch = params.getUnchecked (launchParam)->getValueObject();
    if (launch->getValue() != 0.0f && mode == loopMode)
    {
        // The window is half a second wide, so a block that first sees the hold after 2500 ms does
        // nothing. Inside it a busy pad has its launch value put back to 0, which ends the hold
        // without clearing.
        const auto held = (count > 0 ? now : clock()) - launch->lastChangeTime.load();
        if (held > 2000 && held < 2500)
        {
            if (isLoadingOrBusy())
                params.getUnchecked (launchParam)->setRealValue (0.0f);
            else
                clearRequested = true;
        }
    }

    // Queued after the starts, so a press and its release inside one block play in that order.
    if (pendingRelease)
        queueTrigger (0.0, releaseOffset, 0.0f, Trigger::release);

    if (anyPress)
        handleCueEvents (numSamples);
}

void SamplePlayer::resolvePlayStarts (bool hostPlaying) noexcept
{
    int kept = 0;
    for (int i = 0; i < numTriggers; ++i)
    {
        auto t = triggers[(size_t) i];
        if (t.kind == Trigger::play)
        {
            // For pads in other modes this is the whole conversion: the trigger keeps the cue
            // position it was queued with.
            t.kind = Trigger::start;
            if (playMode.load() == loopMode)
            {
                // A loop pad's start runs the loop: at once where the bars are when it is
                // sync-locked (the entrance places it), at once from cue 0 when it is not.
                // With the host stopped it only arms the loop for the host's start.
                if (! launchRequested.exchange (true))
                    askForChangeMessage();
                // The trigger is dropped but the request stays set, so syncToTransport can start
                // the loop in a later block once the host runs.
                if (! hostPlaying)
                    continue;
                if (isSyncLocked())
                {
                    // syncToTransport leaves early for a loop that is already running. Clearing
                    // the flag makes it place the loop anew, and enterAtOnce makes the wait for
                    // the entrance zero.
                    loopRunning = false;
                    enterAtOnce = true;
                    continue;
                }
            }
        }
        triggers[(size_t) kept++] = t;
    }
    numTriggers = kept;
}

void SamplePlayer::applyTriggerVelocities()
{
    const int mode = playMode.load();
    if (numTriggers == 0 || (mode != oneShotMode && mode != gatedMode) || isTrack() || currentLength() <= 0)
        return;

    // -1 means that no trigger in the list carries a velocity, and the gain is then left alone.
    // With several, the last one decides.
    float velocity = -1.0f;
    for (int i = 0; i < numTriggers; ++i)
    {
        const auto& t = triggers[(size_t) i];
        if (t.kind == Trigger::start || t.kind == Trigger::roll)
            velocity = t.velocity;
        else if (t.kind == Trigger::release && mode == gatedMode)
        {
            loopRunning = false;
            velocity = 0.0f;
        }
    }
    // A release arrives here as 0 and leaves launchGain as the press set it, so the released voice
    // fades from the level it was playing at.
    if (velocity > 0.0f)
        launchGain = velocityToGain (velocity);
    if (velocity >= 0.0f)
        outNode.setUnityGain (launchGain.load());
}

// ---- synchronisation -----------------------------------------------------------------

double SamplePlayer::tempoRatioFor (const juce::AudioPlayHead::PositionInfo& pos) const
{
    const auto bpm = pos.getBpm();
    // A host tempo of 0 would otherwise give a track a rate of 0; it plays at its own speed
    // instead.
    if (bpm.hasValue() && *bpm == 0.0)
        return 1.0;
    const int mode = playMode.load();
    // Host tempo over clip tempo: a clip at 120 under a host at 90 runs at 0.75. The floor of 1
    // keeps an unset clip tempo from dividing by zero.
    if (mode == trackMode)
        return bpm.orFallback (120.0) / juce::jmax (1.0f, clipTempo.load());
    const int n = clip->getNumSamples();
    if (mode == loopMode && n > 0 && ! recording.load())
    {
        const double spb = samplesPerBarFor (pos);
        const double m = measureLength();
        // Clip frames per output sample needed to fill the bars. 96000 frames over one bar of
        // 96000 samples gives 1.0; over half a bar the same clip has to run at 2.0.
        return spb > 0.0 ? (double) n / (m * spb) : 1.0;
    }
    return 1.0;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> SamplePlayer::readableHostPosition()
{
    juce::AudioPlayHead* head = getPlayHead();
    if (head == nullptr)
        return {};
    if (dynamic_cast<CustomPlayHead*> (head) == nullptr)
        head = &getSharedData().playHead;
    return head->getPosition();
}

double SamplePlayer::getTempoRatio()
{
    return tempoRatioFor (readableHostPosition().orFallback (juce::AudioPlayHead::PositionInfo()));
}

void SamplePlayer::resync (const juce::AudioPlayHead::PositionInfo* blockPos)
{
    if (isLoadingOrBusy() || isSaving() || paramValue (resyncParam) == 1.0f)
        return;
    // The parameter doubles as a latch: while it is 1, further calls return at the top.
    // computeRates puts it back to 0 during scratching. With the next three values neutral,
    // targetRate comes down to the tempo parameter alone.
    params.getUnchecked (resyncParam)->setRealValue (1.0f);
    params.getUnchecked (freqParam)->setRealValue (1.0f);
    params.getUnchecked (speedParam)->setRealValue (0.0f);
    params.getUnchecked (pitchSemisParam)->setRealValue (0.0f);
    if (! hasClip() || recording.load() || getPlayHead() == nullptr)
        return;

    const auto pos = blockPos != nullptr ? *blockPos : readableHostPosition().orFallback (juce::AudioPlayHead::PositionInfo());
    const int mode = playMode.load();
    float tempo = 1.0f;
    if (mode == trackMode)
    {
        const auto bpm = pos.getBpm().orFallback (120.0);
        tempo = bpm == 0.0 ? 1.0f : (float) (bpm / juce::jmax (1.0f, clipTempo.load()));
    }
    else if (mode == loopMode)
        tempo = (float) tempoRatioFor (pos);
    params.getUnchecked (tempoParam)->setRealValue (tempo);
}

void SamplePlayer::followHostTempo (const juce::AudioPlayHead::PositionInfo& pos)
{
    // A synchronised loop keeps "Tempo" at the ratio that fits the clip to its bars; a host
    // tempo change moves the rate at once, so the loop stays on its bars.
    if (playMode.load() != loopMode || ! isSyncLocked() || scratching.load() || currentLength() <= 0
        || measureFitPending.load())
        return;
    const double bpm = pos.getBpm().orFallback (120.0);
    const int numerator = pos.getTimeSignature().hasValue() ? pos.getTimeSignature()->numerator : 4;
    // Compared before the stored values are replaced below. The result separates a host change,
    // which needs an immediate rate, from other changes of the ratio, which glide through the rate
    // ramp.
    const bool hostChanged = bpm != lastHostBpm || numerator != lastNumerator;
    lastHostBpm = bpm;
    lastNumerator = numerator;

    const auto ratio = (float) tempoRatioFor (pos);
    auto* tempo = params.getUnchecked (tempoParam);
    if (std::abs (tempo->getRealValue() - ratio) > 1.0e-5f * ratio)
    {
        // The relative tolerance keeps float rounding from rewriting the parameter in each block.
        // The jump request is taken up at the head of renderBlock, so this has to run before it.
        tempo->setRealValue (ratio);
        if (hostChanged)
            rampJumpRequested = true;
    }
}

SamplePlayer::BarGrid SamplePlayer::barGridFor (const juce::AudioPlayHead::PositionInfo& pos) const noexcept
{
    BarGrid grid;
    const auto ts = pos.getTimeSignature();
    const int numerator = juce::jlimit (2, 20, ts.hasValue() ? ts->numerator : 4);
    grid.barBeats = numerator;
    // Two bars of 4 make a cycle of 8 beats, and the whole clip is spread over that cycle.
    grid.cycleBeats = measureLength() * numerator;

    // The host's own bar start places the bar lines (after a pick-up bar or a change of
    // metre they are not on multiples of the numerator).
    if (const auto barStart = pos.getPpqPositionOfLastBarStart(); barStart.hasValue() && ts.hasValue()
                                                                  && ts->numerator > 0 && ts->denominator > 0)
    {
        // Host positions are in quarter notes, so a 6/8 bar is 6 * 4 / 8 = 3 long. A bar start at
        // 17 with bars of 4 gives an origin of 1, which puts bar lines at 1, 5, 9 and so on.
        grid.barBeats = ts->numerator * 4.0 / ts->denominator;
        grid.origin = wrapPositive (*barStart, grid.barBeats);
    }
    return grid;
}

double SamplePlayer::gridPosition (const BarGrid& grid, double ppq) const noexcept
{
    const double length = currentLength();
    // Maps a host beat to a clip frame: with 96000 frames, a cycle of 4 and origin 0, beat 5 is 1
    // beat into the cycle, or frame 24000. The outer wrap turns a result within a thousandth of a
    // frame of the end into frame 0.
    return wrapPositive (length * wrapPositive (ppq - grid.origin, grid.cycleBeats) / grid.cycleBeats, length, 1.0e-3);
}

void SamplePlayer::anchorAt (const BarGrid& grid, double ppq, double clipPosition) noexcept
{
    // These values belong together: lockedPosition measures forward from this beat and frame at
    // the slope the grid gives. endVoice clears the anchored flag, and so does a stopped host.
    anchorGrid = grid;
    anchorPpq = ppq;
    anchorPosition = clipPosition;
    anchored = true;
}

double SamplePlayer::beatsPerSample() const noexcept
{
    const double bpm = blockPosition.getBpm().orFallback (120.0) > 0.0 ? blockPosition.getBpm().orFallback (120.0) : 120.0;
    const double sr = getSampleRate();
    // At 120 bpm and 48000 Hz a beat lasts 24000 samples, so this is 1 / 24000. Without a sample
    // rate it is 0, which makes syncToTransport give up for the block.
    return sr > 0.0 ? bpm / (60.0 * sr) : 0.0;
}

void SamplePlayer::syncToTransport (const juce::AudioPlayHead::PositionInfo& pos, int numSamples)
{
    const int from = juce::jlimit (0, juce::jmax (0, numSamples - 1), launchOffset);
    // Cleared before the early return, so the offset of one press cannot delay an entrance in a
    // later block.
    launchOffset = 0;
    if (playMode.load() != loopMode || ! launchRequested.load() || loopRunning.load() || currentLength() <= 0)
        return;

    const auto grid = barGridFor (pos);
    const double ppq = pos.getPpqPosition().orFallback (0.0);
    const double perSample = beatsPerSample();
    if (perSample <= 0.0)
        return;
    const double ppqFrom = ppq + from * perSample;

    // Beats from the launch to the entrance.
    double untilEntrance = 0.0;
    if (enterAtOnce.exchange (false))
    {
        // A loop just recorded, or started from cue 0, plays on from where the bar is.
    }
    else if (entranceType.load() != 0)
    {
        // The "In" point's place within its own bar. An "In" of 0.375 over 2 bars lies 0.75 into a
        // bar, beat 3 of 4; a launch on beat 1 then waits 2 beats, and one on beat 3.5 waits 3.5
        // for the next bar.
        const double w = std::fmod (loopPoints[0]->getRealValue() * measureLength(), 1.0);
        untilEntrance = wrapPositive (w * grid.barBeats - wrapPositive (ppqFrom - grid.origin, grid.barBeats), grid.barBeats);
    }
    // Rounds up to the first sample at or after the entrance; the small allowance stops rounding
    // error from adding a sample. An entrance beyond this block is not stored: loopRunning stays
    // false and the next block works it out again.
    const int k = from + (int) std::ceil (untilEntrance / perSample - 1.0e-6);
    if (k < 0 || k >= numSamples)
        return;

    loopRunning = true;
    askForChangeMessage();
    // Comes before rendering, so that computeRates already sees the loop's tempo in the block
    // where it enters.
    resync (&pos);

    // The start position the host's bars give: the clip spans the cycle of m bars.
    const double entered = ppq + k * perSample;
    const double start = gridPosition (grid, entered);
    anchorAt (grid, entered, start);
    // The kind matters: renderBlock anchors a start trigger itself, but leaves an entrance with
    // the anchor just set above.
    queueTrigger (start, k, 1.0f, Trigger::entrance);
}

double SamplePlayer::lockedPosition (double ppq) const noexcept
{
    const double length = currentLength();
    // A straight line from the anchor: 96000 frames over 4 beats is 24000 a beat, so 2 beats after
    // an anchor at frame 0 the voice belongs at 48000.
    const double lin = anchorPosition + (ppq - anchorPpq) * length / anchorGrid.cycleBeats;
    const auto [inS, outS] = loopRange();
    // Up to the first "Out" the line is used as it is, even ahead of "In", so a loop that entered
    // early can run in. Beyond it the position folds into the loop: with 24000 to 72000, a value
    // of 80000 becomes 32000.
    if (lin >= 0.0 && lin < outS)
        return lin;
    return inS + wrapPositive (lin - outS, outS - inS);
}

std::pair<double, double> SamplePlayer::loopRange() const noexcept
{
    const double length = currentLength();
    const double in = juce::jlimit (0.0, 1.0, (double) loopPoints[0]->getRealValue());
    double out = juce::jlimit (0.0, 1.0, (double) loopPoints[1]->getRealValue());
    // An "Out" at or before "In" (0, as on a fresh pad) means the clip's end.
    if (out <= in)
        out = 1.0;
    double inS = std::floor (in * length), outS = std::floor (out * length);
    if (outS - inS < 1.0)
    {
        // A range of under one frame could not advance, so the whole clip is looped instead. An
        // empty clip gives 0 to 0, and callers check the length before they wrap.
        inS = 0.0;
        outS = length;
    }
    return { inS, outS };
}

bool SamplePlayer::isLockedLoop() const noexcept
{
    // A loop roll holds the loop on its slice; the bars take it back once the roll ends.
    if (playMode.load() != loopMode || ! isSyncLocked() || scratching.load() || ! anchored || ! loopRunning.load()
        || sliceStart >= 0.0f)
        return false;
    // A rate still gliding would read as an error against the bars and be corrected in each block,
    // so the lock waits for the ramp to settle.
    if (rateRamp.stepsLeft > 0 || ! blockPosition.getIsPlaying())
        return false;
    const double bpm = blockPosition.getBpm().orFallback (120.0);
    const int numerator = juce::jlimit (2, 20, blockPosition.getTimeSignature().hasValue() ? blockPosition.getTimeSignature()->numerator : 4);
    const double m = measureLength();
    const double hostRate = currentLength() / (m * 60.0 / bpm * numerator * getSampleRate());
    // The loop is held to the bars only if it runs at their rate, to one part in ten thousand. A
    // pitch shift of one semitone is about 6 percent off, so such a loop runs free. The ramp must
    // already be updated for this block, as renderBlock does.
    return std::abs (rateRamp.current - hostRate) <= 1.0e-4 * hostRate;
}

// ---- play modes ----------------------------------------------------------------------

void SamplePlayer::applyPlayMode()
{
    if (getSharedData().sampleRate.load() == 0.0)
        return;
    if (isTrack())
        playMode = trackMode;
    else
    {
        if (playMode.load() == trackMode)
            playMode = oneShotMode;
        const int mode = playMode.load();
        if (mode == oneShotMode || mode == gatedMode)
        {
            envelope.setSustainEnabled (true);
            for (int index : { attackParam, releaseParam })
            {
                auto* p = params.getUnchecked (index);
                p->setBeatQuantisation (0);
                p->getValueObject()->setRange (0.1f, 6000.0f);
                p->setRange (0.1f, 6000.0f);
            }
        }
        else if (mode == loopMode)
        {
            setLooping (true);
            envelope.setSustainEnabled (false);
        }
    }
    if (isSyncLocked() && ! scratching.load())
        resync();
    wake_count::bump();
}

void SamplePlayer::setLooping (bool loop)
{
    const int mode = playMode.load();
    if ((loop && mode == loopMode) || (! loop && mode != loopMode))
        return;
    playMode = loop ? loopMode : oneShotMode;
    wake_count::bump();
    // A gain left by the velocity of a one-shot or gated press would otherwise stay on the pad,
    // since applyTriggerVelocities skips loops.
    outNode.setUnityGain (1.0f);
    if (loop && isSyncLocked() && isPlaying())
        params.getUnchecked (tempoParam)->setRealValue ((float) getTempoRatio());
}

void SamplePlayer::cyclePlayMode()
{
    switch (playMode.load())
    {
        case trackMode: break;
        case loopMode: playMode = oneShotMode; outNode.setUnityGain (1.0f); break;
        case oneShotMode: playMode = gatedMode; break;
        default:
            // A clip must fill at least 0.8 of a bar to be offered as a loop, 76800 frames when
            // the bar is 96000. A shorter one goes from gated straight back to one-shot.
            if ((double) clip->getNumSamples() >= 0.8 * getSharedData().getSamplesPerBar())
                setLooping (true);
            else
                playMode = oneShotMode;
            break;
    }
    applyPlayMode();
    askForChangeMessage();
}

void SamplePlayer::setPlayMode (int mode)
{
    if (mode == loopMode)
    {
        // setLooping returns at once if the pad already loops. Passing through one-shot first
        // makes it reset the gain and tempo in that case too.
        playMode = oneShotMode;
        setLooping (true);
    }
    else
        playMode = juce::jlimit (0, 3, mode);
    wake_count::bump();
}

void SamplePlayer::lockTempoControls()
{
    if (isSyncLocked() && (playMode.load() == loopMode || isTrack()))
        for (int index : { tempoParam, pitchSemisParam, speedParam })
            params.getUnchecked (index)->setEnabled (false);
}

// ---- the process step ----------------------------------------------------------------

void SamplePlayer::setPlayStateFromAudio (int state) noexcept
{
    // The exchange reports a change once, so callers may set the same state repeatedly without
    // flooding the listeners.
    if (playState.exchange (state) != state)
        askForChangeMessage();
}

bool SamplePlayer::stepIsIdle() noexcept
{
    // True for a stopped loop pad with no sound, tail, take, command or press waiting. New work
    // for the step has to be added to this list, or a resting pad would not wake for it.
    if (playMode.load() != loopMode || voiceActive || numTriggers != 0 || releaseTail.hasPending()
        || recording.load() || stacking.load() || recordEndArmed.load() || takePending.load() || takeStartPending.load()
        || takeStopRequested.load() || stopRequested.load() || clip->getAudioData() != blockClip
        || startFifo.getNumReady() != 0 || audioCommands.getNumReady() != 0
        || ParameterValueObject::anyTimedValuesWaiting() || paramValue (clearParam) != 0.0f
        || paramValue (launchParam) != 0.0f)
        return false;
    // Left until the other tests have passed; it also refreshes blockPosition, which the return
    // below reads.
    readBlockPosition();
    return ! blockPosition.getIsPlaying();
}

void SamplePlayer::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (processInPieces (buffer, midi))
        return;
    // Measured before the step runs, because the step overwrites the buffer with the pad's own
    // output.
    const bool quietIn = midi.isEmpty() && isExactlySilent (buffer);
    restedLastBlock = false;
    if (quietIn && restWhenQuiet.load() && quietSamples >= restAfterSamples() && blockPathCanRest (midi) && stepIsIdle())
    {
        releaseTail.skipSilence (buffer.getNumSamples());
        restBlock (buffer);
        restedLastBlock = true;
        return;
    }
    // process sets this flag, so after the call below it tells whether the step really ran.
    processedThisBlock = false;
    InternalPlugin::processBlock (buffer, midi);
    // Counted only over blocks run in full, so the views and meters have heard the silence.
    if (quietIn && processedThisBlock && stepIsIdle() && isExactlySilent (buffer))
        quietSamples = juce::jmin (quietSamples + buffer.getNumSamples(), std::numeric_limits<int>::max() / 2);
    else
        quietSamples = 0;
    if (! processedThisBlock)
    {
        // The step was skipped (the pad is loading): the loops bus must not hear the last
        // block again.
        const int n = buffer.getNumSamples();
        if (renderBuffer.getNumSamples() != n)
            renderBuffer.setSize (2, n, false, true, true);
        renderBuffer.clear();
        if (isLoadingOrBusy())
            dropPressesDuringLoad();
    }
}

void SamplePlayer::dropPressesDuringLoad() noexcept
{
    // Presses made while the clip loads are dropped: kept, they would start the next clip
    // by themselves, or make the user's next press a double tap.
    for (int index = launchParam; index <= playParam; ++index)
        if (auto* vo = params.getUnchecked (index)->getValueObject(); vo->timeStamped.load())
            vo->removeTimedValues (vo->getNumTimedValues());
    for (int c = 0; c < numCues; ++c)
    {
        auto* vo = params.getUnchecked (firstCueParam + c)->getValueObject();
        vo->removeTimedValues (vo->getNumTimedValues());
    }
    lastLaunchTime = 0;
}

void SamplePlayer::readBlockPosition() noexcept
{
    if (auto p = PlayHeadPiece::positionOf (getPlayHead()))
        blockPosition = *p;
    else
        blockPosition = {};
    blockSamplesPerBar = samplesPerBarFor (blockPosition);
    blockSamplesPerBarForViews = blockSamplesPerBar;
}

void SamplePlayer::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processedThisBlock = true;
    // The block's own MIDI has already been learned and applied by the block path.
    auto* data = clip->getAudioData();
    // Must be compared before blockClip is replaced. The voice is dropped without a tail, and
    // queued triggers go with it because their positions refer to the old audio.
    if (data != blockClip)
    {
        // New audio: whatever played belongs to the old take.
        voiceActive = false;
        anchored = false;
        numTriggers = 0;
    }
    blockClip = data;

    const int n = buffer.getNumSamples();
    if (renderBuffer.getNumSamples() != n)
        renderBuffer.setSize (2, n, false, true, true);

    if (clip->isLoading() || clip->isWorking())
    {
        renderBuffer.clear();
        buffer.clear();
        return;
    }
    if (n == 0 || getPlayHead() == nullptr)
    {
        renderBuffer.clear();
        return;
    }
    renderBuffer.clear();

    // First among the steps that use the host: the grid, the entrance, the lock and the beat
    // arithmetic all read the position stored here.
    readBlockPosition();
    blockGrid = barGridFor (blockPosition);

    const bool hostPlaying = blockPosition.getIsPlaying();
    drainExternalStarts();
    // Has to follow the drain and precede the loop's stopped-host branch, so that a play request
    // received while the host stands still arms the loop before the triggers are dropped.
    resolvePlayStarts (hostPlaying);
    applyIdleSeeks();
    audioCommands.drain ([this] (const PadCommand& c) { reactOnAudioThread (c.index, c.value); });
    // A "Clear" on its way to the message thread silences the pad now.
    if (paramValue (clearParam) > 0.0f)
        stopRequested = true;
    handleTakeStop();
    // Placed behind the starts drained above, so it ends those as well. A press gathered later in
    // this block is queued after it and can still start the pad.
    if (stopRequested.exchange (false))
        queueTrigger (0.0, 0, 0.0f, Trigger::stop);

    if (playMode.load() == loopMode && ! hostPlaying)
    {
        // Presses still arm the pad; nothing plays until the host does.
        handleLaunchEvents (n);
        numTriggers = 0;
        launchOffset = 0;
        if (voiceActive)
        {
            if (blockClip != nullptr)
                endVoice (0, *blockClip, true);
            setPlayStateFromAudio (stoppedState);
            applyIdleSeeks();
        }
        // launchRequested is left as it is, so an armed loop is placed afresh by syncToTransport
        // when the host starts again.
        loopRunning = false;
        anchored = false;
        releaseTail.mixInto (renderBuffer);
        // The pad's output is its render (here only a fading tail), never its input.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            if (ch < 2)
                buffer.copyFrom (ch, 0, renderBuffer, ch, 0, n);
            else
                buffer.clear (ch, 0, n);
        }
        positionForViews = position;
        return;
    }

    processLoopRoll (n);
    // Presses come before syncToTransport, which reads the request and offset they leave, and
    // before the velocities, which read the queue they fill.
    handleLaunchEvents (n);
    applyTriggerVelocities();
    followHostTempo (blockPosition);
    syncToTransport (blockPosition, n);
    // The buffer must still hold the input up to this call, since renderBlock records from it
    // before clearing it.
    renderBlock (buffer);

    const int channels = buffer.getNumChannels();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (ch < 2)
            buffer.copyFrom (ch, 0, renderBuffer, ch, 0, n);
        else
            buffer.clear (ch, 0, n);
    }
    positionForViews = position;
}
