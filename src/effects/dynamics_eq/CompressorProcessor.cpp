/*
 * Turns the level of a detector signal into a gain for each sample and applies it to a delayed
 * copy of the input. processBlock sets the side-chain pair aside, process cuts the block into
 * chunks of at most capacity samples, and processChunk does the work: into the look-ahead ring,
 * detector signal, computeGains, out of the ring, gains, output gain. Envelopes, ring position,
 * meters and counters carry over, so chunks must run in order. prepare sizes the work arrays.
 * Queues carry levels and gains out to the displays, and the reported latency follows "Lookahead"
 * on the message thread.
 */
#include "CompressorProcessor.h"
#include "core/Decibels.h"
#include "ui/effect_editors/CompressorUI.h"
#include <cmath>
#include <cstring>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // The tolerance is absolute, 1e-6, for values up to 1 in size and grows with the larger value
    // above that: at 100 a difference of 1e-4 still counts as equal.
    bool approximatelyEqual (float a, float b) noexcept
    {
        return std::abs (a - b) <= 1.0e-6f * juce::jmax (1.0f, std::abs (a), std::abs (b));
    }

    float blockRms (const float* d, int n) noexcept
    {
        if (n <= 0)
            return 0.0f;
        // The sum is kept in double so that small squares are not lost against a large total in a
        // long block.
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += (double) d[i] * d[i];
        return (float) std::sqrt (s / n);
    }

    // The detector's per-sample level in dB and gain, without library calls: polynomial
    // logarithm and exponential accurate to a few units in the last place of a float
    // (far below any audible or displayed difference), so the block does not pay two
    // transcendental calls per sample and channel.

    /** Natural logarithm of a positive, normal x. */
    inline float fastLog (float x) noexcept
    {
        // Splits x into m * 2^e by its bits. For 8.0 the exponent field is 130, so e is 4 and the
        // mantissa 0.5. As 0.5 is below 0.707, e drops to 3 and m becomes 0, the polynomial adds
        // nothing, and the result is 3 ln 2 = 2.0794.
        juce::uint32 bits;
        std::memcpy (&bits, &x, sizeof (bits));
        int e = (int) ((bits >> 23) & 0xffu) - 126;
        bits = (bits & 0x807fffffu) | 0x3f000000u; // mantissa in [0.5, 1)
        float m;
        std::memcpy (&m, &bits, sizeof (m));
        // Folding at the square root of one half keeps m between about -0.293 and 0.414, close to
        // 0, where the polynomial is accurate.
        if (m < 0.70710678f)
        {
            --e;
            m = m + m - 1.0f;
        }
        else
        {
            m = m - 1.0f;
        }
        const float z = m * m;
        // Horner's scheme. fastLog4 repeats these steps one for one, so a change of a coefficient
        // or of the order must be made in both.
        float y = 7.0376836292e-2f;
        y = y * m - 1.1514610310e-1f;
        y = y * m + 1.1676998740e-1f;
        y = y * m - 1.2420140846e-1f;
        y = y * m + 1.4249322787e-1f;
        y = y * m - 1.6668057665e-1f;
        y = y * m + 2.0000714765e-1f;
        y = y * m - 2.4999993993e-1f;
        y = y * m + 3.3333331174e-1f;
        y = y * m * z;
        const float fe = (float) e;
        y += -2.12194440e-4f * fe;
        // ln 2 is split in two: 0.693359375 has so few bits that its product with e is exact, and
        // -2.12194440e-4 corrects the rest. The small terms are added first, to lose less to
        // rounding.
        y += -0.5f * z;
        return m + y + 0.693359375f * fe;
    }

    /** e^x for x in about -88..88. */
    inline float fastExp (float x) noexcept
    {
        // The limits keep k + 127 a valid exponent field: -87 gives k = -126 and a field of 1,
        // while 88 gives k = 127 and a field of 254, the largest finite one.
        x = juce::jlimit (-87.0f, 88.0f, x);
        const float t = x * 1.44269504088896341f + 0.5f;
        // The cast cuts towards zero, so a negative t needs one step down to become a floor: -1.3
        // is cut to -1, then lowered to -2. As t includes 0.5, k is x / ln 2 rounded to the
        // nearest integer, and the x left over stays within about 0.35 of 0.
        int k = (int) t;
        if ((float) k > t)
            --k;
        const float fk = (float) k;
        x -= fk * 0.693359375f;
        x -= fk * -2.12194440e-4f;
        const float z = x * x;
        float y = 1.9875691500e-4f;
        y = y * x + 1.3981999507e-3f;
        y = y * x + 8.3334519073e-3f;
        y = y * x + 4.1665795894e-2f;
        y = y * x + 1.6666665459e-1f;
        y = y * x + 5.0000001201e-1f;
        y = y * z + x + 1.0f;
        // Writes 2^k straight into the exponent field: k = 3 gives a field of 130, which is 8.0.
        const auto scale = (juce::uint32) (k + 127) << 23;
        float p;
        std::memcpy (&p, &scale, sizeof (p));
        return y * p;
    }

    /** gainToDb with fastLog. */
    inline float levelToDb (float gain) noexcept
    {
        // 8.6859 is 20 / ln 10. Zero and negative levels give -100 without reaching the logarithm.
        // A subnormal level breaks fastLog's precondition, but its result lies far below the floor
        // and comes out as -100 too.
        return gain > 0.0f ? std::max (-100.0f, 8.68588963806503655f * fastLog (gain)) : -100.0f;
    }

    /** 10^(dB / 20) with fastExp. */
    inline float dbToLevel (float dB) noexcept { return fastExp (0.115129254649702284f * dB); }

   #if defined (__SSE2__)
    // The same operations four lanes at a time, in the same order, so every lane gives
    // exactly what the scalar functions give.

    inline __m128 blend4 (__m128 mask, __m128 a, __m128 b) noexcept
    {
        // Works on bits, so a lane of the mask must be all ones, to take a, or all zeros, to take
        // b, as the comparison instructions deliver it.
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    // Computes both folds of the mantissa and picks one by mask, in place of the scalar's branch.
    // Lanes at or below zero come out meaningless; detectorGains4 replaces them with the floor.
    inline __m128 fastLog4 (__m128 x) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x);
        __m128i e = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (126));
        __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 ((int) 0x807fffffu)),
                                                   _mm_set1_epi32 (0x3f000000)));
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 low = _mm_cmplt_ps (m, _mm_set1_ps (0.70710678f));
        e = _mm_add_epi32 (e, _mm_castps_si128 (low)); // all ones is -1
        m = blend4 (low, _mm_sub_ps (_mm_add_ps (m, m), one), _mm_sub_ps (m, one));
        const __m128 z = _mm_mul_ps (m, m);
        __m128 y = _mm_set1_ps (7.0376836292e-2f);
        y = _mm_sub_ps (_mm_mul_ps (y, m), _mm_set1_ps (1.1514610310e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), _mm_set1_ps (1.1676998740e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), _mm_set1_ps (1.2420140846e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), _mm_set1_ps (1.4249322787e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), _mm_set1_ps (1.6668057665e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), _mm_set1_ps (2.0000714765e-1f));
        y = _mm_sub_ps (_mm_mul_ps (y, m), _mm_set1_ps (2.4999993993e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, m), _mm_set1_ps (3.3333331174e-1f));
        y = _mm_mul_ps (_mm_mul_ps (y, m), z);
        const __m128 fe = _mm_cvtepi32_ps (e);
        y = _mm_add_ps (y, _mm_mul_ps (_mm_set1_ps (-2.12194440e-4f), fe));
        y = _mm_add_ps (y, _mm_mul_ps (_mm_set1_ps (-0.5f), z));
        return _mm_add_ps (_mm_add_ps (m, y), _mm_mul_ps (_mm_set1_ps (0.693359375f), fe));
    }

    inline __m128 fastExp4 (__m128 x) noexcept
    {
        x = _mm_min_ps (_mm_set1_ps (88.0f), _mm_max_ps (_mm_set1_ps (-87.0f), x));
        const __m128 t = _mm_add_ps (_mm_mul_ps (x, _mm_set1_ps (1.44269504088896341f)), _mm_set1_ps (0.5f));
        __m128i k = _mm_cvttps_epi32 (t);
        // The comparison gives -1 in the lanes where the cast rounded up, so adding it makes the
        // same floor as the scalar's step down.
        k = _mm_add_epi32 (k, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (k), t)));
        const __m128 fk = _mm_cvtepi32_ps (k);
        x = _mm_sub_ps (x, _mm_mul_ps (fk, _mm_set1_ps (0.693359375f)));
        x = _mm_sub_ps (x, _mm_mul_ps (fk, _mm_set1_ps (-2.12194440e-4f)));
        const __m128 z = _mm_mul_ps (x, x);
        __m128 y = _mm_set1_ps (1.9875691500e-4f);
        y = _mm_add_ps (_mm_mul_ps (y, x), _mm_set1_ps (1.3981999507e-3f));
        y = _mm_add_ps (_mm_mul_ps (y, x), _mm_set1_ps (8.3334519073e-3f));
        y = _mm_add_ps (_mm_mul_ps (y, x), _mm_set1_ps (4.1665795894e-2f));
        y = _mm_add_ps (_mm_mul_ps (y, x), _mm_set1_ps (1.6666665459e-1f));
        y = _mm_add_ps (_mm_mul_ps (y, x), _mm_set1_ps (5.0000001201e-1f));
        y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (y, z), x), _mm_set1_ps (1.0f));
        const __m128 p = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (127)), 23));
        return _mm_mul_ps (y, p);
    }

    // Flips the sign bit. 0 becomes -0, which still compares equal to 0.
    inline __m128 negate4 (__m128 x) noexcept { return _mm_xor_ps (x, _mm_set1_ps (-0.0f)); }

    /** The hard-knee curve of one mode. */
    template <int mode>
    inline __m128 hardKnee4 (__m128 L, __m128 T, __m128 R) noexcept
    {
        // Masking with the comparison leaves 0 in lanes on the idle side of the threshold, like
        // the scalar's 0.0f. The four branches match the cases of the same number in
        // gainReductionDb and must be changed together with them.
        if constexpr (mode == 0)
            return _mm_and_ps (_mm_cmpgt_ps (L, T), _mm_mul_ps (_mm_sub_ps (L, T), R));
        else if constexpr (mode == 1)
            return _mm_and_ps (_mm_cmpgt_ps (T, L), _mm_mul_ps (negate4 (_mm_sub_ps (T, L)), R));
        else if constexpr (mode == 2)
            return _mm_and_ps (_mm_cmpgt_ps (T, L), _mm_mul_ps (_mm_sub_ps (T, L), R));
        else
            return _mm_and_ps (_mm_cmpgt_ps (L, T), _mm_mul_ps (_mm_sub_ps (T, L), R));
    }
   #endif

    // The initial value and the reset value are separate, and the latter counts only with
    // hasDefault: "Threshold" starts at -15 dB but resets to -12 dB.
    struct ParamInfo
    {
        const char* name;
        float start, end, initial;
        bool hasDefault;
        float resetDefault;
        const char* units;
        const char* label;
    };
}

