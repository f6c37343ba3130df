#include "SweptDelayLine.h"
#include <cmath>

void SweptDelayLine::prepare (double sampleRate, int lineLength, int maxBlockSize)
{
    lineLength = juce::jmax (1, lineLength);
    if (delayLine.getNumChannels() != 2 || delayLine.getNumSamples() != lineLength)
        delayLine.setSize (2, lineLength);
    delayLine.clear();
    writePhase = 0.0f;
    maxBlock = juce::jmax (1, maxBlockSize);
    rampFractions.assign ((size_t) maxBlock, 0.0);
    rampLength = 0;

    for (auto& v : voices)
    {
        v.reader.prepare ((int) sampleRate);
        v.steps.assign ((size_t) maxBlock, 0.0f);
        v.readPosition = 0.0;
        v.lastDepth = 0.0f;
    }
}

void SweptDelayLine::write (const juce::AudioBuffer<float>& block, int n) noexcept
{
    const int L = delayLine.getNumSamples();
    const int sourceChannels = block.getNumChannels();
    if (sourceChannels == 0 || n <= 0)
        return;

    const int start = juce::jlimit (0, L - 1, (int) writePhase);
    const int first = juce::jmin (n, L - start);
    for (int ch = 0; ch < 2; ++ch)
    {
        const int from = juce::jmin (ch, sourceChannels - 1);
        delayLine.copyFrom (ch, start, block, from, 0, first);
        // A block longer than the line keeps only its last L samples, as a ring would.
        for (int done = first; done < n; done += L)
            delayLine.copyFrom (ch, 0, block, from, done, juce::jmin (L, n - done));
    }
}

void SweptDelayLine::read (int voice, const float* m, float depth, float base, juce::AudioBuffer<float>& out,
                           int firstChannel, int numChannels, int n) noexcept
{
    auto& v = voices[(size_t) voice];
    n = juce::jmin (n, (int) v.steps.size(), out.getNumSamples());
    if (n <= 0)
        return;

    const int L = delayLine.getNumSamples();
    auto* steps = v.steps.data();
    const double r0 = v.readPosition;
    const float last = v.lastDepth;

    if (rampLength != n)
    {
        for (int i = 0; i < n; ++i)
            rampFractions[(size_t) i] = (double) i / n;
        rampLength = n;
    }
    const double* fractions = rampFractions.data();

    double position = r0;
    double w = writePhase;
    for (int i = 0; i < n; ++i)
    {
        if (position > w)
            position -= L; // the write position has wrapped and the read has not yet

        const double d = last + fractions[i] * (depth - last);
        // One ahead of the write index: the reader applies step i after output sample i,
        // so output i lands on the input sample i itself when the delay is 0.
        const double next = w + 1.0 - base - d + d * m[i];
        steps[i] = (float) (next - position);
        position = next;
        w += 1.0;
    }
    v.readPosition = std::fmod (position + L, (double) L);
    if (v.readPosition < 0.0 || v.readPosition >= (double) L)
        v.readPosition = 0.0;

    float* linePointers[2] = { delayLine.getWritePointer (firstChannel),
                               delayLine.getWritePointer (juce::jmin (1, firstChannel + numChannels - 1)) };
    const juce::AudioBuffer<float> line (linePointers, numChannels, L);

    v.reader.readCircularPrecise (line, out, steps, r0, n);
    v.lastDepth = depth;

    // Each jump leaves a tail continuing the read from where it was, at its old speed.
    // A jump at index 0 has no earlier speed and leaves none.
    double sum = r0;
    int summed = 0;
    for (auto t : v.reader.getJumps())
    {
        if (t <= 0 || t >= n)
            continue;
        for (; summed < t; ++summed)
            sum += steps[summed];
        const auto p = std::fmod (std::fmod (sum, (double) L) + L, (double) L);
        v.tail.capture (p, line, 1.0f, steps[t - 1], t);
    }

    v.tail.mixInto (out);
}

void SweptDelayLine::advance (int n) noexcept
{
    const auto L = (double) delayLine.getNumSamples();
    writePhase = (float) std::fmod ((double) writePhase + n + L, L);
}
