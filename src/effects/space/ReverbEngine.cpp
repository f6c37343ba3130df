/*
 * Turns stereo input into reverb by feeding the scaled sum of both channels to parallel damped
 * comb filters per side, passing each side's comb sum through all-pass filters in series, and
 * cross-mixing the two results with the dry signal. The delay lines and the combs' damping
 * memories carry the tail from call to call. A block is cut into runs in which no line wraps;
 * settled runs go four samples at a time where SSE2 exists, while leftovers and runs with moving
 * parameters take the scalar loop. Both loops share the same state, and the line indexes must be
 * advanced after each of them.
 */
#include "ReverbEngine.h"

#if defined (__SSE2__)
 #include <immintrin.h>
#endif

namespace
{
    constexpr int reverbCombTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    constexpr int reverbAllPassTunings[] = { 556, 441, 341, 225 };
    // Added to each right-hand tuning before scaling to the rate, so the sides decorrelate: at
    // 48000 Hz the first comb is 1214 samples on the left and 1239 on the right.
    constexpr int reverbStereoSpread = 23;

    /** What juce::Reverb does to keep values out of the denormal range, kept so the samples
        stay the same. */
    inline float undenormalised (float x) noexcept
    {
       #if JUCE_INTEL
        // Near 0.1 a float cannot resolve tiny values, so 1e-20 comes back as exactly 0. The two
        // steps must stay separate; folding them together would remove the effect.
        x += 0.1f;
        x -= 0.1f;
       #endif
        return x;
    }
}

ReverbEngine::ReverbEngine()
{
    // Targets are set first because setSampleRate() snaps every smoother to its target, so a new
    // engine starts without a ramp.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbEngine::setParameters (const Parameters& newParameters) noexcept
{
    const float wet = newParameters.wetLevel * 3.0f;
    dryGain.setTargetValue (newParameters.dryLevel * 2.0f);
    // Width 1 gives wetGain1 the whole wet level and wetGain2 nothing, keeping the sides apart;
    // width 0 gives both half, so the two outputs carry the same wet signal.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));
    // Freezing cuts the input at once, without a ramp, so nothing new enters the combs while they
    // recirculate.
    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    // Must be stored before updateDamping(), which reads the member.
    parameters = newParameters;
    updateDamping();
}

void ReverbEngine::updateDamping() noexcept
{
    if (parameters.freezeMode >= 0.5f)
    {
        // With no damping and a feedback of 1, each comb writes back what it reads, so the tail
        // neither darkens nor decays.
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * 0.4f);
        // Room sizes from 0 to 1 map to 0.7 to 0.98, below 1, so the tail still dies away; 0.5
        // gives 0.84.
        feedback.setTargetValue (parameters.roomSize * 0.28f + 0.7f);
    }
}

void ReverbEngine::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    const int rate = (int) sampleRate;
    // At least one sample per line, since an empty line would make processStereo() compute runs of
    // length 0 and never finish.
    const auto size = [rate] (int tuning) { return juce::jmax (1, (rate * tuning) / 44100); };

    for (int side = 0; side < 2; ++side)
    {
        // Layout the processing loops rely on: left combs, right combs, left all-passes, right
        // all-passes.
        const int spread = side * reverbStereoSpread;
        for (int j = 0; j < numCombs; ++j)
            lines[(size_t) (side * numCombs + j)].size = size (reverbCombTunings[j] + spread);
        for (int j = 0; j < numAllPasses; ++j)
            lines[(size_t) (2 * numCombs + side * numAllPasses + j)].size = size (reverbAllPassTunings[j] + spread);
    }
    // This may reallocate the storage that processing points into, so it must not overlap with
    // processStereo().
    for (auto& line : lines)
        line.buffer.assign ((size_t) line.size, 0.0f);
    reset();

    // Ramps last 10 ms, about 480 steps at 48000 Hz.
    for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        smoothed->reset (sampleRate, 0.01);
}