// ---- small helpers ---------------------------------------------------------------------

void CompressorProcessor::GainSmoother::setTarget (float t) noexcept
{
    // processChunk sets the target again for each chunk. Passing over an unchanged one lets a
    // running ramp go on instead of starting afresh.
    if (! approximatelyEqual (t, target))
        rampTo (t, stepsToTarget);
}

void CompressorProcessor::ShortWindow::setSize (int n) noexcept
{
    n = juce::jlimit (1, maxSize, n);
    // computeGains calls this for each chunk, so an unchanged size must leave the history alone. A
    // new size starts from silence.
    if (n == size)
        return;
    size = n;
    history.fill (0.0f);
}

void CompressorProcessor::ShortWindow::measure (const float* x, int n, float* work, float* rms, float* peak) noexcept
{
    // The window's samples in time order: its history, then the block.
    const int w = size;
    // The history sits at the end of its array, and work needs room for w + n samples. Laying
    // history and block end to end also serves a block shorter than the window: with w = 4 and n =
    // 1, the copy at the end saves three old samples and the new one.
    std::memcpy (work, history.data() + maxSize - w, sizeof (float) * (size_t) w);
    std::memcpy (work + w, x, sizeof (float) * (size_t) n);
    const float* a = work + w; // a[i - w + 1 .. i] is the window after sample i
    const float fw = (float) w;
    int i = 0;
   #if defined (__SSE2__)
    const __m128 vw = _mm_set1_ps (fw);
    const __m128 signMask = _mm_set1_ps (-0.0f);
    for (; i + 4 <= n; i += 4)
    {
        // Each lane is the window of one of four neighbouring samples. Every window is summed anew
        // instead of by a running sum, so no rounding error builds up; the price is w steps a
        // sample, which is small at about 0.1 ms.
        __m128 sum = _mm_setzero_ps(), top = _mm_setzero_ps();
        for (int k = 0; k < w; ++k)
        {
            const __m128 v = _mm_loadu_ps (a + i - k);
            sum = _mm_add_ps (sum, _mm_mul_ps (v, v));
            top = _mm_max_ps (top, _mm_andnot_ps (signMask, v));
        }
        // Either output may be null, and the caller then gets only the other measure.
        if (rms != nullptr)
            _mm_storeu_ps (rms + i, _mm_sqrt_ps (_mm_div_ps (sum, vw)));
        if (peak != nullptr)
            _mm_storeu_ps (peak + i, top);
    }
   #endif
    // Takes the last up to three samples, or the whole block without SSE2, adding in the same
    // order as the lanes above.
    for (; i < n; ++i)
    {
        float sum = 0.0f, top = 0.0f;
        for (int k = 0; k < w; ++k)
        {
            const float v = a[i - k];
            sum += v * v;
            top = std::max (top, std::abs (v));
        }
        if (rms != nullptr)
            rms[i] = std::sqrt (sum / fw);
        if (peak != nullptr)
            peak[i] = top;
    }
    // The newest samples become the history, oldest first.
    std::memcpy (history.data() + maxSize - w, a + n - w, sizeof (float) * (size_t) w);
}

