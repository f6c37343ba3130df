#include "ReverbEngine.h"

namespace
{
    constexpr int reverbCombTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    constexpr int reverbAllPassTunings[] = { 556, 441, 341, 225 };
    constexpr int reverbStereoSpread = 23;

    /** What juce::Reverb does to keep values out of the denormal range, kept so the samples
        stay the same. */
    inline float undenormalised (float x) noexcept
    {
       #if JUCE_INTEL
        x += 0.1f;
        x -= 0.1f;
       #endif
        return x;
    }
}

ReverbEngine::ReverbEngine()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbEngine::setParameters (const Parameters& newParameters) noexcept
{
    const float wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));
    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParameters;
    updateDamping();
}

void ReverbEngine::updateDamping() noexcept
{
    if (parameters.freezeMode >= 0.5f)
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void ReverbEngine::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    const int rate = (int) sampleRate;
    const auto size = [rate] (int tuning) { return juce::jmax (1, (rate * tuning) / 44100); };

    for (int side = 0; side < 2; ++side)
    {
        const int spread = side * reverbStereoSpread;
        for (int j = 0; j < numCombs; ++j)
            lines[(size_t) (side * numCombs + j)].size = size (reverbCombTunings[j] + spread);
        for (int j = 0; j < numAllPasses; ++j)
            lines[(size_t) (2 * numCombs + side * numAllPasses + j)].size = size (reverbAllPassTunings[j] + spread);
    }
    for (auto& line : lines)
        line.buffer.assign ((size_t) line.size, 0.0f);
    reset();

    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoothed->reset (sampleRate, 0.01);
}

void ReverbEngine::reset() noexcept
{
    for (auto& line : lines)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.index = 0;
    }
    combLast.fill (0.0f);
}

void ReverbEngine::processStereo (float* left, float* right, int numSamples) noexcept
{
    while (numSamples > 0)
    {
        // A run ends where the first line wraps, so no index is tested inside it.
        int run = numSamples;
        for (const auto& line : lines)
            run = juce::jmin (run, line.size - line.index);

        const bool smoothing = damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing()
                               || wetGain1.isSmoothing() || wetGain2.isSmoothing();
        if (smoothing)
            processRun<true> (left, right, run);
        else
            processRun<false> (left, right, run);

        for (auto& line : lines)
            if ((line.index += run) == line.size)
                line.index = 0;
        left += run;
        right += run;
        numSamples -= run;
    }
}

template <bool smoothing>
void ReverbEngine::processRun (float* left, float* right, int numSamples) noexcept
{
    float* comb[2 * numCombs];
    float* allPass[2 * numAllPasses];
    for (int j = 0; j < 2 * numCombs; ++j)
        comb[j] = lines[(size_t) j].buffer.data() + lines[(size_t) j].index;
    for (int j = 0; j < 2 * numAllPasses; ++j)
        allPass[j] = lines[(size_t) (2 * numCombs + j)].buffer.data() + lines[(size_t) (2 * numCombs + j)].index;

    float last[2 * numCombs];
    std::copy (combLast.begin(), combLast.end(), last);

    float damp = damping.getTargetValue(), feedbackLevel = feedback.getTargetValue();
    float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        if constexpr (smoothing)
        {
            damp = damping.getNextValue();
            feedbackLevel = feedback.getNextValue();
        }
        const float undamped = 1.0f - damp;

        float out[2] = { 0.0f, 0.0f };
        for (int j = 0; j < numCombs; ++j)
        {
            for (int side = 0; side < 2; ++side)
            {
                const int c = side * numCombs + j;
                float* slot = comb[c] + i;
                const float output = *slot;
                last[c] = undenormalised ((output * undamped) + (last[c] * damp));
                *slot = undenormalised (input + (last[c] * feedbackLevel));
                out[side] += output;
            }
        }

        for (int j = 0; j < numAllPasses; ++j)
        {
            for (int side = 0; side < 2; ++side)
            {
                float* slot = allPass[side * numAllPasses + j] + i;
                const float buffered = *slot;
                *slot = undenormalised (out[side] + (buffered * 0.5f));
                out[side] = buffered - out[side];
            }
        }

        if constexpr (smoothing)
        {
            dry = dryGain.getNextValue();
            wet1 = wetGain1.getNextValue();
            wet2 = wetGain2.getNextValue();
        }
        left[i] = out[0] * wet1 + out[1] * wet2 + left[i] * dry;
        right[i] = out[1] * wet1 + out[0] * wet2 + right[i] * dry;
    }

    std::copy (last, last + 2 * numCombs, combLast.begin());
}
