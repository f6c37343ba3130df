/*
 * Outside setSize, the writer moves only writeIndex and the reader only readIndex, both wrapping
 * at capacity. Each side loads the other's index with acquire, copies, then stores its own with
 * release, so new values, or slots given back, become visible only once the copy is complete.
 * setSize rewrites both indices and may move the memory, which is why neither side may be running
 * then.
 */
#include "LockFreeQueue.h"

LockFreeQueue::LockFreeQueue() : LockFreeQueue (1000) {}

LockFreeQueue::LockFreeQueue (int newCapacity)
{
    setSize (newCapacity);
}

void LockFreeQueue::setSize (int newCapacity)
{
    // Capacity 1 keeps the modulo defined but holds nothing, since the one slot stays free.
    newCapacity = juce::jmax (1, newCapacity);
    readIndex.store (0);
    writeIndex.store (0);
    lastReadEnd = 0;
    capacity = newCapacity;

    // The allocation may exceed capacity, so shrinking keeps the memory and only the wrap point
    // moves.
    const int needed = juce::jmax (capacity, 1000);
    if (needed > ringSize)
    {
        // Grow with headroom so that small changes of size do not reallocate every time.
        const int grown = ((needed + needed / 2 + 8) / 8) * 8;
        // A need of 1000 gives 1508 / 8 * 8 = 1504 floats.
        ring.realloc ((size_t) grown);
        ringSize = grown;
    }
    ring.clear ((size_t) ringSize);
}

int LockFreeQueue::getNumReady() const noexcept
{
    // A snapshot: afterwards the writer's count can only shrink and the reader's only grow.
    return waiting (readIndex.load (std::memory_order_acquire), writeIndex.load (std::memory_order_acquire));
}

int LockFreeQueue::push (const float* values, int n) noexcept
{
    if (values == nullptr || n <= 0)
        return 0;

    const int write = writeIndex.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_acquire);
    // With capacity 8, read 3 and write 6, three values wait and four fit, so a push of 5 stores
    // 4: slots 6 and 7, then 0 and 1, leaving write at 2.
    const int k = juce::jmin (n, capacity - 1, capacity - 1 - waiting (read, write));
    if (k <= 0)
        return 0;

    const int first = juce::jmin (k, capacity - write);
    std::copy (values, values + first, ring.get() + write);
    std::copy (values + first, values + k, ring.get());

    writeIndex.store ((write + k) % capacity, std::memory_order_release);
    return k;
}

bool LockFreeQueue::pushValue (float value) noexcept
{
    const int write = writeIndex.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_acquire);
    if (capacity - 1 - waiting (read, write) <= 0)
        return false;

    ring[write] = value;
    writeIndex.store ((write + 1) % capacity, std::memory_order_release);
    return true;
}

void LockFreeQueue::copyOut (int from, float* destination, int count) const noexcept
{
    const int first = juce::jmin (count, capacity - from);
    std::copy (ring.get() + from, ring.get() + from + first, destination);
    std::copy (ring.get(), ring.get() + (count - first), destination + first);
}

int LockFreeQueue::read (float* destination, int n) noexcept
{
    if (destination == nullptr || n <= 0)
        return 0;

    const int read = readIndex.load (std::memory_order_relaxed);
    const int write = writeIndex.load (std::memory_order_acquire);
    const int count = juce::jmin (n, waiting (read, write));
    if (count <= 0)
        return 0;

    copyOut (read, destination, count);
    lastReadEnd = (read + count) % capacity;
    readIndex.store (lastReadEnd, std::memory_order_release);
    return count;
}

int LockFreeQueue::readLatest (juce::Array<float>& destinationRing, int start) noexcept
{
    return readLatest (destinationRing.getRawDataPointer(), destinationRing.size(), start);
}

int LockFreeQueue::readLatest (float* destinationRing, int destinationSize, int start) noexcept
{
    if (start < 0)
        return 0;

    int read = readIndex.load (std::memory_order_relaxed);
    const int write = writeIndex.load (std::memory_order_acquire);
    int available = waiting (read, write);

    // A null or empty destination counts as size 0, so everything waiting is discarded.
    const int size = destinationRing != nullptr ? juce::jmax (0, destinationSize) : 0;
    if (available > size)
    {
        read = (read + (available - size)) % capacity;   // the oldest values are discarded
        available = size;
    }

    if (available > 0)
    {
        // Size cannot be 0 here, because available was capped to it and is still positive.
        start %= size;
        const int first = juce::jmin (available, size - start);
        copyOut (read, destinationRing + start, first);
        // Source and destination wrap at different points: this splits at the destination's end,
        // copyOut at the source's.
        copyOut ((read + first) % capacity, destinationRing, available - first);
        lastReadEnd = (read + available) % capacity;
        read = lastReadEnd;
    }

    // Stored even when nothing was copied, so that discards take effect.
    readIndex.store (read, std::memory_order_release);
    return available;
}
