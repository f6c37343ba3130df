#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Sizes a work buffer to channels x samples, cleared, so that any later
    setSize (c, n, false, false, true) with c <= channels and n <= samples keeps its storage.
    A buffer built at its size, or left at it, may hold a few bytes less than setSize asks for
    that size, and would then allocate on the audio thread the first time it shrinks and grows
    back: the storage is taken afresh here. Message thread (prepare), never the audio thread. */
inline void prepareBlockBuffer (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() == channels && buffer.getNumSamples() == samples)
        buffer.setSize (channels, 0);
    buffer.setSize (channels, samples, false, true, false);
    buffer.clear();
}

/** True when every sample of the buffer is exactly 0 (at once for a buffer marked cleared).
    Audio thread; reads only. */
inline bool isExactlySilent (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return true;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), buffer.getNumSamples());
            range.getStart() != 0.0f || range.getEnd() != 0.0f)
            return false;
    return true;
}
