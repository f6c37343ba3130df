/*
 * Copies or adds sample blocks between linear buffers and rings under a gain ramp. The four public
 * functions differ in direction and in copying or adding; each hands that choice to intoRing or
 * outOfRing, and both let forEachRun cut the block into runs that are contiguous on both sides.
 * Nothing is remembered between calls, so the caller keeps the ring index and the last gain.
 */
#include "CircularBuffer.h"

namespace
{
    // What happens to the target's old samples: write replaces them, add keeps them in the sum.
    // The target is the ring in intoRing and the linear buffer in outOfRing.
    enum class Op
    {
        write,
        add
    };

    /** Walks the linear buffer in runs that end where the ring wraps; fn (ringPos, linearPos,
        count, gainAtStart, gainAtEnd) handles one run. */
    template <typename Fn>
    void forEachRun (int ringLength, int index, int total, float startGain, float endGain, Fn&& fn) noexcept
    {
        if (ringLength <= 0 || total <= 0)
            return;

        const double slope = ((double) endGain - (double) startGain) / (double) total;
        int pos = wrapIndex (index, ringLength);
        int done = 0;
        while (done < total)
        {
            // With a ring of 10, index 7, 8 samples and a gain from 0 to 1, the first run takes 3
            // samples at 7 (0 to 0.375) and the second takes 5 at 0 (0.375 to 1).
            const int k = juce::jmin (ringLength - pos, total - done);
            const auto g0 = (float) (startGain + slope * done);
            // JUCE's ramp stops one increment short of its end gain, so g1 is the gain of the next
            // run's first sample and the seam has no step.
            const auto g1 = (float) (startGain + slope * (done + k));
            fn (pos, done, k, g0, g1);
            done += k;
            pos = 0;
        }
    }

    void intoRing (Op op, juce::AudioBuffer<float>& ring, int index, const juce::AudioBuffer<float>& source,
                   float startGain, float endGain) noexcept
    {
        const int numCh = juce::jmin (ring.getNumChannels(), source.getNumChannels());
        // The source's length sets the count. A source longer than the ring overwrites its own
        // earlier samples when writing, and piles up on them when adding.
        forEachRun (ring.getNumSamples(), index, source.getNumSamples(), startGain, endGain,
                    [&] (int ringPos, int linearPos, int k, float g0, float g1)
                    {
                        for (int ch = 0; ch < numCh; ++ch)
                        {
                            const auto* src = source.getReadPointer (ch, linearPos);
                            if (op == Op::write)
                                ring.copyFromWithRamp (ch, ringPos, src, k, g0, g1);
                            else
                                ring.addFromWithRamp (ch, ringPos, src, k, g0, g1);
                        }
                    });
    }

    void outOfRing (Op op, juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int index,
                    float startGain, float endGain) noexcept
    {
        const int numCh = juce::jmin (ring.getNumChannels(), destination.getNumChannels());
        // An empty ring leaves the destination as it was, not silent.
        forEachRun (ring.getNumSamples(), index, destination.getNumSamples(), startGain, endGain,
                    [&] (int ringPos, int linearPos, int k, float g0, float g1)
                    {
                        for (int ch = 0; ch < numCh; ++ch)
                        {
                            const auto* src = ring.getReadPointer (ch, ringPos);
                            if (op == Op::write)
                                destination.copyFromWithRamp (ch, linearPos, src, k, g0, g1);
                            else
                                destination.addFromWithRamp (ch, linearPos, src, k, g0, g1);
                        }
                    });
    }
}

void writeCircular (juce::AudioBuffer<float>& ring, int index, const juce::AudioBuffer<float>& source,
                    float startGain, float endGain) noexcept
{
    intoRing (Op::write, ring, index, source, startGain, endGain);
}

void readCircular (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int index,
                   float startGain, float endGain) noexcept
{
    outOfRing (Op::write, destination, ring, index, startGain, endGain);
}

void addCircular (juce::AudioBuffer<float>& ring, int index, const juce::AudioBuffer<float>& source,
                  float startGain, float endGain) noexcept
{
    intoRing (Op::add, ring, index, source, startGain, endGain);
}

void addFromCircular (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int index,
                      float startGain, float endGain) noexcept
{
    outOfRing (Op::add, destination, ring, index, startGain, endGain);
}
