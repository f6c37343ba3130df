#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <type_traits>

/** A writable musical position: 4/4 and 120 bpm until told otherwise.

    One writer at a time (the top processor or a modulator, on the audio thread) and any
    number of readers on any thread. The writer works on its own copy and publishes it into
    the next of a few versioned slots; a reader copies the newest slot and copies again when
    its version moved meanwhile, so it never sees a half-written position and the writer never
    waits. A second writer arriving while one writes leaves the position alone (two instances
    in one host copy the same transport). */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    CustomPlayHead();

    juce::Optional<PositionInfo> getPosition() const override { return read(); }

    double getBpm() const;
    void setBpm (float bpm);
    int getTimeSigNumerator() const;
    /** The tempo, one that is missing, zero, negative or not finite counting as 120 bpm.
        Any thread. */
    double getUsableBpm() const;
    /** Cycles per second of one cycle every `bars` bars at this tempo and time signature
        (4 beats to the bar when there is none); 1/256 Hz below 1/256 bar. Any thread. */
    double getFrequencyForBars (double bars) const;
    int getBeatInBar() const;
    float getBarPhase() const;
    int getBarNumber() const;

    /** Advances by numSamples at the given (positive) rate; used where no host supplies a position. */
    void advance (int numSamples, float sampleRate);
    /** Copies the host's position; nothing happens when the host reports none. */
    void updateFrom (juce::AudioPlayHead* host);

    /** Asks for a tempo from a view (message thread). The writer applies it at its next
        block; a tempo reported by a host replaces it. Any thread, lock-free. */
    void requestBpm (float bpm) noexcept { requestedBpm.store (bpm, std::memory_order_release); }
    /** The tempo a view asked for and the writer has not applied yet; 0 when none. */
    float getRequestedBpm() const noexcept { return requestedBpm.load (std::memory_order_acquire); }

    /** Writer side: replaces the whole position (tests, stand-alone set-up). */
    void setPosition (const PositionInfo& info);

    double getPreviousPpq() const noexcept { return previousPpq; }
    double getTotalSamples() const noexcept { return totalSamples; }
    float wallClockSeconds = 0.0f;

private:
    /** Writer side: true when this thread may write now; every true is paired with publish(). */
    bool beginWrite() noexcept { return ! writing.test_and_set (std::memory_order_acquire); }
    void publish() noexcept;
    PositionInfo read() const noexcept;

    /** Writer side: takes a pending tempo request into the working position. */
    void applyTempoRequest (bool hostHasTempo) noexcept;

    static_assert (std::is_trivially_copyable_v<PositionInfo>, "published word by word");
    static constexpr size_t numWords = (sizeof (PositionInfo) + sizeof (juce::uint64) - 1) / sizeof (juce::uint64);
    static constexpr int numSlots = 4;

    /** A position as relaxed atomic words, odd version while it is being written. */
    struct Slot
    {
        std::atomic<juce::uint32> version { 0 };
        std::array<std::atomic<juce::uint64>, numWords> words {};
    };

    PositionInfo working;
    std::atomic<float> requestedBpm { 0.0f };
    Slot slots[numSlots];
    std::atomic<int> newest { 0 };
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    double previousPpq = 0.0;
    double totalSamples = 0.0;
};
