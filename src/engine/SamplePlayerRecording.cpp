#include "engine/SamplePlayer.h"
#include "core/WakeCount.h"
#include "core/Tempo.h"
#include "engine/SamplePlayerEffectsHost.h"

// Loop recording and stacking. A take is written into the pad's take buffer, whose room a
// message-thread timer keeps ahead of the write position; a finished take becomes the
// clip through the clip's own hand-over, so the audio thread never allocates or waits.

namespace
{
    juce::int64 positiveMod (juce::int64 x, juce::int64 m) noexcept
    {
        return m > 0 ? ((x % m) + m) % m : 0;
    }

    constexpr juce::uint64 packRange (int start, int end) noexcept
    {
        return ((juce::uint64) (juce::uint32) (start + 1) << 32) | (juce::uint32) (end + 1);
    }
}

void SamplePlayer::setQuietly (int index, float realValue)
{
    if (auto* p = params[index])
    {
        const auto& h = p->getNormalisableRange();
        p->applyValue (h.convertTo0to1 (h.snapToLegalValue (realValue)), false);
    }
}

// ---- any thread ---------------------------------------------------------------------

void SamplePlayer::startNewRecording()
{
    if (takePending.load() || recording.load())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        reserveTakeRoom();
        clip->clear();
    }
    else
    {
        PadCommand c;
        c.kind = PadCommand::clearForTake;
        postToMessageThread (c);
    }
    stopRequested = true; // whatever played goes on as a tail

    params.getUnchecked (measureLengthParam)->setRealValue (1.0f);
    params.getUnchecked (tempoParam)->setRealValue (1.0f);
    params.getUnchecked (speedParam)->setRealValue (0.0f);
    params.getUnchecked (pitchSemisParam)->setRealValue (0.0f);

    recordStart = 0;
    takeFramesWritten = 0;
    recordEndArmed = false;
    takeStopRequested = false;
    setQuietly (recordParam, 1.0f);
    // The audio thread takes the bar position from the take's first block.
    takeStartPending = true;
    recording = true;
    wake_count::bump();
    if (playMode.load() == loopMode)
    {
        loopRunning = true;
        launchRequested = true;
    }
    getFocusScope().lastLaunched = this;
    focusPending = true;
    askForChangeMessage();
}

void SamplePlayer::stopRecording()
{
    takeStopRequested = true;
    wake_count::bump();
}

void SamplePlayer::setStacking (bool on, bool fromPlayPosition)
{
    if (on && ! hasClip() && ! recording.load() && ! takePending.load())
    {
        // A pass on an empty pad writes into a bar of silence, made off the audio thread.
        PadCommand c;
        c.kind = PadCommand::stackClip;
        postToMessageThread (c);
    }
    if (recording.load() || takePending.load())
    {
        stackAfterRecording = on;
        return;
    }
    if (on)
    {
        if (fromPlayPosition)
            stackFromPlayPosition = true;
        // A loop that is not running enters at its next entrance and is stacked onto there.
        launchRequested = true;
    }
    stacking = on;
    wake_count::bump();
    if ((paramValue (recordParam) != 0.0f) != on)
        setQuietly (recordParam, on ? 1.0f : 0.0f);
    if ((paramValue (stackParam) != 0.0f) != on)
        setQuietly (stackParam, on ? 1.0f : 0.0f);
    askForChangeMessage();
}

// ---- audio thread -------------------------------------------------------------------

void SamplePlayer::handleTakeStop()
{
    if (takeStopRequested.exchange (false))
    {
        if (stacking.load())
        {
            recording = false;
            stacking = false;
        }
        else if (recording.load())
        {
            if (playMode.load() != loopMode)
                finishRecording();
            else
            {
                recordEndArmed = true;
                setPlayStateFromAudio (recordEndState);
            }
        }
        outNode.updateGains();
    }

    // A stack pass armed to end stops once its write position has wrapped.
    if (stacking.load() && recordEndArmed.load() && ! recording.load())
    {
        const int length = currentLength();
        const int n = ratesUsed;
        if ((int) ((float) n * rateRamp.current) > (int) recordPosition || (int) recordPosition >= length)
        {
            recordEndArmed = false;
            setStacking (false, true);
        }
    }
}

