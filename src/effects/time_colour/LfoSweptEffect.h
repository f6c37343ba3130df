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
    /** Audio thread. A block without samples or channels passes untouched. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

protected:
    /** The line holds that many seconds of audio at the prepared rate. */
    LfoSweptEffect (int effectTypeId, double seconds);

    /** Audio thread: the wet buffer n samples long and silent. */
    void clearWet (int n) noexcept;
    /** Audio thread: clearWet, then the block's n samples written into the line. */
    void startWet (const juce::AudioBuffer<float>& block, int n) noexcept;
    /** Audio thread: depth (its normalised value) x delayMs, in samples. */
    float sweepDepth (const MidiParam& delayMs, const MidiParam& depth) const noexcept;
    /** Adds "Delay", 10..40 ms, half way by default and to start with. */
    MidiParam* addDelayParam();

    SweptDelayLine line;
    juce::AudioBuffer<float> wetBuffer { 2, 512 };

private:
    double lineSeconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoSweptEffect)
};
