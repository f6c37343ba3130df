/*
 * Stores a recording in chunks that one thread allocates and another fills. reserve() stores a
 * chunk's pointer before it raises numChunks, and chunkFor() loads the count before the pointer,
 * so a reader sees a finished chunk or none. write(), getSample() and copyTo() reach the samples
 * only through chunkFor(): a missing chunk ends a write early and reads back as silence.
 */
#include "engine/TakeBuffer.h"

TakeBuffer::TakeBuffer()
    : chunks (new std::atomic<float*>[(size_t) maxChunks])
{
    for (int i = 0; i < maxChunks; ++i)
        chunks[(size_t) i].store (nullptr, std::memory_order_relaxed);
}

TakeBuffer::~TakeBuffer() = default;

void TakeBuffer::reserve (int numFrames)
{
    // Serialises threads that reserve at once; write() does not take this lock, so the audio
    // thread never waits here.
    const juce::ScopedLock sl (reserveLock);
    const int wanted = chunksFor (numFrames);
    for (int i = numChunks.load(); i < wanted; ++i)
    {
        // The trailing () zeroes the chunk, so reserved frames that were never written read as
        // silence.
        std::unique_ptr<float[]> chunk (new float[(size_t) (2 * chunkFrames)]());
        chunks[(size_t) i].store (chunk.get(), std::memory_order_relaxed);
        owned.push_back (std::move (chunk));
        // Publishing the count after the pointer makes the chunk visible whole.
        numChunks.store (i + 1, std::memory_order_release);
    }
}

float* TakeBuffer::chunkFor (int frame, int channel) const noexcept
{
    const int index = frame / chunkFrames;
    // The sign needs its own test: frame -5 divides to index 0, which would pass for a valid
    // chunk.
    if (frame < 0 || index >= numChunks.load (std::memory_order_acquire))
        return nullptr;
    auto* chunk = chunks[(size_t) index].load (std::memory_order_relaxed);
    return chunk + (size_t) channel * chunkFrames;
}

int TakeBuffer::write (const juce::AudioBuffer<float>& source, int n, int start) noexcept
{
    const int sourceChannels = source.getNumChannels();
    if (sourceChannels == 0 || start < 0)
        return 0;
    n = juce::jmin (n, source.getNumSamples());
    int done = 0;
    while (done < n)
    {
        const int frame = start + done;
        const int inChunk = frame % chunkFrames;
        // Each pass stops at a chunk's end: 512 frames at start 32700 copy 68 into chunk 0, then
        // 444 into chunk 1.
        const int count = juce::jmin (n - done, chunkFrames - inChunk);
        auto* left = chunkFor (frame, 0);
        if (left == nullptr)
            break;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* dest = chunkFor (frame, ch) + inChunk;
            const auto* src = source.getReadPointer (juce::jmin (ch, sourceChannels - 1), done);
            juce::FloatVectorOperations::copy (dest, src, count);
        }
        done += count;
    }
    return done;
}

float TakeBuffer::getSample (int channel, int frame) const noexcept
{
    auto* p = chunkFor (frame, juce::jlimit (0, 1, channel));
    return p != nullptr ? p[frame % chunkFrames] : 0.0f;
}

void TakeBuffer::copyTo (juce::AudioBuffer<float>& dest, int numFrames) const
{
    numFrames = juce::jmax (0, numFrames);
    dest.setSize (2, numFrames, false, false, false);
    int done = 0;
    while (done < numFrames)
    {
        const int inChunk = done % chunkFrames;
        const int count = juce::jmin (numFrames - done, chunkFrames - inChunk);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (auto* src = chunkFor (done, ch))
                juce::FloatVectorOperations::copy (dest.getWritePointer (ch, done), src + inChunk, count);
            else
                juce::FloatVectorOperations::clear (dest.getWritePointer (ch, done), count);
        }
        done += count;
    }
}