// Grows the ring but never shrinks it, and restarts the measurement in any case. This is the one
// place where the meter allocates, so prepare calls it with the longest window it expects.
void CompressorProcessor::LongRms::allocate (int n)
{
    n = juce::jmax (1, n);
    if (n > capacity)
    {
        ring.allocate ((size_t) n, true);
        capacity = n;
    }
    size = juce::jmin (size, capacity);
    pos = count = 0;
    juce::FloatVectorOperations::clear (ring.get(), capacity);
}

void CompressorProcessor::LongRms::setSize (int n) noexcept
{
    // The window is held within the allocated ring, so this is fit for the block path. A changed
    // size drops the samples gathered so far, since the ring then wraps at another place.
    n = juce::jlimit (1, juce::jmax (1, capacity), n);
    if (n == size)
        return;
    size = n;
    pos = count = 0;
}

void CompressorProcessor::LongRms::push (float x) noexcept
{
    if (capacity == 0)
        return;
    // Squares are stored, so rms only has to add. The ring wraps at size, not at capacity.
    ring[pos] = x * x;
    if (count < size)
        ++count;
    if (++pos >= size)
        pos = 0;
}

float CompressorProcessor::LongRms::rms() const noexcept
{
    if (count <= 0)
        return 0.0f;
    // Until the window is full its squares are the first count entries.
    double s[4] = { 0.0, 0.0, 0.0, 0.0 };
    // The order of the squares does not matter to a sum, so the ring is read from entry 0 whatever
    // pos is. The division is by count, so a part-filled window gives the level of what it holds:
    // after 3 and 4 the result is the root of 12.5, about 3.54.
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int k = 0; k < 4; ++k)
            s[k] += (double) ring[i + k];
    for (; i < count; ++i)
        s[0] += (double) ring[i];
    return (float) std::sqrt (((s[0] + s[1]) + (s[2] + s[3])) / count);
}

// ---- construction ----------------------------------------------------------------------

CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                       .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    typeId = compressorTypeId;
    autoLoadDefault = false;
    detectorEq.autoLoadDefault = false;
    detectorEq.detectorOnly = true;
    enabledParam->setRealValue (1.0f);

    paramPtrs[enabledIndex] = addParam (new MidiParam (enabledParam));
    paramPtrs[mixIndex] = addParam (new MidiParam (mixParam));
    mixParam->setRealValue (mixParam->getCurrentRangeEnd());

    // The rows must stand in the order of ParamIndex from preGainIndex on, because the loop below
    // takes the index from the row's position: "Threshold", row 1, lands at preGainIndex + 1.
    const ParamInfo paramInfos[] = {
        { "PreGain",     0.0f,   20.0f,   0.0f,  false, 0.0f,  "dB", "Pre" },
        { "Threshold",  -60.0f,  0.0f,   -15.0f, true, -12.0f, "dB", "" },
        { "Ratio",       0.1f,   1.0f,    0.5f,  false, 0.0f,  "",   "" },
        { "Attack",      0.01f,  400.0f,  1.0f,  false, 0.0f,  "ms", "" },
        { "Release",     0.1f,   5000.0f, 50.0f, true,  50.0f, "ms", "" },
        { "Knee",        0.0f,   1.0f,    0.5f,  true,  0.5f,  "",   "" },
        { "Lookahead",   0.0f,   10.0f,   0.0f,  false, 0.0f,  "ms", "" },
        { "PostGain",   -80.0f,  24.0f,   0.0f,  true,  0.0f,  "dB", "Post" },
    };

    for (auto& s : paramInfos)
    {
        auto* p = new MidiParam (s.name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (s.start, s.end);
        p->setRange (s.start, s.end);
        p->setUnits (s.units);
        if (*s.label != 0)
            p->setLabel (s.label);
        p->setRealValue (s.initial);
        if (s.hasDefault)
            p->setDefault (s.resetDefault, false);
        paramPtrs[(size_t) (preGainIndex + (int) (&s - paramInfos))] = addParam (p);
    }

    // The skews change only the host mapping, never the stored values.
    getParamAt (attackIndex)->setSkew (0.1);
    getParamAt (releaseIndex)->setSkewForCentre (50.0f);
    getParamAt (postGainIndex)->setSkewForCentre (0.0f);

    // The starting state and the reset state are separate: "Use Peak" starts off but resets to on.
    // An empty label or a colour of 0 leaves that property untouched.
    auto makeToggle = [this] (ParamIndex index, const char* name, const char* label, bool on,
                              bool hasDefault, bool resetOn, juce::uint32 colour) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        if (*label != 0)
            p->setLabel (label);
        p->setButtonMode (false);
        if (colour != 0)
            p->getValueObject()->setColour (colour, false);
        p->setRealValue (on ? 1.0f : 0.0f);
        if (hasDefault)
            p->setDefault (resetOn ? 1.0f : 0.0f, true);
        paramPtrs[(size_t) index] = addParam (p);
        return p;
    };

    // Builds a parameter from 0 to end that starts and resets at 0; whole restricts it to
    // integers, as the Mid Side Mode needs.
    auto makePlain = [this] (ParamIndex index, const char* name, float end, const char* units, bool whole) {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setFullRange (0.0f, end);
        p->setRange (0.0f, end);
        p->setUnits (units);
        if (whole)
            p->getValueObject()->integerValues = true;
        p->setRealValue (0.0f);
        p->setDefault (0.0f, true);
        paramPtrs[(size_t) index] = addParam (p);
        return p;
    };

    makeToggle (autoMakeupIndex, "AutoMakeup", "Auto", false, true, false, 0xFF800080);
    makeToggle (sidechainIndex, "Sidechain", "", false, true, false, 0);
    makePlain (midSideModeIndex, "Mid Side Mode", 4.0f, "", true);
    makePlain (stereoLinkIndex, "Stereo Link", 100.0f, "%", false);
    makeToggle (autoReleaseIndex, "AutoRelease", "Auto", false, true, false, 0xFF800080);
    makeToggle (usePeakIndex, "Use Peak", "Peak", false, true, true, 0xFFF5F5F5);
    makePlain (softClipIndex, "Soft Clip", 100.0f, "%", false)->getValueObject()->setColour (0xFFFFFF00, false);
    makePlain (saturationIndex, "Saturation", 100.0f, "%", false);
    makePlain (tanhSaturationIndex, "TanH Saturation", 100.0f, "%", false);
    for (auto i : { softClipIndex, saturationIndex, tanhSaturationIndex })
        getParamAt (i)->setEnabled (false);

    // Switches the detector equaliser.
    {
        // Wraps the equaliser's own enabled parameter. processChunk reads it through enableEqIndex
        // and leaves out runDetectorEq at 0.
        auto* p = new MidiParam ("Enable EQ", detectorEq.getEnabledParam());
        p->setLabel ("Enable EQ");
        p->buttonMode = 1;
        paramPtrs[enableEqIndex] = addParam (p);
    }

    // computeGains and processChunk push into these without a null check, so they must exist
    // before any audio runs.
    gainQueue = new LockFreeQueue();
    envelopeQueue = new LockFreeQueue();
    operatingPointQueue = new LockFreeQueue();
    inputHistoryQueue = new LockFreeQueue();
    outputHistoryQueue = new LockFreeQueue();

    registerParameters();
    // Started last, once the parameters and queues stand.
    upkeepPoll.start();
}