// Silences the tail but keeps line sizes and parameter ramps; nothing is allocated.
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
        // With all indexes at 0 and 44100 Hz, a 512-sample block starts with runs of 225, 23 and
        // 93, ending where the lines of 225, 248 and 341 samples wrap.
        for (const auto& line : lines)
            run = juce::jmin (run, line.size - line.index);

        // Tested once per run: a ramp ending inside a run finishes in the scalar loop, and the
        // next run can take the fast path.
        const bool smoothing = damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing()
                               || wetGain1.isSmoothing() || wetGain2.isSmoothing();
        int done = 0;
       #if defined (__SSE2__)
        if (! smoothing && run >= 4)
        {
            // Rounds down to a multiple of four: a run of 225 does 224 here and leaves one for the
            // scalar loop, which needs the indexes already advanced.
            done = run & ~3;
            processSettledRun (left, right, done);
            advanceLines (done);
        }
       #endif
        if (done < run)
        {
            if (smoothing)
                processRun<true> (left + done, right + done, run - done);
            else
                processRun<false> (left + done, right + done, run - done);
            advanceLines (run - done);
        }
        left += run;
        right += run;
        numSamples -= run;
    }
}

std::array<float*, ReverbEngine::numLines> ReverbEngine::positions() noexcept
{
    std::array<float*, numLines> at {};
    for (size_t j = 0; j < lines.size(); ++j)
        at[j] = lines[j].buffer.data() + lines[j].index;
    return at;
}

void ReverbEngine::advanceLines (int count) noexcept
{
    // Equality is enough, as a run never goes past the end of the shortest remainder.
    for (auto& line : lines)
        if ((line.index += count) == line.size)
            line.index = 0;
}

#if defined (__SSE2__)
/*  Inside a run no line wraps and every slot read was written before the run began, so the
    combs' and all-passes' reads are independent of this run's writes. Four samples go at a
    time: the comb sums and the all-passes work across samples, the combs' damping (the one
    recursion) across four combs after a transpose. Every element sees the scalar loop's
    operations in its order, so the samples stay the same. */
