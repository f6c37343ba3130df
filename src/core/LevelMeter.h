#pragma once

#include "LockFreeQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

/** Sliding-window RMS and peak meter. The audio thread pushes samples into a lock-free
    queue; readers drain it under the meter's lock when they ask for a level. */
class LevelMeter
{
public:
    LevelMeter();

    /** Audio thread; lock-free, never allocates. */
    void push (const float* samples, int n) noexcept;
    void pushValue (float value) noexcept;

    /** Drains the queue into the window. Reader thread. */
    void update();
    float getRms();
    float getPeak();

    /** Samples per measurement. Builds a new queue and swaps it in, waiting only for a push
        under way to finish, so the audio thread may keep pushing meanwhile (what it pushes
        during the change is dropped). Not from the audio thread. */
    void setWindowSize (int samples);
    int getWindowSize() const noexcept { return window.load (std::memory_order_relaxed); }

private:
    /** Runs fn on the current queue, counted as a push under way. */
    template <typename Fn>
    void withQueue (Fn&& fn) noexcept;

    /** True when the count samples of the ring from start are all exactly 0. */
    static bool isSilent (const float* ring, int ringSize, int start, int count) noexcept;

    juce::CriticalSection lock;
    juce::Array<float> samples;
    std::vector<double> squares;
    int writePos = 0;
    std::atomic<int> window { 1024 };
    double sumSquares = 0.0;
    /** The last window's largest magnitude, once asked for since the last samples arrived. */
    float peak = 0.0f;
    bool peakKnown = true;
    /** Samples of silence read since the last sound, at most the ring's size. */
    int silentRun = 0;
    double rms = 0.0;
    /** Owns the current queue; replaced (never resized) under the lock. */
    LockFreeQueue::Ptr queueRef;
    std::atomic<LockFreeQueue*> queue { nullptr };
    /** Pushes under way: a replaced queue is released only once none can still reach it. */
    std::atomic<int> pushing { 0 };
};
