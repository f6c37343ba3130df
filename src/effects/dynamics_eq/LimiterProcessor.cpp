/*
 * Turns the level of a channel pair into a gain that ramps linearly towards threshold / level, and
 * wraps that limiter in an effect between a pre and a post gain. For each sample the limiting loop
 * updates a held level, decides between attack and release, moves the smoother and applies the new
 * gain to both channels. A block that rests at unity and stays at or below the threshold skips
 * this loop and advances just the held level and its count. The effect must write its parameters
 * into the limiter's atomics before it calls limiter.process, which loads them once per block.
 */
#include "LimiterProcessor.h"
#include "core/Decibels.h"
#include "core/RangedParam.h"
#include "core/Constants.h"
#include "ui/effect_editors/LimiterUI.h"
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // Must equal floorLevel in SimpleLimiter::process: the quiet path takes its levels from
    // pairLevel while the loop computes its own, and both feed the same held level.
    constexpr float limiterFloor = 1.0e-5f; // -100 dB

    /** The level the limiter follows at sample i: the mean magnitude of the pair, at least
        the floor. */
    inline float pairLevel (const float* left, const float* right, int i) noexcept
    {
        float a = std::abs (left[i]);
        if (right != nullptr)
            a = 0.5f * std::abs (right[i]) + 0.5f * a;
        return a > limiterFloor ? a : limiterFloor;
    }

   #if defined (__SSE2__)
    /** pairLevel of samples i .. i + 3. */
    inline __m128 pairLevel4 (const float* left, const float* right, int i) noexcept
    {
        // -0.0f has just the sign bit set, so the andnot below clears the sign and leaves the
        // magnitude.
        const __m128 sign = _mm_set1_ps (-0.0f), half = _mm_set1_ps (0.5f);
        __m128 a = _mm_andnot_ps (sign, _mm_loadu_ps (left + i));
        if (right != nullptr)
            a = _mm_add_ps (_mm_mul_ps (half, _mm_andnot_ps (sign, _mm_loadu_ps (right + i))), _mm_mul_ps (half, a));
        // The operand order matters: for a NaN _mm_max_ps returns its second operand, here the
        // floor, which is also what the comparison in pairLevel yields.
        return _mm_max_ps (a, _mm_set1_ps (limiterFloor));
    }
   #endif

    /** The first index in from .. last whose level lies above h; last + 1 when none. */
    int firstLevelAbove (const float* left, const float* right, int from, int last, float h) noexcept
    {
        int i = from;
       #if defined (__SSE2__)
        const __m128 vh = _mm_set1_ps (h);
        // Tests four levels at a time while all four lie in the range. The lowest set bit of the
        // mask is the earliest hit, so a mask of binary 0100 returns i + 2.
        for (; i + 3 <= last; i += 4)
            if (const int mask = _mm_movemask_ps (_mm_cmpgt_ps (pairLevel4 (left, right, i), vh)); mask != 0)
                return i + __builtin_ctz ((unsigned) mask);
       #endif
        // Takes the up to three levels left over, or the whole range without SSE2.
        for (; i <= last; ++i)
            if (pairLevel (left, right, i) > h)
                return i;
        return last + 1;
    }
}

float SimpleLimiter::loudestLevel (const float* left, const float* right, int n) noexcept
{
    // An empty block returns 0, which lies below any threshold.
    float loudest = 0.0f;
    int i = 0;
   #if defined (__SSE2__)
    __m128 top = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        top = _mm_max_ps (top, pairLevel4 (left, right, i));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, top);
    loudest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
   #endif
    for (; i < n; ++i)
        loudest = std::max (loudest, pairLevel (left, right, i));
    return loudest;
}