void ReverbEngine::processSettledRun (float* left, float* right, int numSamples) noexcept
{
    jassert (numSamples % 4 == 0);
    auto at = positions();
    float* const* comb = at.data();
    float* const* allPass = at.data() + 2 * numCombs;

    constexpr int numGroups = 2 * numCombs / 4; // groups 0-1 left, 2-3 right
    __m128 last[numGroups];
    for (int g = 0; g < numGroups; ++g)
        last[g] = _mm_loadu_ps (combLast.data() + 4 * g);

    // Targets equal current values here, because this path runs only when no smoother is moving.
    const __m128 damp = _mm_set1_ps (damping.getTargetValue());
    const __m128 undamped = _mm_set1_ps (1.0f - damping.getTargetValue());
    const __m128 feedbackLevel = _mm_set1_ps (feedback.getTargetValue());
    const __m128 dry = _mm_set1_ps (dryGain.getTargetValue());
    const __m128 wet1 = _mm_set1_ps (wetGain1.getTargetValue()), wet2 = _mm_set1_ps (wetGain2.getTargetValue());
    const __m128 inputGain = _mm_set1_ps (gain), half = _mm_set1_ps (0.5f);
   #if JUCE_INTEL
    const __m128 guard = _mm_set1_ps (0.1f);
    const auto undenormalised = [guard] (__m128 x) noexcept { return _mm_sub_ps (_mm_add_ps (x, guard), guard); };
   #else
    const auto undenormalised = [] (__m128 x) noexcept { return x; };
   #endif

    for (int i = 0; i < numSamples; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        const __m128 input = _mm_mul_ps (_mm_add_ps (l, r), inputGain);
        // Each register repeats one sample's input for the four combs of a group.
        const __m128 inputs[4] = { _mm_shuffle_ps (input, input, _MM_SHUFFLE (0, 0, 0, 0)),
                                   _mm_shuffle_ps (input, input, _MM_SHUFFLE (1, 1, 1, 1)),
                                   _mm_shuffle_ps (input, input, _MM_SHUFFLE (2, 2, 2, 2)),
                                   _mm_shuffle_ps (input, input, _MM_SHUFFLE (3, 3, 3, 3)) };

        __m128 out[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
        for (int g = 0; g < numGroups; ++g)
        {
            float* const* c = comb + 4 * g;
            __m128 v0 = _mm_loadu_ps (c[0] + i), v1 = _mm_loadu_ps (c[1] + i);
            __m128 v2 = _mm_loadu_ps (c[2] + i), v3 = _mm_loadu_ps (c[3] + i);
            auto& sum = out[g / 2];
            // Added comb by comb, not in pairs, because float sums depend on their order and must
            // match the scalar loop.
            sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, v0), v1), v2), v3);

            _MM_TRANSPOSE4_PS (v0, v1, v2, v3); // now a sample's four combs per register
            __m128 written[4];
            const __m128 outputs[4] = { v0, v1, v2, v3 };
            for (int k = 0; k < 4; ++k)
            {
                // k is time, so these steps must run in order: each sample's damping needs the
                // memory left by the one before.
                last[g] = undenormalised (_mm_add_ps (_mm_mul_ps (outputs[k], undamped), _mm_mul_ps (last[g], damp)));
                written[k] = undenormalised (_mm_add_ps (inputs[k], _mm_mul_ps (last[g], feedbackLevel)));
            }
            // Back to four consecutive samples per comb, the order the lines are stored in.
            _MM_TRANSPOSE4_PS (written[0], written[1], written[2], written[3]);
            for (int m = 0; m < 4; ++m)
                _mm_storeu_ps (c[m] + i, written[m]);
        }

        for (int j = 0; j < numAllPasses; ++j)
        {
            for (int side = 0; side < 2; ++side)
            {
                float* slot = allPass[side * numAllPasses + j] + i;
                const __m128 buffered = _mm_loadu_ps (slot);
                // The slot is written before out[side] is replaced, since it needs the all-pass's
                // input and not its output.
                _mm_storeu_ps (slot, undenormalised (_mm_add_ps (out[side], _mm_mul_ps (buffered, half))));
                out[side] = _mm_sub_ps (buffered, out[side]);
            }
        }

        _mm_storeu_ps (left + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (out[0], wet1), _mm_mul_ps (out[1], wet2)), _mm_mul_ps (l, dry)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (out[1], wet1), _mm_mul_ps (out[0], wet2)), _mm_mul_ps (r, dry)));
    }

    // Hands the damping memories to the next run, whichever loop takes it.
    for (int g = 0; g < numGroups; ++g)
        _mm_storeu_ps (combLast.data() + 4 * g, last[g]);
}
#endif

template <bool smoothing>
void ReverbEngine::processRun (float* left, float* right, int numSamples) noexcept
{
    auto at = positions();
    float* const* comb = at.data();
    float* const* allPass = at.data() + 2 * numCombs;

    float last[2 * numCombs];
    std::copy (combLast.begin(), combLast.end(), last);

    // Final values for a settled run; when smoothing, they are overwritten for each sample before
    // use.
    float damp = damping.getTargetValue(), feedbackLevel = feedback.getTargetValue();
    float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * gain;
        if constexpr (smoothing)
        {
            // Advanced once per sample, not per side or comb, so both channels share a value and
            // the ramp keeps its length.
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
                // Read before the slot is overwritten: this is what the comb stored one full line
                // length ago.
                const float output = *slot;
                // With output 1, damp 0.2, an empty memory, feedback 0.84 and no input, the memory
                // becomes 0.8 and the slot about 0.672.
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
        // The dry part still reads the untouched input, as each channel is overwritten only here.
        left[i] = out[0] * wet1 + out[1] * wet2 + left[i] * dry;
        right[i] = out[1] * wet1 + out[0] * wet2 + right[i] * dry;
    }

    std::copy (last, last + 2 * numCombs, combLast.begin());
}