CompressorProcessor::~CompressorProcessor()
{
    // Stopped first, so that no upkeep runs while the object is being taken down.
    upkeepPoll.stop();
    stopLoadSave();
}

juce::Component* CompressorProcessor::createUI() { return new CompressorUI (this); }

void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    detectorEq.setPlayHead (newPlayHead);
}

// ---- preparing and latency -------------------------------------------------------------

void CompressorProcessor::prepare (double newSampleRate, int newBlockSize)
{
    // The detector window's length comes from this rate, while the time constants, the look-ahead
    // and the history use the shared rate.
    ownSampleRate = (float) newSampleRate;
    detectorEq.prepareToPlay (newSampleRate, newBlockSize);
    {
        // A fresh band glides in from all-zero coefficients; that glide rings far above the
        // signal and would hold the envelope up for the whole release time. Let it finish on
        // silence before any audio reaches the detector.
        juce::AudioBuffer<float> silence (2, 256);
        // 30 ms of silence: 1440 samples at 48 kHz, covered by six passes of 256. The buffer is
        // cleared again in each pass because processBands writes its output into it.
        for (int done = 0; done < (int) (0.03 * newSampleRate); done += 256)
        {
            silence.clear();
            detectorEq.processBands (silence);
        }
    }
    // Half a second, 24000 samples at 48 kHz, against a "Lookahead" of at most 10 ms. Preparing
    // again with the same length keeps the contents and the write position.
    const int ringLength = juce::jmax (1, (int) (newSampleRate * 0.5));
    if (lookaheadRing.getNumSamples() != ringLength || lookaheadRing.getNumChannels() != 2)
    {
        lookaheadRing.setSize (2, ringLength);
        lookaheadRing.clear();
        ringWritePos = 0;
    }

    // Chunks never reach past the look-ahead's room in the ring.
    capacity = juce::jlimit (1, juce::jmax (1, ringLength / 2), juce::jmax (64, newBlockSize));
    // At 48 kHz a block of 32 gives a capacity of 64, one of 512 gives 512, and 12000 is the
    // ceiling. The work arrays below must each hold a whole chunk of that size, because
    // processChunk does not check them.
    detectorBuffer.setSize (2, capacity, false, true, true);
    dryBuffer.setSize (2, capacity, false, true, true);
    // Room for twice the prepared size; the block path hands over at most the prepared size.
    sidechainCopy.setSize (2, juce::jmax (1, 2 * newBlockSize), false, true, true);
    for (auto* blocks : { &gains, &rmsWork, &peakWork })
        for (auto& g : *blocks)
            g.allocate ((size_t) capacity, true);
    envelopeWork.allocate ((size_t) capacity, true);
    // measure puts the window's history in front of the chunk, hence the extra maxSize.
    windowWork.allocate ((size_t) (capacity + ShortWindow::maxSize), true);

    // A tenth of a millisecond, 4 samples at 48 kHz. computeGains derives the size in the same
    // way, so its setSize finds nothing to change and keeps the history.
    const int w = juce::jmax (1, (int) (newSampleRate / 10000.0));
    for (auto& m : detectorMeters)
        m.setSize (w);
    // Room for two history periods at the lowest zoom and the higher of the two rates.
    // processChunk can then pick any window length without allocating.
    const auto shared = juce::jmax (newSampleRate, getSharedData().sampleRate.load());
    for (auto& m : historyMeters)
        m.allocate (2 * (int) (shared / (double) minHistoryZoom) + 2);

    // 0.2 s in samples, 9600 at 48 kHz.
    postGain.reset ((int) std::floor (0.2 * newSampleRate));

    if (juce::MessageManager::existsAndIsCurrentThread())
        updateLatency();
    else
        latencyCheckDue = true;
}

int CompressorProcessor::getLookaheadSamples() const noexcept
{
    // Milliseconds to samples: 5 ms at 48 kHz is 240. The audio path reads its delay here for each
    // chunk, without waiting for the reported latency to follow.
    return juce::jmax (0, (int) (paramValue (lookaheadIndex) * (float) sharedData->sampleRate.load() * 0.001f));
}

void CompressorProcessor::updateLatency()
{
    const int n = (int) (paramValue (lookaheadIndex) * (float) getSharedData().sampleRate.load() / 1000.0f);
    // Reports a real change only, so that the host is not told again of a latency it knows.
    if (n != getLatencySamples())
        setLatencySamples (n);
}

void CompressorProcessor::parameterValueChanged (int, float)
{
    // Hosts may call this from their automation thread; the latency is reported from the
    // message thread only.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateLatency();
        sendChangeMessage();
    }
    else
    {
        latencyCheckDue = true;
    }
}

bool CompressorProcessor::upkeepDue() const noexcept
{
    // Two reasons to run: a change flagged from another thread, or a look-ahead that no longer
    // matches the reported latency.
    return latencyCheckDue.load() || getLookaheadSamples() != getLatencySamples();
}

