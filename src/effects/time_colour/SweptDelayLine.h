#pragma once

#include "engine/ReleaseTail.h"
#include "engine/VarispeedReader.h"
#include <array>
#include <vector>

/** Runs process on the block, or, for a block longer than capacity, on parts of at most
    capacity samples (up to two channels), so nothing has to grow on the audio thread. */
template <typename Process>
void processInParts (juce::AudioBuffer<float>& buffer, int capacity, Process&& process)
{
    const int n = buffer.getNumSamples();
    if (n <= capacity)
    {
        process (buffer);
        return;
    }
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    for (int start = 0; start < n; start += capacity)
    {
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), numChannels, start, juce::jmin (capacity, n - start));
        process (part);
    }
}

/** A stereo delay line read at a delay that an LFO sweeps: the common core of the flanger,
    the chorus and the vibrato.

    Each block is written at the write position, then each voice reads it back: output
    sample i comes from base + d_i (1 - m[i]) samples behind the input sample i, with d
    ramping across the block from the voice's previous depth and m the LFO, in -1..1.
    The reader fades in after a jump of its read position (a first block, a wrap the step
    rule cannot follow); each jump leaves a release tail of what was playing.

    prepare allocates; everything else is for the owner's audio thread and neither
    allocates nor locks. Blocks may not be longer than prepare's block size. */
class SweptDelayLine
{
public:
    /** One read of the line: its position, its depth ramp, reader and release tail. */
    struct Voice
    {
        VarispeedReader reader;
        ReleaseTail tail;
        /** Samples to advance after each output sample of the current block. */
        std::vector<float> steps;
        /** Kept in double: the line is seconds long, and a float position there can no
            longer move by the fraction of a sample a slow sweep needs. */
        double readPosition = 0.0;
        /** The sweep's depth in samples at the end of the previous block. */
        float lastDepth = 0.0f;
    };

    static constexpr int maxVoices = 2;

    /** Sizes the line (cleared) and the voices' step arrays; resets every position. */
    void prepare (double sampleRate, int lineLength, int maxBlockSize);

    /** Copies n samples of the block's first two channels into the line at the write
        position; a mono block fills both line channels. */
    void write (const juce::AudioBuffer<float>& block, int n) noexcept;

    /** Reads n samples into out, which holds numChannels channels matching the line's
        channels from firstChannel on. m holds the LFO (n values), depth the sweep's depth
        for the end of the block and base the fixed part of the delay, both in samples. */
    void read (int voice, const float* m, float depth, float base, juce::AudioBuffer<float>& out,
               int firstChannel, int numChannels, int n) noexcept;

    /** Moves the write position on by n samples. Call once per block, after the reads. */
    void advance (int n) noexcept;

    int getLength() const noexcept { return delayLine.getNumSamples(); }
    int getMaxBlockSize() const noexcept { return maxBlock; }
    Voice& getVoice (int v) noexcept { return voices[(size_t) v]; }

    juce::AudioBuffer<float> delayLine { 2, 2048 };
    float writePhase = 0.0f;

private:
    std::array<Voice, maxVoices> voices;
    int maxBlock = 0;
    /** i / n for the block length n the ramp was last worked out for: blocks mostly keep
        their length, so each voice's depth ramp costs no division. */
    std::vector<double> rampFractions;
    int rampLength = 0;
};
