#pragma once

#include "LockFreeQueue.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <deque>

/** Sliding-window RMS and peak meter. The audio thread pushes samples into a lock-free
    queue; readers drain it under the meter's lock when they ask for a level. */
class LevelMeter
{
public:
    LevelMeter();

    /** Audio thread. */
    void push (const float* samples, int n) noexcept { queue->push (samples, n); }
    void pushValue (float value) noexcept { queue->pushValue (value); }

    /** Drains the queue into the window. Reader thread. */
    void update();
    float getRms();
    float getPeak();

    /** Samples per measurement. Resizes the rings and the queue: not while the audio
        thread pushes. */
    void setWindowSize (int samples);
    int getWindowSize() const noexcept { return window; }

private:
    juce::CriticalSection lock;
    juce::Array<float> samples;
    std::vector<double> squares;
    std::deque<int> peakCandidates;
    int writePos = 0;
    int window = 1024;
    double sumSquares = 0.0;
    int peakIndex = -1;
    double rms = 0.0;
    LockFreeQueue::Ptr queue;
};