void CompressorProcessor::upkeep()
{
    // Host automation reaches the value without telling any listener: look now and then.
    const bool due = latencyCheckDue.exchange (false);
    // The flag is cleared before the work, so a change that arrives meanwhile sets it again and is
    // taken up next time. upkeep sends the message when due, even at an unchanged latency, because
    // parameterValueChanged sends none off the message thread.
    const int before = getLatencySamples();
    updateLatency();
    if (due || before != getLatencySamples())
        sendChangeMessage();
}

// ---- state -----------------------------------------------------------------------------

void CompressorProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("compressorMode", compressorMode.load(), nullptr);
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    detectorEq.saveExtraState (tree);

    // The detector bands' settings, apart from the compressor's own parameter names.
    auto eq = tree.getOrCreateChildWithName ("detectorEq", nullptr);
    for (auto* p : detectorEq.getParams())
        p->saveState (eq);
}

void CompressorProcessor::loadExtraState (juce::ValueTree tree)
{
    // The limits keep loaded numbers within the cases the code knows: modes 0 to 3 of the gain
    // curve, and 0 to 2 for the mid and side choice, where 2 means no gain is applied. Missing
    // properties give mode 0, choice 0 and mid-side off.
    compressorMode = juce::jlimit (0, 3, (int) tree.getProperty ("compressorMode", 0));
    midCompBy = juce::jlimit (0, 2, (int) tree.getProperty ("midCompBy", 0));
    sideCompBy = juce::jlimit (0, 2, (int) tree.getProperty ("sideCompBy", 0));
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    // A tree without this child leaves the equaliser's parameters as they are.
    if (auto eq = tree.getChildWithName ("detectorEq"); eq.isValid())
        for (auto* p : detectorEq.getParams())
            p->loadState (eq);
    detectorEq.loadExtraState (tree);
}

// ---- gain computer ---------------------------------------------------------------------

float CompressorProcessor::gainReductionDb (float L, float T, float R, float K, int mode) noexcept
{
    // Gives the reduction in dB, so a positive value turns down. R is the share of the distance to
    // T that is taken: in mode 0, with L = -5, T = -15 and R = 0.5, it is 5 dB, the same as a
    // ratio of 2:1. Modes 0 and 3 act above T, modes 1 and 2 below it; 0 and 2 turn down, 1 and 3
    // turn up.
    auto hard = [T, R, mode] (float level) noexcept -> float {
        switch (mode)
        {
            case 0: return level > T ? (level - T) * R : 0.0f;
            case 1: return T > level ? -(T - level) * R : 0.0f;
            case 2: return T > level ? (T - level) * R : 0.0f;
            case 3: return level > T ? (T - level) * R : 0.0f;
            default: return 0.0f;
        }
    };

    // The margin of 0.1 dB makes a knee of 0.1 or less act as a hard one.
    if (K != 0.0f && K - 0.1f > std::abs (L - T))
    {
        // Quadratic Bezier through the curve's ends at T -/+ K and the corner at T.
        const float a = T - K, b = T + K;
        const float ga = hard (juce::jmax (-100.0f, a));
        const float gb = hard (juce::jmax (-100.0f, b));
        // w runs from 0 at T - K to 1 at T + K. The Bezier is drawn through level plus reduction,
        // so L is taken off at the end. With T = -15, K = 12, R = 0.5 and mode 0, the upper end's
        // reduction is 6 dB; at L = -15, w is 0.5 and the reduction 1.5 dB, where the hard curve
        // gives 0.
        const float w = juce::jlimit (0.0f, 1.0f, (L - a) / (2.0f * K));
        return ((1.0f - w) * (a + ga) + w * T) * (1.0f - w) + ((1.0f - w) * T + w * (b + gb)) * w - L;
    }
    return hard (L);
}

float CompressorProcessor::detectorGain (float envelope, float threshold, float ratio, float kneeDb, int mode) noexcept
{
    // The reduction is negated into a gain: 6 dB gives about 0.501. No reduction gives exactly 1,
    // free of rounding, and 100 dB or more gives 0.
    const float d = gainReductionDb (levelToDb (envelope), threshold, ratio, kneeDb, mode);
    return d == 0.0f ? 1.0f : (-d > -100.0f ? dbToLevel (-d) : 0.0f);
}

CompressorProcessor::Settings CompressorProcessor::readSettings() const noexcept
{
    // Read once a chunk, so a chunk is computed with one set of values throughout. "Knee" from 0
    // to 1 becomes a half width of 0 to 24 dB: 0.5 means 12 dB on either side of the threshold.
    return { paramValue (thresholdIndex), paramValue (ratioIndex), paramValue (kneeIndex) * 24.0f,
             compressorMode.load (std::memory_order_relaxed) };
}

float CompressorProcessor::computeGainReduction (float x) const noexcept
{
    // Takes a linear level and returns dB, from the same curve that the audio path uses.
    const auto s = readSettings();
    return gainReductionDb (gainToDb (x), s.threshold, s.ratio, s.knee, s.mode);
}

// ---- processing ------------------------------------------------------------------------

bool CompressorProcessor::isPlaying() const noexcept
{
    // Without a position from the host the transport counts as stopped, which keeps the gain meter
    // and the level history still.
    const auto pos = sharedData->playHead.getPosition();
    return pos.hasValue() && pos->getIsPlaying();
}

void CompressorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (processInPieces (buffer, midi))
        return;
    // The block path hands the effect only the main pair; keep the side-chain for it.
    sidechainSamples = 0;
    const int n = buffer.getNumSamples();
    // A block too long for the copy is left without one; sidechainSamples then stays 0 and the
    // detector falls back to the main signal.
    if (buffer.getNumChannels() > 2 && n <= sidechainCopy.getNumSamples())
    {
        // Channels 2 and 3 are copied. With a mono side-chain, channel 2 goes to both sides.
        for (int k = 0; k < 2; ++k)
            sidechainCopy.copyFrom (k, 0, buffer, juce::jmin (2 + k, buffer.getNumChannels() - 1), 0, n);
        sidechainSamples = n;
    }
    InternalPlugin::processBlock (buffer, midi);
    // The copy is valid for this block alone. Clearing the count keeps a later call of process
    // from reading old samples.
    sidechainSamples = 0;
}

void CompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (paramValue (enabledIndex) == 0.0f)
        return;
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || capacity == 0)
        return;

    // The envelopes decay towards 0 in silence and would otherwise reach subnormal numbers, which
    // are slow on many processors.
    juce::ScopedNoDenormals noDenormals;
    // With a capacity of 512, a block of 1200 runs as 512, 512 and 176 samples.
    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, juce::jmin (capacity, n - start));
}

void CompressorProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n)
{
    const int numChannels = buffer.getNumChannels();
    const int mainChannels = juce::jmin (2, numChannels);
    // On a mono buffer both pointers name the same channel. Steps that scale the signal in place
    // therefore loop up to mainChannels, or the gain would be applied twice.
    float* out[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (mainChannels - 1, start) };

    // Detector source: the side-chain when it is switched on and present.
    const bool useSidechain = paramValue (sidechainIndex) != 0.0f;
    const float* src[2] = { out[0], out[1] };
    bool sourceIsMain = true;
    // The side-chain can come with the buffer as channels 2 and 3 or, where only the main pair was
    // handed on, from processBlock's copy. With neither, the main signal drives the detector.
    if (useSidechain && numChannels > 2)
    {
        src[0] = buffer.getReadPointer (2, start);
        src[1] = buffer.getReadPointer (juce::jmin (3, numChannels - 1), start);
        sourceIsMain = false;
    }
    else if (useSidechain && sidechainSamples >= start + n)
    {
        src[0] = sidechainCopy.getReadPointer (0, start);
        src[1] = sidechainCopy.getReadPointer (1, start);
        sourceIsMain = false;
    }

    // Make-up compares the main signal's level before and after the whole effect.
    const bool autoMakeup = paramValue (autoMakeupIndex) >= 0.5f;
    // Measured ahead of PreGain, so the make-up also balances what PreGain adds.
    const float inputRms[2] = { autoMakeup ? blockRms (out[0], n) : 0.0f, autoMakeup ? blockRms (out[1], n) : 0.0f };

    // PreGain once on every channel it reaches.
    const float pre = dbToGain (paramValue (preGainIndex));
    if (pre != 1.0f)
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::multiply (out[ch], pre, n);
    // src points at the main channels when they are the source, and those have just been
    // multiplied; a side-chain still lacks the gain and gets it with the detector signal.
    const float sourceGain = sourceIsMain ? 1.0f : pre;

    // Into the look-ahead ring.
    const int ringLength = lookaheadRing.getNumSamples();
    for (int k = 0; k < 2; ++k)
    {
        // A chunk that reaches the ring's end is written in two parts: with a ring of 24000, a
        // position of 23900 and 512 samples, 100 go to the end and 412 to the start.
        const int first = juce::jmin (n, ringLength - ringWritePos);
        lookaheadRing.copyFrom (k, ringWritePos, out[k], first);
        if (first < n)
            lookaheadRing.copyFrom (k, 0, out[k] + first, n - first);
    }

    // Detector signal.
    {
        float* d0 = detectorBuffer.getWritePointer (0);
        float* d1 = detectorBuffer.getWritePointer (1);
        if (useMidSideMode.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < n; ++i)
            {
                // The sum and difference are not halved here, unlike in the output stage: equal
                // channels of 0.5 give 1.0 for mid and 0 for side. The difference is second minus
                // first in both places.
                const float a = src[0][i] * sourceGain, b = src[1][i] * sourceGain;
                d0[i] = a + b;
                d1[i] = b - a;
            }
        }
        else
        {
            // u is the share of the stereo difference that is kept. At a link of 0 the detector
            // channels are a and b themselves, at 100 both are the mean. With a = 1, b = 0 and a
            // link of 50 they are 0.75 and 0.25.
            const float u = 1.0f - juce::jlimit (0.0f, 1.0f, paramValue (stereoLinkIndex) / 100.0f);
            for (int i = 0; i < n; ++i)
            {
                const float a = src[0][i] * sourceGain, b = src[1][i] * sourceGain;
                const float m = 0.5f * (a + b), d = 0.5f * (b - a);
                d0[i] = m - d * u;
                d1[i] = m + d * u;
            }
        }
    }

    if (paramValue (enableEqIndex) != 0.0f)
        runDetectorEq (n);

    const bool playing = isPlaying();
    // The gains come from the undelayed samples and are applied to delayed ones, so they start to
    // move ahead of a peak by the look-ahead time.
    computeGains (n, readSettings(), playing);

    // Delayed signal out of the ring.
    const int delay = juce::jlimit (0, ringLength - n, getLookaheadSamples());
    // The read starts delay samples before this chunk's own start; adding ringLength keeps the sum
    // from going negative ahead of the modulo. With a delay of 0 it reads the chunk just written,
    // so the write must come first. The limit of ringLength - n keeps the read clear of samples
    // that this chunk overwrote.
    const int readPos = (ringWritePos + ringLength - delay) % ringLength;
    for (int k = 0; k < 2; ++k)
    {
        float* dry = dryBuffer.getWritePointer (k);
        const int first = juce::jmin (n, ringLength - readPos);
        juce::FloatVectorOperations::copy (dry, lookaheadRing.getReadPointer (k, readPos), first);
        if (first < n)
            juce::FloatVectorOperations::copy (dry + first, lookaheadRing.getReadPointer (k, 0), n - first);
    }
    // Moved on only now, because the read position above is counted from this chunk's start.
    ringWritePos = (ringWritePos + n) % ringLength;

    // Gains.
    const float* dryL = dryBuffer.getReadPointer (0);
    const float* dryR = dryBuffer.getReadPointer (1);
    if (useMidSideMode.load (std::memory_order_relaxed))
    {
        const int midBy = midCompBy.load (std::memory_order_relaxed);
        const int sideBy = sideCompBy.load (std::memory_order_relaxed);
        // Mid and side may each follow either detector channel; with a choice of 2 the pointer is
        // null and that part keeps its level.
        const float* gm = (midBy == 0 || midBy == 1) ? gains[(size_t) midBy].get() : nullptr;
        const float* gs = (sideBy == 0 || sideBy == 1) ? gains[(size_t) sideBy].get() : nullptr;
        for (int i = 0; i < n; ++i)
        {
            // mid - side gives back the left channel and mid + side the right, so with both gains
            // at 1 the signal is unchanged. dryL and dryR are separate from out, so writing the
            // left output does not disturb the right.
            float mid = 0.5f * (dryL[i] + dryR[i]);
            float side = 0.5f * (dryR[i] - dryL[i]);
            if (gm != nullptr)
                mid *= gm[i];
            if (gs != nullptr)
                side *= gs[i];
            const float l = mid - side, r = mid + side;
            out[0][i] = l;
            if (mainChannels > 1)
                out[1][i] = r;
        }
    }
    else
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::multiply (out[ch], dryBuffer.getReadPointer (ch), gains[(size_t) ch].get(), n);
    }

    // Level history while the transport runs.
    const int historyPeriod = (int) (getSharedData().sampleRate.load() / (double) getHistoryZoom());
    // A period of 0 would break the modulo below, so it switches the history off.
    if (playing && historyPeriod > 0)
    {
        // The window covers two periods, so neighbouring points overlap by half.
        for (auto& m : historyMeters)
            m.setSize (2 * historyPeriod);
        const float* o0 = out[0];
        const float* o1 = out[mainChannels - 1];
        auto historyDb = [] (float rms) { return rms > 0.0f ? juce::jlimit (-60.0f, 20.0f, gainToDb (rms)) : -60.0f; };
        // A new zoom can make the period shorter than the count reached so far.
        historyCount %= historyPeriod;
        for (int i = 0; i < n;)
        {
            // Samples up to and including the next one at which the count is 0 (read there).
            const int untilRead = (historyPeriod - historyCount) % historyPeriod;
            // Going from reading to reading saves a test for each sample. With a period of 100 and
            // a count of 30, untilRead is 70: 71 samples are pushed, the levels are read, and the
            // count becomes 1. The next stretch is then 100 samples long.
            const int length = std::min (n - i, untilRead + 1);
            for (int end = i + length; i < end; ++i)
            {
                historyMeters[0].push (0.5f * std::abs (dryL[i]) + 0.5f * std::abs (dryR[i]));
                historyMeters[1].push (0.5f * std::abs (o0[i]) + 0.5f * std::abs (o1[i]));
            }
            if (length == untilRead + 1)
            {
                // Input and output are pushed as a pair, so the two queues advance together.
                inputHistoryQueue->pushValue (historyDb (historyMeters[0].rms()));
                outputHistoryQueue->pushValue (historyDb (historyMeters[1].rms()));
            }
            historyCount = (historyCount + length) % historyPeriod;
        }
    }

    // Output gain: once, either the make-up or "PostGain".
    if (autoMakeup)
    {
        // The target is the geometric mean of the two channels' ratios of input to output level.
        // Levels halved on both sides give 2 * 2 = 4 and a gain of 2. A mono channel is counted
        // twice, which the square root evens out.
        float product = 1.0f;
        bool measured = true;
        for (int k = 0; k < 2; ++k)
        {
            const float o = blockRms (out[juce::jmin (k, mainChannels - 1)], n);
            const float in = inputRms[juce::jmin (k, mainChannels - 1)];
            // A silent output gives no ratio, so the chunk leaves the previous target standing.
            if (o == 0.0f)
                measured = false;
            else
                product *= in / o;
        }
        if (measured)
            postGain.setTarget (std::sqrt (product));
    }
    else
    {
        postGain.setTarget (dbToGain (paramValue (postGainIndex)));
    }
    const auto [g0, g1] = postGain.advance (n);
    for (int ch = 0; ch < mainChannels; ++ch)
    {
        // A resting gain takes the plain multiply. Otherwise the gain runs in a line from g0
        // towards g1: with four samples the fractions are 0, 0.25, 0.5 and 0.75, so g1 itself is
        // not reached within the chunk.
        if (g0 == g1)
            juce::FloatVectorOperations::multiply (out[ch], g1, n);
        else
            for (int i = 0; i < n; ++i)
                out[ch][i] *= g0 + (g1 - g0) * (float) i / (float) n;
    }

    // Replaces the finished output with what the detector heard, after linking or mid-side and the
    // equaliser. It comes last, so gains, meters and make-up go on as usual underneath.
    if (audition.load (std::memory_order_relaxed))
        for (int ch = 0; ch < mainChannels; ++ch)
            juce::FloatVectorOperations::copy (out[ch], detectorBuffer.getReadPointer (ch), n);
}

