#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A two-channel block delay on a ring of half a second: each block is written in and
    replaced by the block from a given number of samples earlier (0 gives it back as it
    was). Real-time safe once prepared. */
class PreDelayLine
{
public:
    /** Length of the ring. Seconds. */
    static constexpr double ringSeconds = 0.5;

    /** Sizes the ring for the rate (when its length changes) and clears it. Not the audio
        thread. */
    void prepare (double sampleRate);
    /** Delays the block (two channels) by delaySamples, limited so that the block being
        written is never read. Audio thread. */
    void process (juce::AudioBuffer<float>& block, double delaySamples) noexcept;
    /** Silences the ring. Audio thread, or while it is idle. */
    void clear() noexcept;

    int getLength() const noexcept { return ring.getNumSamples(); }

private:
    juce::AudioBuffer<float> ring;
    int writePos = 0;
};