// Jumps from one change of the held level to the next instead of visiting each sample: the count
// tells where the hold runs out, and firstLevelAbove tells whether a louder sample comes first.
void SimpleLimiter::followHeldLevel (const float* left, const float* right, int n, int hold) noexcept
{
    // Per sample the count goes up, and the held level takes the sample's level when that is
    // higher or when the count has reached the hold (the count then restarts at 0).
    if (n <= 0)
        return;
    if (hold <= 1) // the hold runs out at every sample
    {
        heldLevel = pairLevel (left, right, n - 1);
        holdCount = 0;
        return;
    }
    for (int i = 0; i < n;)
    {
        // The sample at which the count reaches the hold: with hold 50, count 47 and i = 0 it is
        // sample 2, as the count goes 48, 49, 50. The max covers a hold that was shortened below
        // the current count, which then runs out at once.
        const int runsOut = i + std::max (0, hold - holdCount - 1);
        int j = firstLevelAbove (left, right, i, std::min (runsOut, n - 1), heldLevel);
        if (j > std::min (runsOut, n - 1))
        {
            // Neither a louder sample nor the end of the hold lies in this block, so the rest just
            // adds to the count: hold 50, count 10 and 32 samples leave 42 for the next block.
            if (runsOut >= n)
            {
                holdCount += n - i;
                return;
            }
            j = runsOut;
        }
        heldLevel = pairLevel (left, right, j);
        holdCount = 0;
        i = j + 1;
    }
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // While the limiter is off its held level, count and gain stay frozen, and it resumes from
    // them.
    if (! useLimiter.load (std::memory_order_relaxed))
        return;

    const int channels = std::min (2, buffer.getNumChannels());
    if (channels <= 0)
        return;
    const int n = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // Levels are compared as linear magnitudes: the same decisions as in dB (with -100 dB
    // as the floor) without a logarithm per sample.
    constexpr float floorLevel = 1.0e-5f; // -100 dB
    const float thresholdLinear = std::pow (10.0f, thresholdDb.load (std::memory_order_relaxed) / 20.0f);
    // Truncation turns a length below one sample into 0, and the smoother then jumps to its
    // target.
    const int attackLength = (int) attackSamples.load (std::memory_order_relaxed);
    const int releaseLength = (int) releaseSamples.load (std::memory_order_relaxed);
    const int hold = holdLength.load (std::memory_order_relaxed);

    // Resting at unity with the whole block below the threshold, every gain is exactly 1:
    // only the held peak moves, and it is followed from one change to the next.
    if (! attacking && smoother.remaining <= 0 && gain == 1.0f && smoother.target == 1.0f
        && heldLevel <= thresholdLinear && loudestLevel (left, right, n) <= thresholdLinear)
    {
        followHeldLevel (left, right, n, hold);
        currentGain.store (gain, std::memory_order_relaxed);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        float a = std::abs (left[i]);
        if (right != nullptr)
            a = 0.5f * std::abs (right[i]) + 0.5f * a;
        const float level = a > floorLevel ? a : floorLevel;

        ++holdCount;
        if (level > heldLevel || holdCount >= hold)
        {
            heldLevel = level;
            holdCount = 0;
        }

        float e = 1.0f;
        if (heldLevel > thresholdLinear)
        {
            // The gain that brings the held level down to the threshold: 0.5 / 0.8 gives 0.625.
            // Ratios at or below the floor become full silence.
            e = thresholdLinear / heldLevel;
            if (e <= floorLevel)
                e = 0.0f;
        }

        // A change of direction restarts the smoother at the present gain with the other length,
        // so the gain has no step. An e equal to gain counts as recovering.
        if (e < gain && ! attacking)
        {
            attacking = true;
            smoother = { gain, gain, 0.0f, 0, attackLength };
        }
        else if (e >= gain && attacking)
        {
            attacking = false;
            smoother = { gain, gain, 0.0f, 0, releaseLength };
        }

        // A new target spreads the remaining distance over the full length again, even in
        // mid-ramp: from 1.0 to 0.6 over 250 samples the step is -0.0016.
        if (! juce::approximatelyEqual (e, smoother.target))
        {
            smoother.target = e;
            if (smoother.length > 0)
            {
                smoother.remaining = smoother.length;
                smoother.step = (e - smoother.current) / (float) smoother.length;
            }
            else
            {
                smoother.current = e;
                smoother.remaining = 0;
            }
        }

        if (smoother.remaining <= 0)
            gain = smoother.target;
        else
        {
            // The last step takes the target itself, so rounding in the added steps does not
            // remain in the gain.
            if (--smoother.remaining == 0)
                smoother.current = smoother.target;
            else
                smoother.current += smoother.step;
            gain = smoother.current;
        }

        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
    currentGain.store (gain, std::memory_order_relaxed);
}

// A juce::ValueTree is a handle to shared data, so the properties reach the caller's tree although
// it is passed by value.
void SimpleLimiter::saveState (juce::ValueTree tree) const
{
    tree.setProperty ("useLimiter", useLimiter.load(), nullptr);
    tree.setProperty ("limThreshold", thresholdDb.load(), nullptr);
    tree.setProperty ("limAtt", attackSamples.load(), nullptr);
    tree.setProperty ("limRel", releaseSamples.load(), nullptr);
}

void SimpleLimiter::loadState (juce::ValueTree tree)
{
    useLimiter = (bool) tree.getProperty ("useLimiter", true);
    thresholdDb = (float) tree.getProperty ("limThreshold", -6.0f);
    attackSamples = (float) tree.getProperty ("limAtt", 250.0f);
    releaseSamples = (float) tree.getProperty ("limRel", 10000.0f);
    sendChangeMessage();
}

//==============================================================================
LimiterProcessor::LimiterProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = limiterTypeId;
    enabledParam->setRealValue (1.0f);

    preGain = addParam (makeRangedParam ("PreGain", -80.0f, 24.0f, 0.0f, "dB"));
    preGain->setSkewForCentre (0.0f);
    preGain->setDefault (0.0f, false);
    preGain->setLabel ("Pre");

    threshold = addParam (makeRangedParam ("Threshold", -12.0f, 0.0f, 0.0f, "dB"));
    threshold->setDefault (-3.0f, false);

    attack = addParam (makeRangedParam ("Attack", 0.01f, 400.0f, 1.0f, "ms"));
    attack->setSkew (0.1);

    release = addParam (makeRangedParam ("Release", 0.1f, 5000.0f, 50.0f, "ms"));
    release->setSkewForCentre (50.0f);
    release->setDefault (50.0f, false);

    postGain = addParam (makeRangedParam ("PostGain", -80.0f, 24.0f, 0.0f, "dB"));
    postGain->setSkewForCentre (0.0f);
    postGain->setDefault (0.0f, false);
    postGain->setLabel ("Post");

    registerParameters();
}