void CompressorProcessor::runDetectorEq (int n)
{
    // The view refers to the detector buffer's own memory, so the bands filter it in place and
    // limited to this chunk's n samples.
    juce::AudioBuffer<float> view (detectorBuffer.getArrayOfWritePointers(), 2, n);
    detectorEq.processBands (view);
}

void CompressorProcessor::computeGains (int n, const Settings& s, bool playing)
{
    const float sr = (float) getSharedData().sampleRate.load();
    // One-pole coefficients: after the set time the distance to the input has shrunk to 1/e, about
    // 37 percent. 1 ms at 48 kHz gives exp (-1/48), about 0.979. The lower limit of 0.001 ms
    // avoids a division by 0.
    const float ca = std::exp (-1000.0f / (juce::jmax (0.001f, paramValue (attackIndex)) * sr));
    float cr = std::exp (-1000.0f / (juce::jmax (0.001f, paramValue (releaseIndex)) * sr));
    const bool peakMode = paramValue (usePeakIndex) != 0.0f;
    const bool autoRelease = paramValue (autoReleaseIndex) != 0.0f;
    const int w = juce::jmax (1, (int) (ownSampleRate / 10000.0f));
    const float G = sr / getHistoryZoom();
    const int meterModulus = (int) G;

    // Window levels of both channels, each sample's independent of the others.
    const bool needRms = ! peakMode || autoRelease;
    const bool needPeak = peakMode || autoRelease;
    for (int j = 0; j < 2; ++j)
    {
        auto& meter = detectorMeters[(size_t) j];
        meter.setSize (w);
        meter.measure (detectorBuffer.getReadPointer (j), n, windowWork.get(),
                       needRms ? rmsWork[(size_t) j].get() : nullptr, needPeak ? peakWork[(size_t) j].get() : nullptr);
    }

    // The envelopes: channel 0's into its own array (the metering reads it), channel 1's
    // into its gain array, turned into gains in place afterwards.
    float* envs[2] = { envelopeWork.get(), gains[1].get() };
    auto coefficient = [&s, ca] (float v, float env, float release) noexcept
    {
        // Attack means moving into the range where the curve acts: upwards in modes 0 and 3, which
        // work above the threshold, and downwards in modes 1 and 2, which work below it.
        switch (s.mode)
        {
            case 0: case 3: return v > env ? ca : release;
            case 1: case 2: return env > v ? ca : release;
            default: return 0.0f;
        }
    };
    if (autoRelease)
    {
        // The release follows the window's crest factor and carries over from channel 0
        // to channel 1, so the channels run one after the other.
        for (int j = 0; j < 2; ++j)
        {
            const float* rms = rmsWork[(size_t) j].get();
            const float* peak = peakWork[(size_t) j].get();
            float env = envelope[(size_t) j];
            for (int i = 0; i < n; ++i)
            {
                if (rms[i] > 0.0f)
                {
                    // The release in ms is 20 times peak over RMS: 20 ms for a steady window and
                    // 40 ms where the peak is twice the RMS. Over w samples the ratio cannot pass
                    // the square root of w, so a window of 4 stays within that span. A silent
                    // window keeps the last release.
                    const float t = juce::jlimit (0.005f, 5000.0f, 20.0f * peak[i] / rms[i]);
                    cr = std::exp (-1000.0f / (t * sr));
                }
                const float v = peakMode ? peak[i] : rms[i];
                // The coefficient is the share of the old distance that remains: from 0 towards 1
                // with 0.979, the first step reaches 0.021.
                env = v + coefficient (v, env, cr) * (env - v);
                envs[j][i] = env;
            }
            envelope[(size_t) j] = env;
        }
    }
    else
    {
        // Two independent recursions side by side.
        const float* v0 = peakMode ? peakWork[0].get() : rmsWork[0].get();
        const float* v1 = peakMode ? peakWork[1].get() : rmsWork[1].get();
        float e0 = envelope[0], e1 = envelope[1];
        for (int i = 0; i < n; ++i)
        {
            const float a = v0[i], b = v1[i];
            e0 = a + coefficient (a, e0, cr) * (e0 - a);
            e1 = b + coefficient (b, e1, cr) * (e1 - b);
            envs[0][i] = e0;
            envs[1][i] = e1;
        }
        // Written back for the next chunk, which carries on from here.
        envelope[0] = e0;
        envelope[1] = e1;
    }

    // For channel 1 the input and output are the same array. That works because detectorGains
    // loads an entry before it stores to the same place, and it means that channel 1's envelope is
    // gone afterwards.
    for (int j = 0; j < 2; ++j)
        detectorGains (envs[j], gains[(size_t) j].get(), n, s.threshold, s.ratio, s.knee, s.mode);

    if (meterModulus > 0)
    {
        const float* g = gains[0].get();
        const float* env = envs[0];
        // The held gain releases as ((G - 1) m + g) / G, written as a multiply.
        const float keep = (G - 1.0f) / G, take = 1.0f / G;
        for (int i = 0; i < n; ++i)
        {
            const float gain = g[i];
            // The counter stays below the modulus, so a compare does the modulo's work.
            meterCount = meterCount + 1 < meterModulus ? meterCount + 1 : (meterCount + 1) % meterModulus;
            // A lower gain is taken at once, while a higher one is approached by 1/G of the gap
            // per sample, so short dips still show between two pushes. meterGain runs on while the
            // transport is stopped; only the push waits for it.
            meterGain = gain < meterGain ? gain : keep * meterGain + take * gain;
            if (meterCount == 0 && playing)
                gainQueue->pushValue (juce::jlimit (-60.0f, 60.0f, gainToDb (meterGain)));
            if (++trailCount >= trailPeriod)
            {
                trailCount = 0;
                // Envelope and envelope times gain go out together, as the level before and after
                // the curve for one moment, whether or not the transport runs.
                envelopeQueue->pushValue (env[i]);
                operatingPointQueue->pushValue (env[i] * gain);
            }
        }
    }
}