void SamplePlayer::beginTakeInBlock()
{
    const int bar = juce::jmax (1, blockSamplesPerBar);
    takeSamplesPerBar = bar;
    const int numerator = juce::jlimit (2, 20, blockPosition.getTimeSignature().hasValue() ? blockPosition.getTimeSignature()->numerator : 4);
    const double bpm = usableBpm (blockPosition.getBpm().orFallback (120.0));
    const double ppq = blockPosition.getPpqPosition().orFallback (0.0);
    const double perBeat = 60.0 / bpm * getSampleRate();

    // What arrives now was played one device buffer ago: the take's first frame belongs
    // that far before this block's bar position.
    // Counted from a bar line of the host's own bars.
    const double sinceBarLine = ppq - blockGrid.origin;
    const auto barIndex = (juce::int64) std::floor (sinceBarLine / numerator);
    const auto inBar = (juce::int64) std::llround ((sinceBarLine - (double) barIndex * numerator) * perBeat);
    takeHostStart = barIndex * bar + inBar - getSharedData().blockSize.load();
    recordStart = playMode.load() == loopMode ? (int) positiveMod (takeHostStart, bar) : 0;
    recordPosition = 0.0;
    takeFramesWritten = 0;
}

void SamplePlayer::recordBlock (const juce::AudioBuffer<float>& input, int n)
{
    if (! recording.load())
    {
        stackBlock (input, n);
        return;
    }
    if (takeStartPending.exchange (false))
        beginTakeInBlock();

    const int bar = juce::jmax (1, takeSamplesPerBar);
    int count = n;
    bool ends = false;
    if (recordEndArmed.load() && playMode.load() == loopMode)
    {
        // The take ends a 16th of a bar past the bar phase it began on; that overhang is
        // folded onto the loop's start.
        const int endPhase = (recordStart.load() + bar / 16) % bar;
        const auto phase = (int) positiveMod (recordStart.load() + (juce::int64) recordPosition, bar);
        const int until = (endPhase - phase + bar) % bar;
        if (until < n)
        {
            count = until;
            ends = true;
        }
    }

    const int written = take->write (input, count, (int) recordPosition);
    if (written < count)
        ends = true; // out of room: end the take rather than lose its tail silently
    recordPosition += written;
    takeFramesWritten = (int) recordPosition;

    const auto bars = (float) juce::jmin (32.0, std::floor (recordPosition / bar) + 1.0);
    if (paramValue (measureLengthParam) != bars)
        params.getUnchecked (measureLengthParam)->setRealValue (bars);

    if (ends)
        finishRecording();
}

void SamplePlayer::stackBlock (const juce::AudioBuffer<float>& input, int n)
{
    if (! stacking.load() && overdubLevel <= 0.0f)
        return;
    if (takePending.load() || blockClip == nullptr || input.getNumChannels() == 0)
        return;
    auto& buffer = blockClip->buffer;
    const int length = buffer.getNumSamples();
    if (length <= 0 || buffer.getNumChannels() < 2 || n <= 0)
        return;

    if (stackFromPlayPosition.exchange (false))
        recordPosition = position;
    recordPosition = juce::jlimit (0.0, (double) length, recordPosition);

    // The layer is written at the rate the clip is read, so it lands where it is heard.
    double g = 0.0;
    for (int i = 0; i < juce::jmin (n, ratesUsed); ++i)
        g += rates[(size_t) i];

    const bool on = stacking.load();
    const float kept = on ? juce::jlimit (0.0f, 1.0f, paramValue (stackDecayParam)) : 1.0f;
    const int inChannels = input.getNumChannels();
    const float* in[2] = { input.getReadPointer (0), input.getReadPointer (juce::jmin (1, inChannels - 1)) };
    float* out[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    const int start = (int) recordPosition;

    float loudest = 0.0f;
    for (int h = 0; (double) h < g; ++h)
    {
        const auto w = (int) positiveMod ((juce::int64) (length + recordPosition + h), length);
        const double o = (double) h / g * n;
        const int i0 = juce::jlimit (0, n - 1, (int) o);
        const int i1 = juce::jlimit (0, n - 1, (int) (o + 1.0));
        const auto f = (float) (o - std::floor (o));
        overdubLevel = juce::jlimit (0.0f, 1.0f, overdubLevel + (on ? 0.001f : -0.001f));
        const float retained = 1.0f - (1.0f - kept) * overdubLevel;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = in[ch][i0] + (in[ch][i1] - in[ch][i0]) * f;
            out[ch][w] = x * overdubLevel + retained * out[ch][w];
            loudest = juce::jmax (loudest, std::abs (out[ch][w]));
        }
    }
    // The reader keeps within the clip's peak, so a louder layer raises it.
    if (loudest > blockClip->peak.load (std::memory_order_relaxed))
        blockClip->peak.store (loudest, std::memory_order_relaxed);
    overdubLevelForViews = overdubLevel;
    if (g > 0.0)
        markLevelsDirty (start, juce::jmin (length, start + (int) std::ceil (g)));

    recordPosition += g;
    if (recordPosition < 0.0)
        recordPosition += length;
    if (recordPosition >= length)
        recordPosition -= length;
}

