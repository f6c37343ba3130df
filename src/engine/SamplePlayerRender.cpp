#include "engine/SamplePlayer.h"

// Playback render: per-sample rates through the rate ramp, segments split at the queued
// triggers and at the loop's wrap points, every jump crossfaded through the release tail.

float SamplePlayer::targetRate() const noexcept
{
    const float semis = paramValue (speedParam) + paramValue (pitchSemisParam);
    if (semis != memoSemis)
    {
        memoSemis = semis;
        memoFactor = std::exp2 (semis / 12.0f);
    }
    return paramValue (freqParam) * memoFactor * paramValue (tempoParam);
}

void SamplePlayer::computeRates (int n, bool fill)
{
    if (scratching.load() && paramValue (resyncParam) != 0.0f)
        params.getUnchecked (resyncParam)->setRealValue (0.0f);

    // Sized in prepare: the block path never hands the pad more than it was prepared for.
    jassert (n <= (int) rates.size());
    n = juce::jmin (n, (int) rates.size());
    ratesUsed = n;

    const float r = targetRate();
    if (r != rateRamp.target)
    {
        rateRamp.target = r;
        rateRamp.stepsLeft = juce::jmax (0, rateRamp.length);
        rateRamp.step = rateRamp.stepsLeft > 0 ? (r - rateRamp.current) / (float) rateRamp.stepsLeft : 0.0f;
        if (rateRamp.stepsLeft == 0)
            rateRamp.current = r;
    }
    settledFrom = std::numeric_limits<int>::max();
    // When nothing reads this block's rates (fill false) the ramp still moves on sample by
    // sample exactly as it would: the tempo follower and the next block see the same rate.
    int i = 0;
    for (; i < n && rateRamp.stepsLeft > 0; ++i)
    {
        if (--rateRamp.stepsLeft == 0)
            rateRamp.current = rateRamp.target;
        else
            rateRamp.current += rateRamp.step;
        if (fill)
            rates[(size_t) i] = rateRamp.current;
    }
    if (! fill)
        return;
    // A settled ramp holds its rate for the rest of the block.
    std::fill (rates.begin() + i, rates.begin() + n, rateRamp.current);
    settledFrom = i;
    settledRate = rateRamp.current;
}

void SamplePlayer::seekResamplers (const AudioClip::Data& data, double at, bool forward) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        resamplers[(size_t) ch].seek (data.buffer.getReadPointer (ch), data.buffer.getNumSamples(), (float) at, forward);
}

int SamplePlayer::readSegment (int start, int end, const AudioClip::Data& data, bool looping)
{
    const int count = end - start;
    if (count <= 0)
        return 0;
    const int length = data.buffer.getNumSamples();
    float* const out[2] = { renderBuffer.getWritePointer (0) + start, renderBuffer.getWritePointer (1) + start };
    const float* const tables[2] = { data.buffer.getReadPointer (0), data.buffer.getReadPointer (1) };
    const double from = position;
    position += TableResampler::readPair (resamplers, out, tables, length, (float) position, rates.data() + start, count);
    if (! looping)
        applyEdgeFades (data, from, start, count);
    // The smoothing filters can ring past a sharp edge; the voice never exceeds its clip.
    const float peak = data.peak.load (std::memory_order_relaxed);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::clip (out[ch], out[ch], -peak, peak, count);

    // The envelope shapes the voice itself, not the tails.
    juce::AudioBuffer<float> piece (renderBuffer.getArrayOfWritePointers(), 2, start, count);
    envelope.applyToBuffer (piece);
    return count;
}

void SamplePlayer::applyEdgeFades (const AudioClip::Data& data, double from, int start, int count) noexcept
{
    const double length = (double) data.buffer.getNumSamples();
    const double lo = juce::jmin (from, position), hi = juce::jmax (from, position);
    if (! ((data.fadeInFrames > 0 && lo < (double) data.fadeInFrames)
           || (data.fadeOutFrames > 0 && hi > length - (double) data.fadeOutFrames)))
        return;
    float* l = renderBuffer.getWritePointer (0) + start;
    float* r = renderBuffer.getWritePointer (1) + start;
    double at = from;
    for (int i = 0; i < count; ++i)
    {
        const float g = data.edgeGainAt (at);
        l[i] *= g;
        r[i] *= g;
        at += (double) rates[(size_t) (start + i)];
    }
}

void SamplePlayer::flushCrossfade (int upTo) noexcept
{
    upTo = juce::jmin (upTo, renderBuffer.getNumSamples());
    if (upTo <= crossfadeDone)
        return;
    juce::dsp::AudioBlock<float> block (renderBuffer);
    releaseTail.crossfadeInto (block.getSubBlock ((size_t) crossfadeDone, (size_t) (upTo - crossfadeDone)));
    crossfadeDone = upTo;
}

