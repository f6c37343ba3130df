#include "LevelMeter.h"

LevelMeter::LevelMeter() : queue (new LockFreeQueue (2 * 1024))
{
    samples.insertMultiple (0, 0.0f, 2 * window);
    squares.assign ((size_t) (2 * window), 0.0);
}

void LevelMeter::setWindowSize (int n)
{
    if (n == window || n <= 0)
        return;
    const juce::ScopedLock sl (lock);
    window = n;
    writePos = 0;
    sumSquares = 0.0;
    rms = 0.0;
    peakIndex = -1;
    peakCandidates.clear();
    samples.clearQuick();
    samples.ensureStorageAllocated (4 * n);
    samples.insertMultiple (0, 0.0f, 2 * n);
    squares.reserve ((size_t) (4 * n));
    squares.assign ((size_t) (2 * n), 0.0);
    queue->setSize (2 * n);
}

void LevelMeter::update()
{
    const juce::ScopedLock sl (lock);
    const int ringSize = samples.size();
    const int start = writePos;
    const int k = queue->readLatest (samples, start);
    if (k == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    int first = start;
    int count = k;
    bool restarted = false;
    if (k > window)
    {
        // More than a window arrived: measure only the last window of it, afresh.
        sumSquares = 0.0;
        rms = 0.0;
        first = (start + k - window) % ringSize;
        count = window;
        restarted = true;
        peakCandidates.clear();
    }

    for (int j = 0; j < count; ++j)
    {
        const int i = (first + j) % ringSize;
        const int leaving = (i + ringSize / 2) % ringSize;
        const auto x = samples.getUnchecked (i);
        const double s = juce::jmin (1.0, (double) x * (double) x);
        if (! restarted)
            sumSquares -= squares[(size_t) leaving];
        sumSquares += s;
        squares[(size_t) i] = s;

        if (! peakCandidates.empty() && peakCandidates.front() == leaving)
            peakCandidates.pop_front();
        while (! peakCandidates.empty() && std::abs (x) > std::abs (samples.getUnchecked (peakCandidates.back())))
            peakCandidates.pop_back();
        peakCandidates.push_back (i);
        peakIndex = peakCandidates.front();
    }
    if (restarted)
    {
        // Squares older than the new window no longer count.
        for (int j = 0; j < ringSize - window; ++j)
            squares[(size_t) ((first + window + j) % ringSize)] = 0.0;
    }
    writePos = (start + k) % ringSize;
    sumSquares = juce::jlimit (0.0, (double) window, sumSquares);
    rms = std::sqrt (sumSquares / window);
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
    return peakIndex >= 0 ? std::abs (samples[peakIndex]) : 0.0f;
}
