#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

/** A ring of float values from one writer thread (usually the audio thread) to one reader
    thread (a meter, scope or display).

    At most capacity - 1 values wait at once: one slot always stays free so that a full ring
    and an empty one can be told apart. When the reader falls behind, new values are dropped
    on the writer's side; a reader that only wants the newest values discards the oldest
    itself with readLatest. push, pushValue, read and readLatest neither allocate nor lock. */
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    /** Capacity 1000, empty. */
    LockFreeQueue();
    explicit LockFreeQueue (int capacity);

    /** Empties the queue and sets its capacity (at least 1). Allocates when the ring must
        grow. Must not run while push or read run: call it while preparing, or under the
        reader's lock while the writer is known to be idle. */
    void setSize (int newCapacity);
    int getCapacity() const noexcept { return capacity; }

    /** Writer side: copies as many of the n values as fit and drops the rest. Returns the
        number written. */
    int push (const float* values, int n) noexcept;
    /** Writer side: writes the value when a slot is free, else drops it. Returns true when
        it was written. */
    bool pushValue (float value) noexcept;

    /** Reader side: copies up to n of the oldest waiting values into destination and
        returns how many it copied. */
    int read (float* destination, int n) noexcept;

    /** Reader side: reads the newest values into the caller's own ring, starting at index
        start and wrapping to 0 at its end. When more values wait than the ring holds, the
        oldest are discarded first. Returns the number of values written into the ring;
        0 for a negative start. */
    int readLatest (juce::Array<float>& ring, int start) noexcept;
    int readLatest (float* ring, int ringSize, int start) noexcept;

    /** Values waiting to be read. Either side. */
    int getNumReady() const noexcept;
    /** Slots the writer can still fill. Either side. */
    int getFreeSpace() const noexcept { return capacity - 1 - getNumReady(); }
    /** Ring index just after the last value that read copied. Reader side. */
    int getLastReadEnd() const noexcept { return lastReadEnd; }

private:
    int waiting (int read, int write) const noexcept { return ((write - read) % capacity + capacity) % capacity; }
    /** Copies count values out of the ring from index from, in at most two runs. */
    void copyOut (int from, float* destination, int count) const noexcept;

    int capacity = 1000;
    std::atomic<int> readIndex { 0 };
    std::atomic<int> writeIndex { 0 };
    juce::HeapBlock<float> ring;
    int ringSize = 0;
    int lastReadEnd = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
