#pragma once

#include "LfoEffect.h"
#include "SweptDelayLine.h"

/** An LFO effect that reads a stereo delay line at a swept delay into a wet buffer: the
    common part of the chorus, the vibrato and the flanger. */
class LfoSweptEffect : public LfoEffect
{
public:
    /** The LFO's preparation, plus the wet buffer and a cleared line for blockSize. */
    void prepare (double sampleRate, int blockSize) override;

protected:
    /** The line holds that many seconds of audio at the prepared rate. */
    LfoSweptEffect (int effectTypeId, double seconds);

    /** Audio thread: the wet buffer n samples long and silent. */
    void clearWet (int n) noexcept;
    /** Adds "Delay", 10..40 ms, half way by default and to start with. */
    MidiParam* addDelayParam();

    SweptDelayLine line;
    juce::AudioBuffer<float> wetBuffer { 2, 512 };

private:
    double lineSeconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoSweptEffect)
};
