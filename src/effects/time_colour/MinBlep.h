#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

/** Minimum-phase band-limited step residual: eases a rendered table's jumps from the old
    value to the new one. The 161-point base is built once per process; each instance
    keeps a copy resampled for its overtone-depth factor. Used by one renderer thread;
    the pending list has its own lock. */
class MinBlep
{
public:
    struct Step
    {
        float offset = 0.0f;    // buffer start relative to the step, negative while ahead
        float rate = 0.0f;
        float amplitude = 0.0f;
        float reserved = 0.0f;
    };

    MinBlep();

    /** Clamps to 0.001..1 and rebuilds the copy. */
    void setFactor (float newFactor);
    float getFactor() const noexcept { return factor; }
    void rebuild();

    /** Dropped when more than 10 steps are pending. */
    void addStep (Step step);
    /** Appends without the rate stamp, under the same limit. */
    void addStepDirect (Step step);
    /** Adds every pending step into n values, ageing or removing each one. */
    void mixInto (float* values, int n);

    bool isEmpty() const;
    int getNumPending() const;
    Step getPending (int index) const;
    void clear();

    /** The residual for the current factor. */
    const juce::AudioBuffer<float>& getCopy() const noexcept { return copy; }
    int getExpectedCopyLength() const noexcept;

    static const std::vector<float>& getBaseTable();

    static constexpr float oversampling = 8.0f;
    static constexpr int zeroCrossings = 10;
    static constexpr int maxPending = 11;

private:
    float factor = 0.5f;
    juce::CriticalSection lock;
    std::array<Step, maxPending> steps {};
    int numSteps = 0;
    juce::AudioBuffer<float> copy;
};