void SamplePlayer::captureTail (int offset, const AudioClip::Data& data, float rate) noexcept
{
    // The old voice goes on as a fading tail from the sample where the new audio begins.
    flushCrossfade (offset);
    if (std::abs (rate) < 0.001f)
        rate = 1.0f;
    releaseTail.capture (position - rate, data.buffer, 1.0f, rate, 0);
}

void SamplePlayer::jumpTo (double newPosition, int offset, const AudioClip::Data& data, bool crossfade)
{
    const float rate = offset < ratesUsed ? rates[(size_t) offset] : rateRamp.current;
    if (crossfade)
        captureTail (offset, data, rate);
    position = newPosition;
    if (! voiceActive)
    {
        // From silence the smoothing starts settled on the first sample, not on what
        // played last: the nearest one (bar arithmetic may land a hair before it).
        const int length = data.buffer.getNumSamples();
        const int index = juce::jlimit (0, juce::jmax (0, length - 1), juce::roundToInt (newPosition));
        for (int ch = 0; ch < 2; ++ch)
            resamplers[(size_t) ch].reset (length > 0 ? data.buffer.getSample (ch, index) : 0.0f);
    }
    seekResamplers (data, newPosition, rate >= 0.0f);
}

void SamplePlayer::endVoice (int offset, const AudioClip::Data& data, bool withTail)
{
    if (withTail && voiceActive)
    {
        const float rate = offset < ratesUsed ? rates[(size_t) offset] : rateRamp.current;
        captureTail (offset, data, rate);
    }
    voiceActive = false;
    anchored = false;
    envelope.reset();
    setPlayStateFromAudio (stoppedState);
}

void SamplePlayer::renderVoice (int start, int end, const AudioClip::Data& data)
{
    const int length = data.buffer.getNumSamples();
    int guard = 0;
    while (start < end && voiceActive && length > 0 && ++guard < 256)
    {
        const bool looping = playMode.load() == loopMode && loopRunning.load();
        const auto [inS, outS] = looping ? loopRange() : std::pair<double, double> (0.0, (double) length);

        // Find the first sample whose read position lies past the boundary.
        double p = position;
        int k = start;
        bool crossed = false;
        if (start >= settledFrom)
        {
            // One rate for the rest of the block: when even its last sample stays a whole
            // sample clear of the boundary, no sample crosses it (the sum's rounding is far
            // below that margin), so the scan is not needed.
            const double last = p + (double) (end - start) * (double) settledRate;
            if (settledRate >= 0.0f ? last < outS - 1.0e-3 - 1.0 : last > inS - 1.0e-3 + 1.0)
                k = end;
        }
        for (; k < end; ++k)
        {
            const float r = rates[(size_t) k];
            // A thousandth of a sample of tolerance: the host's bar arithmetic and the float
            // rates land on the boundary only to within rounding, and a repeat must not slip
            // to the next sample for it.
            if ((r >= 0.0f && p >= outS - 1.0e-3) || (r < 0.0f && p < inS - 1.0e-3))
            {
                crossed = true;
                break;
            }
            p += r;
        }

        readSegment (start, k, data, looping);
        if (! voiceActive)
            break;
        if (envelope.getStage() == ADSR_Generator::idle)
        {
            // A released envelope has run out.
            endVoice (k, data, false);
            break;
        }
        start = k;
        if (! crossed)
            break;

        const float r = rates[(size_t) k];
        const double loopLength = outS - inS;
        if (looping && launchRequested.load() && loopLength >= 1.0)
        {
            const double wrapped = r >= 0.0f ? inS + std::fmod (juce::jmax (0.0, position - outS), loopLength)
                                             : outS - std::fmod (juce::jmax (0.0, inS - position), loopLength);
            // A loop over the whole clip runs on seamlessly; a cut inside it is crossfaded.
            const bool seamless = inS <= 0.0 && outS >= (double) length;
            jumpTo (wrapped, k, data, ! seamless);
        }
        else
        {
            if (looping)
            {
                loopRunning = false;
                askForChangeMessage();
            }
            endVoice (k, data, true);
        }
    }
}

