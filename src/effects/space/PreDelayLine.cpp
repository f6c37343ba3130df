/*
 * Delays a block by writing it into the ring at the write position, reading from the delay further
 * back, then advancing.
 */
#include "PreDelayLine.h"
#include "effects/time_colour/CircularBuffer.h"

void PreDelayLine::prepare (double sampleRate)
{
    const int length = (int) (ringSeconds * sampleRate);
    if (ring.getNumSamples() != length)
        ring.setSize (2, length);
    clear();
}

void PreDelayLine::clear() noexcept
{
    ring.clear();
    writePos = 0;
}

void PreDelayLine::process (juce::AudioBuffer<float>& block, double delaySamples) noexcept
{
    const int L = ring.getNumSamples();
    const int n = block.getNumSamples();
    if (L == 0 || n == 0)
        return;
    // At 44100 Hz the ring holds 22050 samples, so a 512-sample block is delayed by at most 21538.
    const auto d = juce::jlimit (0.0, (double) juce::jmax (0, L - n), delaySamples);
    writeCircular (ring, writePos, block, 1.0f, 1.0f);
    readCircular (block, ring, wrapIndex ((juce::int64) ((double) writePos - d + L), L), 1.0f, 1.0f);
    writePos = wrapIndex ((juce::int64) n + writePos, L);
}
