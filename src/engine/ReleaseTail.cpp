/*
 * Keeps a stereo ring whose state is a read position and a count of pending samples. capture()
 * writes a resampled, fading tail ahead of the read position and restarts the live fade-in; the
 * two playing methods add the pending samples to a block, zero them and move on. Because played
 * slots are zeroed, the ring beyond the pending count is silent and can be skipped. setLength()
 * has to run before playback at a new tail length.
 */
#include "engine/ReleaseTail.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float silenceDb = -100.0f;
constexpr float fadeInStartDb = -80.0f;

inline float dbToGain (float db) noexcept
{
    return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

ReleaseTail::ReleaseTail()
{
    setLength (2000);
}

void ReleaseTail::setLength (int numSamples)
{
    length = juce::jmax (1, numSamples);
    if (ring.getNumChannels() != 2 || ring.getNumSamples() != 10 * length)
        ring.setSize (2, 10 * length);
    ring.clear();
    readPosition = 0;
    pending = 0;
    // The fade-in level is in dB, so its resting target of 0 leaves the live signal at full gain.
    // A fade lasts one tail length.
    fadeInLevel.reset (length);
    fadeInLevel.setCurrentAndTargetValue (fadeInLevel.getTargetValue());
}

void ReleaseTail::clear() noexcept
{
    ring.clear();
    readPosition = 0;
    pending = 0;
    fadeInLevel.setCurrentAndTargetValue (0.0f);
}

void ReleaseTail::capture (double position, const juce::AudioBuffer<float>& source, float startGain, float rate, int offset) noexcept
{
    // Restarted before the checks below, so the new audio fades in even when there is no tail to
    // write.
    fadeInLevel.setCurrentAndTargetValue (fadeInStartDb);
    fadeInLevel.setTargetValue (0.0f);

    const int sourceLength = source.getNumSamples();
    if (position < 0.0 || position >= (double) sourceLength || startGain < 0.0001f || std::abs (rate) < 0.001f)
        return;

    int n = length;
    // A position of 9500 in a source of 10000 samples cuts a 2000-sample tail to 500. n can reach
    // 0, and then the loop that divides by it does not run.
    if (position + (double) n > (double) sourceLength)
        n = juce::jmax (0, (int) ((double) sourceLength - position));

    const float startDb = juce::jmax (silenceDb, juce::Decibels::gainToDecibels (startGain, silenceDb));
    const int ringLength = ring.getNumSamples();
    const int channels = juce::jmin (source.getNumChannels(), ring.getNumChannels());
    if (channels <= 0 || ringLength <= 0)
        return;
    markPending (offset, n);

    for (int i = 0; i < n; ++i)
    {
        // Reading starts one step past position; a negative rate walks backwards. Points too near
        // either end of the source leave their ring slot untouched.
        const double p = position + (double) (i + 1) * (double) rate;
        if (p <= 1.0 || p + 1.0 >= (double) (sourceLength - 1))
            continue;

        const int i0 = (int) std::floor (p);
        const int i1 = (int) std::ceil (p);
        const float frac = (float) (p - (double) i0);
        // From 0 dB with n at 1000, sample 500 is at -50 dB and sample 999 at -99.9 dB.
        const float levelDb = startDb + (silenceDb - startDb) * (float) i / (float) n;
        const float gain = dbToGain (levelDb);
        // The second modulo brings a negative sum back into the ring: at read position 0 in a ring
        // of 20000, offset -30000 lands on 10000.
        const int ringIndex = ((readPosition + ringLength + i + offset) % ringLength + ringLength) % ringLength;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = source.getReadPointer (ch);
            const float v = src[i0] + (src[i1] - src[i0]) * frac;
            ring.setSample (ch, ringIndex, gain * v);
        }
    }
}

void ReleaseTail::markPending (int offset, int numSamples) noexcept
{
    const int ringLength = ring.getNumSamples();
    // An offset outside one turn of the ring lands anywhere in it.
    if (offset < 0 || offset > ringLength - numSamples)
        pending = ringLength;
    else
        pending = juce::jmax (pending, offset + numSamples);
}

void ReleaseTail::skipSilence (int numSamples) noexcept
{
    const int ringLength = ring.getNumSamples();
    if (pending > 0 || ringLength <= 0 || readPosition < 0 || readPosition >= ringLength || numSamples <= 0)
        return;
    readPosition = (readPosition + numSamples) % ringLength;
}

void ReleaseTail::mixInto (juce::AudioBuffer<float>& out) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int m = out.getNumSamples();
    if (ringLength <= 0 || readPosition < 0 || readPosition >= ringLength || m <= 0)
        return;

    const int channels = juce::jmin (out.getNumChannels(), 2);
    int done = 0;
    // A block longer than the ring plays it once round; the rest has nothing pending.
    int toPlay = juce::jmin (m, ringLength, pending);
    pending = juce::jmax (0, pending - m);
    while (toPlay > 0)
    {
        // A read at 19900 of 20000 with 300 samples to play takes 100, then wraps and takes 200.
        const int chunk = juce::jmin (toPlay, ringLength - readPosition);
        for (int ch = 0; ch < channels; ++ch)
            out.addFrom (ch, done, ring, ch, readPosition, chunk);
        for (int ch = 0; ch < ring.getNumChannels(); ++ch)
            ring.clear (ch, readPosition, chunk);
        readPosition = (readPosition + chunk) % ringLength;
        done += chunk;
        toPlay -= chunk;
    }
    // The read position moves by the whole block even when little was pending, so offsets of later
    // captures keep counting from the current time.
    readPosition = (readPosition + (m - done)) % ringLength;
}

void ReleaseTail::crossfadeInto (juce::dsp::AudioBlock<float> out) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int m = (int) out.getNumSamples();
    if (ringLength <= 0 || readPosition < 0 || readPosition >= ringLength || m <= 0)
        return;

    const int channels = (int) out.getNumChannels();
    const int ringChannels = ring.getNumChannels();
    // The fade's level in dB is often the same from sample to sample: its gain is
    // converted again only when it moves.
    float gainDb = std::numeric_limits<float>::quiet_NaN(), g = 0.0f;
    const int wasPending = pending;
    pending = juce::jmax (0, pending - m);
    for (int i = 0; i < m; ++i)
    {
        // Past the pending audio with the fade-in over, the rest is the live signal as it is.
        if (i >= wasPending && ! fadeInLevel.isSmoothing() && fadeInLevel.getTargetValue() == 0.0f)
        {
            readPosition = (readPosition + (m - i)) % ringLength;
            break;
        }
        const float d = fadeInLevel.getNextValue();
        // Written as a negated equality so that the initial NaN counts as changed and the first
        // sample computes its gain.
        if (! (d == gainDb))
        {
            gainDb = d;
            g = dbToGain (d);
        }
        for (int j = 0; j < channels; ++j)
        {
            float* o = out.getChannelPointer ((size_t) j);
            if (j < ringChannels)
            {
                float* r = ring.getWritePointer (j);
                o[i] = o[i] * g + r[readPosition];
                r[readPosition] = 0.0f;
            }
            else
            {
                o[i] *= g;
            }
        }
        // A mono block still consumes the second ring channel.
        for (int j = channels; j < ringChannels; ++j)
            ring.setSample (j, readPosition, 0.0f);
        readPosition = (readPosition + 1) % ringLength;
    }
}
