#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** Sliding-window RMS and peak meter. The audio thread writes samples into a ring of two
    windows that it always overwrites, so it never waits and never drops the newest samples;
    a reader takes the newest window under the meter's lock when it asks for a level, and
    discards whatever the writer overran while it copied. So the first read after a pause
    (a closed editor, a hidden pad) measures the newest window, not what came before it. */
class LevelMeter
{
public:
    LevelMeter();
    ~LevelMeter();

    /** Audio thread; wait-free, never allocates. */
    void push (const float* samples, int n) noexcept;
    void pushValue (float value) noexcept;
    /** Audio thread: n samples of silence, as from a buffer marked cleared. */
    void pushSilence (int n) noexcept;

    /** Takes in what arrived since the last read. Reader thread. */
    void update();
    float getRms();
    float getPeak();

    /** Samples per measurement. Builds a new feed and swaps it in, waiting only for a push
        under way to finish, so the audio thread may keep pushing meanwhile (what it pushes
        during the change is dropped). Not from the audio thread. */
    void setWindowSize (int samples);
    int getWindowSize() const noexcept { return window.load (std::memory_order_relaxed); }

private:
    /** The ring the audio thread overwrites. Its slots are atomics, so a read that races an
        overwrite is defined; counts are totals since the feed was made. */
    struct Feed
    {
        explicit Feed (int capacity);

        /** Writer side. */
        void write (const float* values, int n) noexcept;
        void writeSilence (int n) noexcept;
        /** Writer side: moves the counts to end with no slot written (all hold silence). */
        void moveCountsTo (std::uint64_t end) noexcept;
        /** Writer side: announces, overwrites (storeRuns (first slot, run to the ring's end)
            stores the n newest slots and returns the OR of their magnitudes) and publishes. */
        template <typename StoreRuns>
        void overwrite (std::uint64_t end, int n, StoreRuns&& storeRuns) noexcept;

        /** Reader side: copies the newest values written after consumed, at most
            destination.size(), to the end of destination and moves consumed on. Returns how
            many were written after consumed (saturated) and sets copied; copied is 0 when the
            writer kept overrunning the copy. */
        int readNewest (std::uint64_t& consumed, std::vector<float>& destination, int& copied) const noexcept;

        const int capacity;
        std::unique_ptr<std::atomic<std::uint32_t>[]> slots;
        /** Written up to here (published after the copy) and about to be (announced before it). */
        std::atomic<std::uint64_t> published { 0 }, claimed { 0 };
        /** Writer side: how many of the newest slots hold silence (±0), at most capacity. The
            slots start silent. */
        int silentSlots;
    };

    /** Runs fn on the current feed, counted as a push under way. */
    template <typename Fn>
    void withFeed (Fn&& fn) noexcept;

    /** Sum of min(x², 1) in double over the count samples of the ring from start. */
    double ringSquares (int start, int count) const noexcept;

    juce::CriticalSection lock;
    /** The last two windows, the newest ending at writePos. */
    std::vector<float> samples;
    /** Where a read copies to before the samples are known to be whole. */
    std::vector<float> scratch;
    int writePos = 0;
    std::atomic<int> window { 1024 };
    double sumSquares = 0.0;
    /** The last window's largest magnitude, once asked for since the last samples arrived. */
    float peak = 0.0f;
    bool peakKnown = true;
    /** Samples of silence read since the last sound, at most the ring's size. */
    int silentRun = 0;
    double rms = 0.0;
    /** Values of the current feed taken in (or passed over) so far. */
    std::uint64_t consumed = 0;
    /** Owns the current feed; replaced (never resized) under the lock. */
    std::unique_ptr<Feed> feedOwner;
    std::atomic<Feed*> feed { nullptr };
    /** Pushes under way: a replaced feed is released only once none can still reach it. */
    std::atomic<int> pushing { 0 };
};
