#pragma once

#include <juce_core/juce_core.h>
#include <array>

/** A bounded queue of small plain commands from any thread to one consumer thread.

    Producers serialise among themselves on a spin lock that the consumer never takes, so
    the consumer (often the audio thread) never waits; a producer on the audio thread only
    ever meets another producer's few-instruction push. When the queue is full, the
    command is dropped and push returns false. Neither side allocates. */
template <typename Command, int capacity>
class PadCommandQueue
{
public:
    bool push (const Command& c) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (producerLock);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            slots[(size_t) scope.startIndex1] = c;
        else if (scope.blockSize2 > 0)
            slots[(size_t) scope.startIndex2] = c;
        else
            return false;
        return true;
    }

    /** Consumer side: calls fn for every waiting command in order. */
    template <typename Fn>
    void drain (Fn&& fn)
    {
        const int ready = fifo.getNumReady();
        if (ready == 0)
            return;
        Command copies[capacity];
        int count = 0;
        {
            const auto scope = fifo.read (ready);
            for (int i = 0; i < scope.blockSize1; ++i)
                copies[count++] = slots[(size_t) (scope.startIndex1 + i)];
            for (int i = 0; i < scope.blockSize2; ++i)
                copies[count++] = slots[(size_t) (scope.startIndex2 + i)];
        }
        // The slots are free before the commands run, so a command may queue another.
        for (int i = 0; i < count; ++i)
            fn (copies[i]);
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<Command, (size_t) capacity> slots {};
    juce::SpinLock producerLock;
};