LimiterProcessor::~LimiterProcessor() { stopLoadSave(); }

void LimiterProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
}

void LimiterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Returning here also leaves previousPre and previousPost alone, so the first block after
    // switching on ramps from the gains last used.
    if (enabledParam == nullptr || enabledParam->getValueObject()->getValue() == 0.0f)
        return;

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // Milliseconds become samples: 1 ms at 48 kHz is about 48 samples, with a hold of 24. These
    // writes replace the attack, release and threshold that loadState put into the limiter.
    const float att = attack->getRealValue() / 1000.0f * (float) rate;
    limiter.attackSamples = att;
    limiter.holdLength = (int) (att * 0.5f);
    limiter.releaseSamples = release->getRealValue() / 1000.0f * (float) rate;
    limiter.thresholdDb = threshold->getRealValue();

    const int n = buffer.getNumSamples();
    auto applyRamp = [&] (float& previous, float target)
    {
        // A negative value marks the first block, which starts directly at the target instead of
        // fading in.
        if (previous < 0.0f)
            previous = target;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.applyGainRamp (ch, 0, n, previous, target);
        previous = target;
    };
    applyRamp (previousPre, dbToGain (preGain->getRealValue()));
    limiter.process (buffer);
    applyRamp (previousPost, dbToGain (postGain->getRealValue()));
}

juce::Component* LimiterProcessor::createUI() { return new LimiterUI (this); }