void SamplePlayer::renderBlock (juce::AudioBuffer<float>& block)
{
    const int n = block.getNumSamples();
    const int length = currentLength();
    crossfadeDone = 0;

    if (length <= 0 && ! recording.load())
    {
        numTriggers = 0;
        releaseTail.mixInto (renderBuffer);
        return;
    }

    // A voice that starts from silence starts at its rate; so does a host tempo change.
    if ((! voiceActive && numTriggers > 0) || rampJumpRequested.exchange (false))
    {
        rateRamp.target = rateRamp.current = targetRate();
        rateRamp.stepsLeft = 0;
    }
    // An idle pad (nothing queued, no voice, no take) reads no rates this block.
    const bool ratesRead = numTriggers > 0 || voiceActive || recording.load() || stacking.load() || overdubLevel > 0.0f
                           || takePending.load();
    computeRates (n, ratesRead);
    if (recording.load() || stacking.load() || overdubLevel > 0.0f)
        recordBlock (block, n);
    block.clear();
    renderBuffer.clear();

    if (recording.load() || takePending.load())
    {
        // A take owns the pad until its audio is the clip: what played ends as a tail and
        // nothing starts.
        if (voiceActive && blockClip != nullptr && length > 0)
            endVoice (0, *blockClip, true);
        voiceActive = false;
        numTriggers = 0;
        releaseTail.mixInto (renderBuffer);
        return;
    }

    if (numTriggers == 0 && (! voiceActive || length <= 0 || blockClip == nullptr))
    {
        releaseTail.mixInto (renderBuffer);
        return;
    }
    const auto& data = *blockClip;

    if (voiceActive && isLockedLoop())
        relock (data, n);

    int k = 0;
    for (int i = 0; i < numTriggers; ++i)
    {
        const auto& t = triggers[(size_t) i];
        const int at = juce::jlimit (0, n, t.offset);
        if (at < k)
            continue; // out of order: skipped
        renderVoice (k, at, data);
        k = at;

        if (t.kind == Trigger::stop)
        {
            if (voiceActive)
                endVoice (at, data, true);
            continue;
        }
        if (t.kind == Trigger::release)
        {
            if (voiceActive)
                envelope.noteOff();
            continue;
        }

        const double target = juce::jlimit (0.0, (double) length - 1.0, t.position);
        if (t.kind == Trigger::seek)
        {
            if (! voiceActive)
            {
                position = target;
                continue;
            }
            // A running voice moves without a restart: same envelope, rate and state; a loop
            // keeps its new distance from the bars.
            jumpTo (target, at, data, std::abs (target - position) > 1.0e-6);
            if (playMode.load() == loopMode && anchored)
                anchorAt (blockGrid, blockPosition.getPpqPosition().orFallback (0.0) + at * beatsPerSample(), target);
            continue;
        }
        jumpTo (target, at, data, voiceActive && std::abs (target - position) > 1.0e-6);
        voiceActive = true;
        envelope.noteOn (true);
        setPlayStateFromAudio (playingState);
        if (t.kind == Trigger::start && playMode.load() == loopMode)
        {
            // A loop started from a position runs, and keeps its distance from the bars.
            launchRequested = true;
            if (! loopRunning.exchange (true))
                askForChangeMessage();
            anchorAt (blockGrid, blockPosition.getPpqPosition().orFallback (0.0) + at * beatsPerSample(), target);
        }
    }
    numTriggers = 0;

    renderVoice (k, n, data);
    flushCrossfade (n);
}

void SamplePlayer::relock (const AudioClip::Data& data, int n)
{
    const double ppq = blockPosition.getPpqPosition().orFallback (0.0);
    const auto& grid = blockGrid;
    if (std::abs (grid.cycleBeats - anchorGrid.cycleBeats) > 1.0e-9 || std::abs (grid.barBeats - anchorGrid.barBeats) > 1.0e-9
        || std::abs (grid.origin - anchorGrid.origin) > 1.0e-6)
    {
        // The bars have moved (a change of metre or of the loop's measures): the loop goes on
        // where they now put it.
        anchorAt (grid, ppq, gridPosition (grid, ppq));
    }

    const double expected = lockedPosition (ppq);
    const auto [inS, outS] = loopRange();
    const double loopLength = outS - inS;
    // Positions are compared modulo the loop: "Out" is where "In" is, so a repeat that falls
    // on a block's first sample is the voice's own wrap, not a jump.
    double diff = expected - position;
    if (loopLength >= 1.0)
        diff -= loopLength * std::round (diff / loopLength);

    if (std::abs (diff) <= 1.0)
    {
        position += diff;
    }
    else if (std::abs (diff) <= 0.5 * n)
    {
        // What a host tempo change inside the last block left behind: the block reads a
        // little faster or slower and ends where the bars are.
        const auto step = (float) (diff / n);
        for (int i = 0; i < juce::jmin (n, ratesUsed); ++i)
            rates[(size_t) i] += step;
        settledFrom = std::numeric_limits<int>::max();
    }
    else
    {
        // The host moved (a locate, a cycle, a jump of its tempo map): a crossfaded jump.
        jumpTo (expected, 0, data, true);
    }
}

void SamplePlayer::addRenderTo (juce::AudioBuffer<float>& bus)
{
    if (soloCount.load() > 0 && outNode.getSolo().getRealValue() == 0.0f)
        return;
    const int n = juce::jmin (bus.getNumSamples(), renderBuffer.getNumSamples());
    const bool wasClear = bus.hasBeenCleared();
    for (int ch = 0; ch < juce::jmin (2, bus.getNumChannels()); ++ch)
    {
        if (wasClear)
            bus.copyFrom (ch, 0, renderBuffer, ch, 0, n);
        else
            bus.addFrom (ch, 0, renderBuffer, ch, 0, n);
    }
}
