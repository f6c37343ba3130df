#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/** A ring of short fading copies of the audio a voice would have played next.

    When a voice stops or jumps, cutting its audio clicks. capture() writes what would
    have followed, fading linearly in dB from its start gain to silence, and mixInto()
    or crossfadeInto() plays it out over the next blocks; crossfadeInto() also fades the
    new audio in from -80 dB. The ring holds ten tail lengths so tails captured in quick
    succession overlap.

    setLength() allocates and is called while preparing; every other call is for the
    owner's audio thread and never allocates. */
class ReleaseTail
{
public:
    ReleaseTail();

    /** Length of one captured tail in samples; resizes the ring to ten of them and clears it.
        Not for the audio thread. */
    void setLength (int numSamples);
    int getLength() const noexcept { return length; }
    int getRingLength() const noexcept { return ring.getNumSamples(); }

    /** Writes a faded copy of source's audio after position (in source samples, read at
        rate samples per output sample) into the ring, offset samples after the ring's read
        position, and restarts the live fade-in. startGain is the tail's linear start level. */
    void capture (double position, const juce::AudioBuffer<float>& source, float startGain, float rate, int offset) noexcept;

    /** Adds the pending ring content to out at unit gain and consumes it. */
    void mixInto (juce::AudioBuffer<float>& out) noexcept;

    /** Fades the live signal in out in along the fade-in level and adds the pending ring content. */
    void crossfadeInto (juce::dsp::AudioBlock<float> out) noexcept;

    /** True while captured audio waits to be played out. */
    bool hasPending() const noexcept { return pending > 0; }
    /** What mixInto does to the ring over numSamples of silence, without touching audio. */
    void skipSilence (int numSamples) noexcept;

    /** Empties the ring and ends any fade-in. */
    void clear() noexcept;

private:
    /** How many samples from readPosition on may hold audio; the rest of the ring is
        silent, so reading it is skipped. */
    void markPending (int offset, int numSamples) noexcept;

    juce::AudioBuffer<float> ring;
    int readPosition = 0;
    int pending = 0;
    int length = 2000;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fadeInLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReleaseTail)
};
