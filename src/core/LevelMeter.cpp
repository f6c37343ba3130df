#include "LevelMeter.h"
#include <algorithm>
#include <thread>
#include <utility>

LevelMeter::LevelMeter() : queueRef (new LockFreeQueue (2 * 1024))
{
    queue.store (queueRef.get());
    samples.insertMultiple (0, 0.0f, 2 * window);
    squares.assign ((size_t) (2 * window), 0.0);
}

template <typename Fn>
void LevelMeter::withQueue (Fn&& fn) noexcept
{
    // Announce the push before reading the pointer: a swap that misses the count has
    // already published the new queue, so this push reads that one.
    pushing.fetch_add (1, std::memory_order_seq_cst);
    fn (*queue.load (std::memory_order_seq_cst));
    pushing.fetch_sub (1, std::memory_order_release);
}

void LevelMeter::push (const float* values, int n) noexcept
{
    withQueue ([values, n] (LockFreeQueue& q) { q.push (values, n); });
}

void LevelMeter::pushValue (float value) noexcept
{
    withQueue ([value] (LockFreeQueue& q) { q.pushValue (value); });
}

void LevelMeter::setWindowSize (int n)
{
    if (n == window.load() || n <= 0)
        return;
    LockFreeQueue::Ptr fresh (new LockFreeQueue (2 * n));
    LockFreeQueue::Ptr replaced;
    const juce::ScopedLock sl (lock);
    window = n;
    writePos = 0;
    sumSquares = 0.0;
    rms = 0.0;
    peak = 0.0f;
    peakKnown = true;
    silentRun = 0;
    samples.clearQuick();
    samples.ensureStorageAllocated (4 * n);
    samples.insertMultiple (0, 0.0f, 2 * n);
    squares.reserve ((size_t) (4 * n));
    squares.assign ((size_t) (2 * n), 0.0);

    replaced = std::exchange (queueRef, fresh);
    queue.store (fresh.get(), std::memory_order_seq_cst);
    // A push that read the old pointer is at most one block's copy away from done.
    while (pushing.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void LevelMeter::update()
{
    const juce::ScopedLock sl (lock);
    const int ringSize = samples.size();
    const int start = writePos;
    const int k = queueRef->readLatest (samples, start);
    if (k == 0)
        return;

    const int windowLength = getWindowSize();
    const bool silent = isSilent (samples.getRawDataPointer(), ringSize, start, k);
    const int silentBefore = silentRun;
    silentRun = silent ? juce::jmin (silentRun + k, ringSize) : 0;
    if (silent && (silentBefore >= windowLength || k > windowLength))
    {
        // Silence after a whole window of it: every square the window holds is 0 and no
        // sample can peak, so only the squares written over need clearing, and none once a
        // whole ring of silence has cleared them all.
        if (silentBefore < ringSize && k > windowLength)
            std::fill (squares.begin(), squares.end(), 0.0);
        else if (silentBefore < ringSize)
            for (int j = 0, i = start; j < k; ++j, i = i + 1 < ringSize ? i + 1 : 0)
                squares[(size_t) i] = 0.0;
        peak = 0.0f;
        peakKnown = true;
        sumSquares = 0.0;
        rms = 0.0;
        writePos = (start + k) % ringSize;
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    int first = start;
    int count = k;
    bool restarted = false;
    if (k > windowLength)
    {
        // More than a window arrived: measure only the last window of it, afresh.
        sumSquares = 0.0;
        rms = 0.0;
        first = (start + k - windowLength) % ringSize;
        count = windowLength;
        restarted = true;
    }

    // The ring holds two windows: the sample a window back leaves as each one arrives.
    int i = first % ringSize;
    int leaving = (i + ringSize / 2) % ringSize;
    for (int j = 0; j < count; ++j)
    {
        const auto x = samples.getUnchecked (i);
        const double s = juce::jmin (1.0, (double) x * (double) x);
        if (! restarted)
            sumSquares -= squares[(size_t) leaving];
        sumSquares += s;
        squares[(size_t) i] = s;

        i = i + 1 < ringSize ? i + 1 : 0;
        leaving = leaving + 1 < ringSize ? leaving + 1 : 0;
    }
    if (restarted)
    {
        // Squares older than the new window no longer count.
        for (int j = 0; j < ringSize - windowLength; ++j)
            squares[(size_t) ((first + windowLength + j) % ringSize)] = 0.0;
    }
    writePos = (start + k) % ringSize;
    // The peak is found when it is asked for: a meter read only for its level never looks.
    peakKnown = false;
    sumSquares = juce::jlimit (0.0, (double) windowLength, sumSquares);
    rms = std::sqrt (sumSquares / windowLength);
}

bool LevelMeter::isSilent (const float* ring, int ringSize, int start, int count) noexcept
{
    for (int j = 0, i = start % ringSize; j < count; ++j, i = i + 1 < ringSize ? i + 1 : 0)
        if (ring[i] != 0.0f) // a NaN is not silence either
            return false;
    return true;
}

float LevelMeter::getRms()
{
    update();
    const juce::ScopedLock sl (lock);
    return (float) rms;
}

float LevelMeter::getPeak()
{
    update();
    const juce::ScopedLock sl (lock);
    if (! peakKnown)
    {
        // The largest magnitude of the last window, the ring's newest half.
        const int ringSize = samples.size();
        const int windowLength = juce::jmin (getWindowSize(), ringSize);
        const int first = (writePos - windowLength + ringSize) % ringSize;
        const auto* data = samples.begin();
        const auto largest = [data] (int from, int to) {
            float m = 0.0f;
            for (int j = from; j < to; ++j)
                m = juce::jmax (m, std::abs (data[j]));
            return m;
        };
        peak = first + windowLength <= ringSize ? largest (first, first + windowLength)
                                                : juce::jmax (largest (first, ringSize), largest (0, first + windowLength - ringSize));
        peakKnown = true;
    }
    return peak;
}
