#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>
#include <vector>

/** The audio of one recording as it is written: two channels in fixed-size chunks.

    A thread other than the audio thread reserves chunks ahead of the write position; the
    audio thread writes into the chunks it finds and drops what lies beyond them, so it
    never allocates and no storage it writes into ever moves. Chunks are kept for the next
    take. Once a take has ended, any thread may read it back. */
class TakeBuffer
{
public:
    static constexpr int chunkFrames = 1 << 15;
    /** Room for about 46 minutes at 48 kHz. */
    static constexpr int maxChunks = 4096;

    TakeBuffer();
    ~TakeBuffer();

    /** Allocates chunks until at least numFrames frames fit. Never the audio thread. */
    void reserve (int numFrames);
    /** True when reserve (numFrames) would add chunks. Any thread. */
    bool wouldGrow (int numFrames) const noexcept
    {
        return chunksFor (numFrames) > numChunks.load (std::memory_order_acquire);
    }
    /** The chunks reserve (numFrames) keeps. */
    static int chunksFor (int numFrames) noexcept
    {
        return juce::jmin (maxChunks, (juce::jmax (0, numFrames) + chunkFrames - 1) / chunkFrames);
    }
    /** Frames the reserved chunks hold. Any thread. */
    int getCapacity() const noexcept { return numChunks.load (std::memory_order_acquire) * chunkFrames; }

    /** Writes n frames of channels 0 and 1 (channel 0 again for mono) at frame start; what
        lies beyond the capacity is dropped. Returns the frames written. Audio thread. */
    int write (const juce::AudioBuffer<float>& source, int n, int start) noexcept;

    /** Copies frames 0 .. numFrames - 1 into dest (resized to 2 channels), frames beyond the
        capacity as silence. Not while the take is being written. */
    void copyTo (juce::AudioBuffer<float>& dest, int numFrames) const;
    float getSample (int channel, int frame) const noexcept;

private:
    float* chunkFor (int frame, int channel) const noexcept;

    std::unique_ptr<std::atomic<float*>[]> chunks;
    std::atomic<int> numChunks { 0 };
    std::vector<std::unique_ptr<float[]>> owned;
    juce::CriticalSection reserveLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeBuffer)
};
