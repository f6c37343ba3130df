#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

/** Block copies and sums between a linear buffer and a ring (a buffer used circularly over
    its whole length), with a gain ramp.

    The ramp runs from startGain at the first sample towards endGain over the linear
    buffer's length (sample i has startGain + (endGain - startGain) x i / length) and stays
    continuous wherever the ring wraps. A linear buffer longer than the ring wraps as often
    as it needs to. Any index, also a negative one or one beyond the ring, is reduced into
    [0, ring length). Channels: as many as the smaller of the two buffers has. Nothing
    happens for an empty ring.

    Real-time safe: no allocation, no locks. */

/** Overwrites the ring from index on with the ramped source. */
void writeCircular (juce::AudioBuffer<float>& ring, int index, const juce::AudioBuffer<float>& source,
                    float startGain, float endGain) noexcept;

/** Fills the whole destination with ramped samples read out of the ring from index on. */
void readCircular (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int index,
                   float startGain, float endGain) noexcept;

/** Adds the ramped source into the ring from index on. */
void addCircular (juce::AudioBuffer<float>& ring, int index, const juce::AudioBuffer<float>& source,
                  float startGain, float endGain) noexcept;

/** Adds ramped samples read out of the ring from index on into the whole destination. */
void addFromCircular (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int index,
                      float startGain, float endGain) noexcept;

/** index reduced into [0, length); 0 for an empty length. */
inline int wrapIndex (juce::int64 index, int length) noexcept
{
    if (length <= 0)
        return 0;
    const auto r = index % (juce::int64) length;
    return (int) (r < 0 ? r + length : r);
}

/** Storage that the audio thread uses and another thread replaces: the other thread builds
    the new storage and offers it; the audio thread adopts it at a block start and hands
    the storage it replaces back, which the other thread then deletes. The audio thread
    never allocates or frees. One offering thread, one audio thread. */
template <typename Storage>
class StorageHandover
{
public:
    StorageHandover() = default;
    ~StorageHandover()
    {
        delete incoming.exchange (nullptr);
        delete retired.exchange (nullptr);
    }

    /** Replaces the storage directly. Only while the audio thread does not run (preparing). */
    void reset (std::unique_ptr<Storage> storage)
    {
        delete incoming.exchange (nullptr);
        delete retired.exchange (nullptr);
        current = std::move (storage);
    }

    /** The storage in use; null before the first reset. Audio thread (or while it is idle). */
    Storage* get() const noexcept { return current.get(); }

    /** Audio thread: adopts waiting storage once the last replaced one has been collected.
        Returns true when it swapped. */
    bool adoptIncoming() noexcept
    {
        if (retired.load (std::memory_order_acquire) != nullptr)
            return false;
        auto* fresh = incoming.exchange (nullptr, std::memory_order_acq_rel);
        if (fresh == nullptr)
            return false;
        retired.store (current.release(), std::memory_order_release);
        current.reset (fresh);
        return true;
    }

    /** Offering thread: hands new storage over; false (the storage is deleted) while other
        storage still waits. */
    bool offer (std::unique_ptr<Storage> storage)
    {
        Storage* expected = nullptr;
        if (incoming.compare_exchange_strong (expected, storage.get(), std::memory_order_acq_rel))
        {
            storage.release();
            return true;
        }
        return false;
    }

    bool isOfferWaiting() const noexcept { return incoming.load (std::memory_order_acquire) != nullptr; }
    /** True when collect has storage to delete. Any thread. */
    bool hasRetired() const noexcept { return retired.load (std::memory_order_acquire) != nullptr; }

    /** Offering thread: deletes what the audio thread let go of. */
    void collect() { delete retired.exchange (nullptr, std::memory_order_acq_rel); }

private:
    std::unique_ptr<Storage> current;
    std::atomic<Storage*> incoming { nullptr }, retired { nullptr };

    JUCE_DECLARE_NON_COPYABLE (StorageHandover)
};