void SamplePlayer::finishRecording()
{
    recording = false;
    const auto takeEnd = (int) recordPosition;
    const int bar = juce::jmax (1, takeSamplesPerBar > 0 ? takeSamplesPerBar : blockSamplesPerBar);

    PadCommand c;
    c.kind = PadCommand::finishTake;
    c.a = takeEnd;
    c.d = bar;
    c.rate = getSampleRate();
    if (playMode.load() == loopMode)
    {
        // The loop is built so that its sample 0 is heard on a bar line: played over the
        // whole clip, it is in time from wherever it starts.
        loopPoints[0]->applyValue (0.0f, false);
        loopPoints[1]->applyValue (1.0f, false);
        const int loopLength = LoopRecordHelper::loopLengthFor (takeEnd, bar);
        if (loopLength > 0)
        {
            takePending = true;
            c.b = loopLength;
            c.c = (int) positiveMod (takeHostStart, loopLength);
        }
    }
    setQuietly (recordParam, 0.0f);
    postToMessageThread (c);
    askForChangeMessage();
}

void SamplePlayer::markLevelsDirty (int start, int end) noexcept
{
    auto current = dirtyLevels.load();
    for (;;)
    {
        int s = start, e = end;
        if (current != 0)
        {
            s = juce::jmin (s, (int) (current >> 32) - 1);
            e = juce::jmax (e, (int) (current & 0xffffffffu) - 1);
        }
        if (dirtyLevels.compare_exchange_weak (current, packRange (s, e)))
            return;
    }
}

// ---- message thread -----------------------------------------------------------------

bool SamplePlayer::refreshDirtyLevels()
{
    const auto range = dirtyLevels.exchange (0);
    if (range == 0)
        return false;
    const int start = (int) (range >> 32) - 1;
    const int end = (int) (range & 0xffffffffu) - 1;
    if (end > start)
        clip->updateLevels (start, end - start);
    return true;
}

int SamplePlayer::takeRoomWanted() noexcept
{
    int bar = blockSamplesPerBarForViews.load();
    if (bar <= 0)
        bar = getSharedData().getSamplesPerBar();
    bar = juce::jmax (1, bar);
    // Two bars ahead: a take that starts at once, and one that grows between two timer ticks.
    if (recording.load())
        return takeFramesWritten.load() + 2 * bar;
    if (! hasClip() || armToRecord)
        return 2 * bar;
    return 0;
}

void SamplePlayer::reserveTakeRoom()
{
    if (const int frames = takeRoomWanted(); frames > 0)
        take->reserve (frames);
}

void SamplePlayer::finishTakeOnMessageThread (int takeEnd, int loopLength, int rotation, int bar, double rate)
{
    if (loopLength <= 0)
    {
        // A one-shot take, or a loop take shorter than a bar, is kept as it was recorded.
        juce::AudioBuffer<float> audio;
        take->copyTo (audio, takeEnd);
        clip->setAudio (std::move (audio), rate);
        if (stackAfterRecording.exchange (false))
            setStacking (true, true);
        return;
    }
    LoopRecordHelper::Job job;
    job.takeEnd = takeEnd;
    job.loopLength = loopLength;
    job.rotation = rotation;
    job.fadeLength = LoopRecordHelper::fadeLengthFor (bar);
    job.sampleRate = rate;
    loopBar = bar;
    recordHelper->start (job);
}

void SamplePlayer::onLoopRecordDone()
{
    if (! takePending.load())
        return; // cleared meanwhile

    params.getUnchecked (tempoParam)->setRealValue (1.0f);
    params.getUnchecked (pitchSemisParam)->setRealValue (0.0f);
    const auto job = recordHelper->getJob();
    const int bars = juce::jmax (1, job.loopLength / juce::jmax (1, loopBar));
    params.getUnchecked (measureLengthParam)->setRealValue ((float) bars);
    setLooping (true);
    recordEndArmed = false;

    // The loop enters at once where the host's bars put it.
    loopRunning = false;
    launchRequested = true;
    enterAtOnce = true;
    takePending = false;

    requestPresetInfo (false);
    sendChangeMessage();
    if (stackAfterRecording.exchange (false))
        setStacking (true, true);
}