void CompressorProcessor::detectorGains (const float* env, float* g, int n, float threshold, float ratio,
                                         float kneeDb, int mode) noexcept
{
    // The vector version returns how many entries it finished, a multiple of four, and the scalar
    // loop takes the rest. Without SSE2, or with a mode outside 0 to 3, it does them all.
    int i = 0;
   #if defined (__SSE2__)
    switch (mode)
    {
        case 0: i = detectorGains4<0> (env, g, n, threshold, ratio, kneeDb); break;
        case 1: i = detectorGains4<1> (env, g, n, threshold, ratio, kneeDb); break;
        case 2: i = detectorGains4<2> (env, g, n, threshold, ratio, kneeDb); break;
        case 3: i = detectorGains4<3> (env, g, n, threshold, ratio, kneeDb); break;
        default: break;
    }
   #endif
    for (; i < n; ++i)
        g[i] = detectorGain (env[i], threshold, ratio, kneeDb, mode);
}

#if defined (__SSE2__)
// The mode is a template argument, so the branch of the curve is settled before the loop and not
// for each group of samples.
template <int mode>
int CompressorProcessor::detectorGains4 (const float* env, float* g, int n, float T, float R, float K) noexcept
{
    const __m128 vT = _mm_set1_ps (T), vR = _mm_set1_ps (R);
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps(), floorDb = _mm_set1_ps (-100.0f);
    const bool knee = K != 0.0f;
    // The knee's ends, as the scalar curve computes them.
    const float a = T - K, b = T + K;
    // A knee of 0 makes gainReductionDb return the plain hard curve, which is what the knee's ends
    // need.
    const float ga = gainReductionDb (juce::jmax (-100.0f, a), T, R, 0.0f, mode);
    const float gb = gainReductionDb (juce::jmax (-100.0f, b), T, R, 0.0f, mode);
    const __m128 va = _mm_set1_ps (a), vaga = _mm_set1_ps (a + ga), vbgb = _mm_set1_ps (b + gb);
    const __m128 twoK = _mm_set1_ps (2.0f * K), kneeReach = _mm_set1_ps (K - 0.1f);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (env + i);
        // The logarithm runs on all four lanes, and those at or below zero are then set to -100
        // dB, as levelToDb does.
        const __m128 L = blend4 (_mm_cmpgt_ps (x, zero),
                                 _mm_max_ps (_mm_mul_ps (_mm_set1_ps (8.68588963806503655f), fastLog4 (x)), floorDb),
                                 floorDb);
        __m128 d = hardKnee4<mode> (L, vT, vR);
        if (knee)
        {
            // Clearing the sign bit gives the distance of L from T, tested against K - 0.1 as in
            // the scalar curve.
            const __m128 inKnee = _mm_cmpgt_ps (kneeReach, _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_sub_ps (L, vT)));
            // The division is reached only with a knee other than 0. Lanes outside the knee are
            // computed too and dropped by the blend.
            const __m128 w = _mm_min_ps (one, _mm_max_ps (zero, _mm_div_ps (_mm_sub_ps (L, va), twoK)));
            const __m128 u = _mm_sub_ps (one, w);
            // p and q are the two weighted halves of the scalar's Bezier, kept in its order of
            // operations so that the rounding agrees.
            const __m128 p = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (u, vaga), _mm_mul_ps (w, vT)), u);
            const __m128 q = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (u, vT), _mm_mul_ps (w, vbgb)), w);
            d = blend4 (inKnee, _mm_sub_ps (_mm_add_ps (p, q), L), d);
        }
        const __m128 minusD = negate4 (d);
        // Lanes with a reduction of 100 dB or more are masked to a gain of 0.
        const __m128 gain = _mm_and_ps (_mm_cmpgt_ps (minusD, floorDb),
                                        fastExp4 (_mm_mul_ps (_mm_set1_ps (0.115129254649702284f), minusD)));
        // A reduction of exactly 0 stores 1 rather than the exponential's result, matching
        // detectorGain.
        _mm_storeu_ps (g + i, blend4 (_mm_cmpeq_ps (d, zero), one, gain));
    }
    // The first entry not done: for n = 10 this is 8, and the caller finishes 8 and 9.
    return i;
}
#endif
