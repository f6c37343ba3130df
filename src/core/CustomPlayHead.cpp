/*
 * Keeps a musical position that one thread updates and others read without locks. A write takes
 * the writing flag through beginWrite, changes the working copy and calls publish, which copies it
 * to the next slot and releases the flag. The musical getters take their copy through read and
 * derive beats, bars or frequencies from it. For each block the position either follows a host
 * through updateFrom or moves by itself through advance, and both pick up a tempo requested by a
 * view.
 */
#include "CustomPlayHead.h"
#include "Tempo.h"
#include "PlayHeadPiece.h"
#include "ParameterValueObject.h"
#include <cstring>

CustomPlayHead::CustomPlayHead()
{
    working.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    working.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps30));
    working.setBpm (120.0);
    working.setPpqPosition (0.0);
    working.setPpqPositionOfLastBarStart (0.0);
    working.setIsPlaying (true);
    // publish releases this flag, so it is taken here as beginWrite would take it.
    writing.test_and_set();
    publish();

    auto now = juce::Time::getMillisecondCounter();
    wallClockSeconds = (float) now / 1000.0f;
    ParameterValueObject::lastTouchTime.store (now);
}

void CustomPlayHead::publish() noexcept
{
    // Readers copy the newest slot; this writes the one after it.
    const auto next = (newest.load (std::memory_order_relaxed) + 1) % numSlots;
    // The slots are used in a ring: after slot 3 comes slot 0. A reader still copying the previous
    // slot is disturbed only if the writer comes all the way round.
    auto& slot = slots[next];
    const auto version = slot.version.load (std::memory_order_relaxed);
    // The version is odd during the write and even afterwards, for example 6, 7, 8.
    slot.version.store (version + 1, std::memory_order_relaxed);

    // Release stores (no fence, which ThreadSanitizer cannot follow): a reader that sees a
    // word of this write also sees the odd version before it.
    juce::uint64 words[numWords] {};
    std::memcpy (words, &working, sizeof (PositionInfo));
    for (size_t i = 0; i < numWords; ++i)
        slot.words[i].store (words[i], std::memory_order_release);

    slot.version.store (version + 2, std::memory_order_release);
    // Moved on only after the slot is complete, so readers are not sent to a slot still being
    // filled. The flag is released last, so the next writer sees this slot as the newest.
    newest.store (next, std::memory_order_release);
    writing.clear (std::memory_order_release);
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::read() const noexcept
{
    juce::uint64 words[numWords] {};
    for (;;)
    {
        const auto& slot = slots[newest.load (std::memory_order_acquire)];
        const auto before = slot.version.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue; // the writer has lapped the slots meanwhile: take the newer one
        for (size_t i = 0; i < numWords; ++i)
            words[i] = slot.words[i].load (std::memory_order_acquire);
        // An unchanged version means that all words come from one write. If it went from 6 to 7 or
        // 8 during the copy, the words may be mixed and are read again.
        if (slot.version.load (std::memory_order_relaxed) == before)
            break;
    }
    PositionInfo info;
    std::memcpy (&info, words, sizeof (PositionInfo));
    return info;
}

double CustomPlayHead::getBpm() const
{
    // getPosition always holds a value here, so it is dereferenced untested. Only the single
    // fields can be missing.
    return getPosition()->getBpm().orFallback (120.0);
}

void CustomPlayHead::setBpm (float bpm)
{
    // If another writer is busy, this tempo is dropped, unlike one given to requestBpm, which
    // waits for the next block.
    if (! beginWrite())
        return;
    working.setBpm ((double) bpm);
    publish();
}

int CustomPlayHead::getTimeSigNumerator() const
{
    auto ts = getPosition()->getTimeSignature();
    return ts.hasValue() ? ts->numerator : 4;
}

double CustomPlayHead::getUsableBpm() const
{
    return usableBpm (getPosition()->getBpm().orFallback (120.0));
}

double CustomPlayHead::getFrequencyForBars (double bars) const
{
    // Also catches zero and negative lengths before the division below.
    if (bars < 1.0 / 256.0)
        return 1.0 / 256.0;
    auto beats = getTimeSigNumerator();
    if (beats <= 0)
        beats = 4;
    // At 120 bpm with 4 beats, one bar lasts 2 s, giving 120 / 240 / 1 = 0.5 Hz; two bars give
    // 0.25 Hz.
    return getUsableBpm() / (60.0 * beats) / bars;
}

int CustomPlayHead::getBeatInBar() const
{
    auto num = getTimeSigNumerator();
    if (num == 0)
        return 1;
    auto ppq = getPosition()->getPpqPosition().orFallback (0.0);
    // The cast applies before the remainder: position 6.5 in 4/4 gives 6 % 4 + 1, beat 3.
    return (int) (float) ppq % num + 1;
}

float CustomPlayHead::getBarPhase() const
{
    auto ppq = getPosition()->getPpqPosition().orFallback (0.0) * 0.25;
    // One cycle spans four quarter notes, so position 6 gives 0.5. floor keeps negative positions
    // in range: -1 gives 0.75.
    return (float) (ppq - std::floor (ppq));
}

int CustomPlayHead::getBarNumber() const
{
    auto num = getTimeSigNumerator();
    if (num == 0)
        return 0;
    // Counts from 0: position 9 in 4/4 gives bar 2.
    return (int) (getPosition()->getPpqPosition().orFallback (0.0) / num);
}

void CustomPlayHead::advance (int numSamples, float sampleRate)
{
    if (! beginWrite())
        return;
    working.setIsPlaying (true);
    auto samples = working.getTimeInSamples().orFallback (0) + numSamples;
    working.setTimeInSamples (samples);
    previousPpq = working.getPpqPosition().orFallback (0.0);
    totalSamples += numSamples;
    // Taken before the tempo is read, so a requested tempo already shapes this block's step.
    applyTempoRequest (false);
    auto tempo = (float) working.getBpm().orFallback (120.0);
    // Quarter notes in this block: 24000 samples at 48000 Hz and 120 bpm give 2 * 0.5 = 1.
    auto increment = tempo * (1.0f / 60.0f) * (1.0f / sampleRate) * (float) numSamples;
    working.setPpqPosition (previousPpq + (double) increment);
    if (sampleRate > 0.0f)
        working.setTimeInSeconds ((double) ((float) samples / sampleRate));
    publish();
}

void CustomPlayHead::updateFrom (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;
    auto pos = PlayHeadPiece::positionOf (host); // moved on to the piece of the block being processed
    // beginWrite is tested last, so the flag is not taken when there is no position to publish.
    if (! pos.hasValue() || ! beginWrite())
        return;

    // A missing time signature or tempo keeps the value already held.
    if (auto ts = pos->getTimeSignature())
        working.setTimeSignature (*ts);
    working.setBpm (pos->getBpm().orFallback (working.getBpm().orFallback (120.0)));
    applyTempoRequest (pos->getBpm().hasValue());
    working.setIsPlaying (pos->getIsPlaying());
    working.setIsRecording (pos->getIsRecording());
    working.setIsLooping (pos->getIsLooping());
    // Without a position from the host, the last one stored here is published again.
    if (auto ppq = pos->getPpqPosition())
        previousPpq = *ppq;
    working.setPpqPosition (previousPpq);
    // A host that gives no bar start must not seem to say that every bar starts at 0.
    working.setPpqPositionOfLastBarStart (pos->getPpqPositionOfLastBarStart());
    working.setFrameRate (pos->getFrameRate());
    working.setTimeInSeconds (pos->getTimeInSeconds());
    working.setTimeInSamples (pos->getTimeInSamples());
    publish();
}

void CustomPlayHead::applyTempoRequest (bool hostHasTempo) noexcept
{
    // The exchange uses up the request even when the host's tempo wins, so a request for 140 under
    // a host at 120 does not resurface later.
    const auto wanted = requestedBpm.exchange (0.0f, std::memory_order_acq_rel);
    if (wanted > 0.0f && ! hostHasTempo)
        working.setBpm ((double) wanted);
}

void CustomPlayHead::setPosition (const PositionInfo& info)
{
    if (! beginWrite())
        return;
    // previousPpq, totalSamples and any pending tempo request stay as they are.
    working = info;
    publish();
}
