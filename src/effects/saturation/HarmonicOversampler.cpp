/*
 * Raises a block to four times its rate through two half-band stages, applies a low-pass and a
 * polynomial there, and comes back down through the same stages. A stereo block with SSE2 takes
 * processStereo, which keeps left and right as interleaved pairs; other blocks go channel by
 * channel through the scalar methods. Both routes load and store the same filter states, so a
 * stream can move between them from one block to the next. States and scratch buffers belong to
 * the object, which is why calls on it must not overlap.
 */
#include "HarmonicOversampler.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    // The outer stage keeps 0..21.1 kHz and stops from 26.9 kHz, so folds from 27 kHz up
    // (the order-3 harmonic of 9 kHz onto 21 kHz, order 4 of 7 kHz onto 20 kHz) are
    // removed; the inner one only has to stop what lands above 67 kHz at 192 kHz.
    constexpr double harmonicOuterTransition = 0.06, harmonicInnerTransition = 0.2;
    constexpr double harmonicStopbandDb = -110.0;
}

void HarmonicOversampler::HalfBand::design (double transitionWidth, double stopband)
{
    // The design gives two lists of allpass sections whose outputs are averaged to form the
    // low-pass. A section needs one number, since its transfer function is (a + z^-1) / (1 + a
    // z^-1) and coefficients[0] is a. The jmin calls keep both counts inside the fixed arrays for
    // coefficients and states.
    const auto structure = juce::dsp::FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopband);
    numDirect = juce::jmin (maxCoefficients, structure.directPath.size());
    for (int i = 0; i < numDirect; ++i)
        direct[(size_t) i] = (float) structure.directPath.getObjectPointer (i)->coefficients[0];
    // The delayed path starts with its one-sample delay, which the polyphase form makes free.
    numDelayed = juce::jmin (maxCoefficients, structure.delayedPath.size() - 1);
    for (int i = 0; i < numDelayed; ++i)
        delayed[(size_t) i] = (float) structure.delayedPath.getObjectPointer (i + 1)->coefficients[0];
    // States left by other coefficients would ring through the new ones, so a design starts from
    // rest.
    reset();
}

void HarmonicOversampler::HalfBand::reset() noexcept
{
    for (auto* s : { &upDirect, &upDelayed, &downDirect, &downDelayed })
        for (auto& channel : *s)
            channel.fill (0.0f);
    // Part of the filter state like the sections: it holds the last odd-phase output, which the
    // first output sample of the next block needs.
    downDelay.fill (0.0f);
}

namespace
{
    /** A chain of first-order allpass sections y = a x + s, s' = x - a y. */
    inline float halfBandAllpassChain (float x, const float* a, float* s, int count) noexcept
    {
        // One state per section is enough in this form. With a = 0.5, an impulse of 1 gives y =
        // 0.5 and leaves s = 0.75; a following 0 gives y = 0.75 and leaves s = -0.375.
        for (int k = 0; k < count; ++k)
        {
            const float y = a[k] * x + s[k];
            s[k] = x - a[k] * y;
            x = y;
        }
        return x;
    }

    // Keeps a decaying tail from sinking into denormal floats, which many processors handle
    // slowly. The limit of 1e-15 lies far above that range (below about 1e-38), and running once
    // per block keeps the test out of the sample loops.
    inline void snapHalfBandState (float* s, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            if (std::abs (s[k]) < 1.0e-15f)
                s[k] = 0.0f;
    }
}

void HarmonicOversampler::HalfBand::up (int channel, const float* in, float* out, int n) noexcept
{
    auto* sd = upDirect[(size_t) channel].data();
    auto* sl = upDelayed[(size_t) channel].data();
    // Each input sample feeds both chains, and the second path's one-sample delay is simply its
    // place at 2i + 1. A section passes a constant unchanged, as (a + 1) / (1 + a) = 1, so a
    // steady input of 1 gives 1 in both places and no gain of 2 is needed.
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = halfBandAllpassChain (in[i], direct.data(), sd, numDirect);
        out[2 * i + 1] = halfBandAllpassChain (in[i], delayed.data(), sl, numDelayed);
    }
    snapHalfBandState (sd, numDirect);
    snapHalfBandState (sl, numDelayed);
}

void HarmonicOversampler::HalfBand::down (int channel, const float* in, float* out, int n) noexcept
{
    auto* sd = downDirect[(size_t) channel].data();
    auto* sl = downDelayed[(size_t) channel].data();
    float delay = downDelay[(size_t) channel];
    for (int i = 0; i < n; ++i)
    {
        // The sum uses the delayed chain's result from the previous pair, so out[i] joins input 2i
        // with input 2i - 1. Filtering the odd sample before the sum would join 2i with 2i + 1 and
        // break the half-band response. The 0.5 averages the two paths, so a constant 1 stays 1.
        const float d = halfBandAllpassChain (in[2 * i], direct.data(), sd, numDirect);
        out[i] = 0.5f * (d + delay);
        delay = halfBandAllpassChain (in[2 * i + 1], delayed.data(), sl, numDelayed);
    }
    downDelay[(size_t) channel] = delay;
    snapHalfBandState (sd, numDirect);
    snapHalfBandState (sl, numDelayed);
}

#if defined (__SSE2__)
namespace
{
    /** halfBandAllpassChain on a left-right pair (lanes 0 and 1); the same operations in
        the same order per lane. */
    inline __m128 halfBandAllpassChainPair (__m128 x, const float* a, __m128* s, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const __m128 ak = _mm_set1_ps (a[k]);
            const __m128 y = _mm_add_ps (_mm_mul_ps (ak, x), s[k]);
            s[k] = _mm_sub_ps (x, _mm_mul_ps (ak, y));
            x = y;
        }
        return x;
    }

    // Moves two floats as one 64-bit value, which needs no 16-byte alignment. The upper two lanes
    // are zero after a load, and storePair writes only the lower two.
    inline __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
    inline void storePair (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }

    using ChannelStates = std::array<std::array<float, 12>, 2>;

    // ChannelStates spells out 12 and 2 as literals, and the half-band's state arrays are passed
    // as this type, so the sizes must change together with maxCoefficients and maxChannels.
    // Storage is channel first; here it becomes one register per section, left in lane 0 and right
    // in lane 1.
    void loadStates (const ChannelStates& from, __m128* to, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            to[k] = _mm_setr_ps (from[0][(size_t) k], from[1][(size_t) k], 0.0f, 0.0f);
    }

    void storeStates (const __m128* from, ChannelStates& to, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, from[k]);
            to[0][(size_t) k] = lanes[0];
            to[1][(size_t) k] = lanes[1];
        }
    }
}

namespace
{
    /** Both chains of a half-band on a stereo pair at once: lanes 0 and 1 carry the direct
        chain's left and right, lanes 2 and 3 the delayed chain's. Sections past the shorter
        chain's end leave its lanes as they are. The counts are fixed here so that every
        state stays in a register. */
    template <int D, int L>
    struct QuadChain
    {
        static constexpr int common = D < L ? D : L;
        static constexpr int longest = D > L ? D : L;
        __m128 a[longest], s[longest];

        QuadChain (const float* direct, const float* delayed, const ChannelStates& sd, const ChannelStates& sl) noexcept
        {
            for (int k = 0; k < longest; ++k)
            {
                // The shorter chain is padded with coefficient 0 and state 0. The padded lanes are
                // still computed in run, but their output is dropped there and store skips their
                // states.
                const float ad = k < D ? direct[k] : 0.0f, al = k < L ? delayed[k] : 0.0f;
                a[k] = _mm_setr_ps (ad, ad, al, al);
                s[k] = _mm_setr_ps (k < D ? sd[0][(size_t) k] : 0.0f, k < D ? sd[1][(size_t) k] : 0.0f,
                                    k < L ? sl[0][(size_t) k] : 0.0f, k < L ? sl[1][(size_t) k] : 0.0f);
            }
        }

        inline __attribute__ ((always_inline)) __m128 run (__m128 x) noexcept
        {
           #pragma GCC unroll 12
            for (int k = 0; k < longest; ++k)
            {
                const __m128 y = _mm_add_ps (_mm_mul_ps (a[k], x), s[k]);
                s[k] = _mm_sub_ps (x, _mm_mul_ps (a[k], y));
                // Past the common sections the shuffle takes the longer chain's lanes from y and
                // the shorter chain's from x. With D = 3 and L = 2, the section at k = 2 advances
                // lanes 0 and 1, while lanes 2 and 3 keep what k = 1 gave them.
                if (k < common)
                    x = y;
                else if (D > L)
                    x = _mm_shuffle_ps (y, x, _MM_SHUFFLE (3, 2, 1, 0));
                else
                    x = _mm_shuffle_ps (x, y, _MM_SHUFFLE (3, 2, 1, 0));
            }
            return x;
        }

        void store (ChannelStates& sd, ChannelStates& sl) const noexcept
        {
            for (int k = 0; k < longest; ++k)
            {
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, s[k]);
                if (k < D)
                    sd[0][(size_t) k] = lanes[0], sd[1][(size_t) k] = lanes[1];
                if (k < L)
                    sl[0][(size_t) k] = lanes[2], sl[1][(size_t) k] = lanes[3];
            }
        }
    };

    template <int D, int L>
    void upQuad (const float* direct, const float* delayed, ChannelStates& sd, ChannelStates& sl,
                 const float* left, const float* right, float* out, int n) noexcept
    {
        // The chain works on its own copy of the states, so they reach sd and sl only through the
        // store call at the end; without it the next block would not join this one.
        QuadChain<D, L> chain (direct, delayed, sd, sl);
        for (int i = 0; i < n; ++i)
        {
            // The pair is doubled to L R L R so that one run feeds both chains. The result, direct
            // left and right, then delayed left and right, is already two output pairs in time
            // order and goes out in a single store.
            const __m128 pair = right != nullptr ? _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))
                                                 : loadPair (left + 2 * i);
            _mm_storeu_ps (out + 4 * i, chain.run (_mm_movelh_ps (pair, pair)));
        }
        chain.store (sd, sl);
    }

    template <int D, int L>
    void downQuad (const float* direct, const float* delayed, ChannelStates& sd, ChannelStates& sl, float* delayState,
                   const float* in, float* left, float* right, int n) noexcept
    {
        QuadChain<D, L> chain (direct, delayed, sd, sl);
        __m128 delay = _mm_setr_ps (delayState[0], delayState[1], 0.0f, 0.0f);
        const __m128 half = _mm_set1_ps (0.5f);
        for (int i = 0; i < n; ++i)
        {
            // The four floats are an even pair for the direct lanes and the odd pair after it for
            // the delayed lanes. Adding delay joins lanes 0 and 1 with the odd result of the
            // previous turn; the upper lanes of the sum are not used.
            const __m128 y = chain.run (_mm_loadu_ps (in + 4 * i));
            const __m128 o = _mm_mul_ps (half, _mm_add_ps (y, delay));
            if (right != nullptr)
            {
                _mm_store_ss (left + i, o);
                _mm_store_ss (right + i, _mm_shuffle_ps (o, o, _MM_SHUFFLE (1, 1, 1, 1)));
            }
            else
                storePair (left + 2 * i, o);
            // Must follow the sum: the odd pair's outputs move down to lanes 0 and 1, ready for
            // the next even pair.
            delay = _mm_movehl_ps (y, y);
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, delay);
        delayState[0] = lanes[0];
        delayState[1] = lanes[1];
        chain.store (sd, sl);
    }
}

void HarmonicOversampler::HalfBand::upStereo (const float* left, const float* right, float* out, int n) noexcept
{
    // The designed counts (outer 4 and 4, inner 3 and 2) run both chains in one register.
    if (numDirect == 4 && numDelayed == 4)
        upQuad<4, 4> (direct.data(), delayed.data(), upDirect, upDelayed, left, right, out, n);
    else if (numDirect == 3 && numDelayed == 2)
        upQuad<3, 2> (direct.data(), delayed.data(), upDirect, upDelayed, left, right, out, n);
    else
        upPair (left, right, out, n);
    // By now the states are back in their per-channel arrays, so the scalar snap serves whichever
    // branch ran.
    for (int ch = 0; ch < 2; ++ch)
    {
        snapHalfBandState (upDirect[(size_t) ch].data(), numDirect);
        snapHalfBandState (upDelayed[(size_t) ch].data(), numDelayed);
    }
}

void HarmonicOversampler::HalfBand::upPair (const float* left, const float* right, float* out, int n) noexcept
{
    __m128 sd[maxCoefficients], sl[maxCoefficients];
    loadStates (upDirect, sd, numDirect);
    loadStates (upDelayed, sl, numDelayed);
    for (int i = 0; i < n; ++i)
    {
        // Both chains read the same input pair, and their results are joined as direct pair, then
        // delayed pair. That is the layout upQuad writes, so the next stage does not depend on
        // which branch ran.
        const __m128 x = right != nullptr ? _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))
                                          : loadPair (left + 2 * i);
        const __m128 d = halfBandAllpassChainPair (x, direct.data(), sd, numDirect);
        const __m128 l = halfBandAllpassChainPair (x, delayed.data(), sl, numDelayed);
        _mm_storeu_ps (out + 4 * i, _mm_movelh_ps (d, l));
    }
    storeStates (sd, upDirect, numDirect);
    storeStates (sl, upDelayed, numDelayed);
}

void HarmonicOversampler::HalfBand::downStereo (const float* in, float* left, float* right, int n) noexcept
{
    if (numDirect == 4 && numDelayed == 4)
        downQuad<4, 4> (direct.data(), delayed.data(), downDirect, downDelayed, downDelay.data(), in, left, right, n);
    else if (numDirect == 3 && numDelayed == 2)
        downQuad<3, 2> (direct.data(), delayed.data(), downDirect, downDelayed, downDelay.data(), in, left, right, n);
    else
        downPair (in, left, right, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        snapHalfBandState (downDirect[(size_t) ch].data(), numDirect);
        snapHalfBandState (downDelayed[(size_t) ch].data(), numDelayed);
    }
}

void HarmonicOversampler::HalfBand::downPair (const float* in, float* left, float* right, int n) noexcept
{
    __m128 sd[maxCoefficients], sl[maxCoefficients];
    loadStates (downDirect, sd, numDirect);
    loadStates (downDelayed, sl, numDelayed);
    __m128 delay = _mm_setr_ps (downDelay[0], downDelay[1], 0.0f, 0.0f);
    const __m128 half = _mm_set1_ps (0.5f);
    for (int i = 0; i < n; ++i)
    {
        // The even pair sits at 4i and the odd pair at 4i + 2. The odd pair is filtered last
        // because the output at i needs the odd result before it, as in the scalar down.
        const __m128 d = halfBandAllpassChainPair (loadPair (in + 4 * i), direct.data(), sd, numDirect);
        const __m128 y = _mm_mul_ps (half, _mm_add_ps (d, delay));
        if (right != nullptr)
        {
            _mm_store_ss (left + i, y);
            _mm_store_ss (right + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        else
            storePair (left + 2 * i, y);
        delay = halfBandAllpassChainPair (loadPair (in + 4 * i + 2), delayed.data(), sl, numDelayed);
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, delay);
    downDelay = { lanes[0], lanes[1] };
    storeStates (sd, downDirect, numDirect);
    storeStates (sl, downDelayed, numDelayed);
}
#endif

//==============================================================================
HarmonicOversampler::HarmonicOversampler()
{
    // A transition width is a fraction of the stage's higher rate, centred on a quarter of that
    // rate. At a 48 kHz block rate, 0.06 x 96 kHz = 5.76 kHz around 24 kHz gives 21.12 to 26.88
    // kHz, and 0.2 x 192 kHz = 38.4 kHz around 48 kHz gives 28.8 to 67.2 kHz.
    outer.design (harmonicOuterTransition, harmonicStopbandDb);
    inner.design (harmonicInnerTransition, harmonicStopbandDb);

    // Second-order Butterworth at the block's Nyquist frequency, relative to the
    // oversampled rate.
    const double d = 0.5 / (double) factor;
    // With d = 0.5 / 4 = 0.125 the cutoff is 24 kHz at an oversampled rate of 192 kHz. Being a
    // ratio it follows any block rate, so the class never needs to be told the sample rate.
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * d);
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    // Here n = 1 / tan(pi / 8) = 2.414, so b0 = 0.0976, a1 = -0.9428 and a2 = 0.3333. The sum of
    // the b terms and 1 + a1 + a2 are both 0.3905, so a constant passes at gain 1.
    const double b0 = 1.0 / (1.0 + sqrt2 * n + n * n);
    lowPass = { b0, 2.0 * b0, b0, 1.0, 2.0 * b0 * (1.0 - n * n), b0 * (1.0 - sqrt2 * n + n * n) };
}

void HarmonicOversampler::reset() noexcept
{
    outer.reset();
    inner.reset();
    resetLowPass();
}

// Leaves the half-band states running; HarmonicGenerator::setOrder calls it alone when the order
// changes.
void HarmonicOversampler::resetLowPass() noexcept
{
    for (auto& s : lowPassState)
        s.fill (0.0);
}

void HarmonicOversampler::filterChannel (int channel, int numSamples) noexcept
{
    // Index 3 is a0, which is 1 and needs no multiplication.
    const double b0 = lowPass[0], b1 = lowPass[1], b2 = lowPass[2], a1 = lowPass[4], a2 = lowPass[5];
    auto& s = lowPassState[(size_t) channel];
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    constexpr double snapLimit = (double) 1.0e-8f;

    auto* data = oversampled.getWritePointer (channel);
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = data[i];
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // Only the written sample is snapped. y1 has already taken the exact value, so the
        // recursion carries on undisturbed.
        if (y >= -snapLimit && y <= snapLimit)
            y = 0.0;
        data[i] = (float) y;
    }
    s = { x1, x2, y1, y2 };
}

#if defined (__SSE2__)
void HarmonicOversampler::filterStereo (float* pairs, int numPairs) noexcept
{
    // filterChannel's operations, in its order, on both channels in the lanes of a register.
    const __m128d b0 = _mm_set1_pd (lowPass[0]), b1 = _mm_set1_pd (lowPass[1]), b2 = _mm_set1_pd (lowPass[2]),
                  a1 = _mm_set1_pd (lowPass[4]), a2 = _mm_set1_pd (lowPass[5]);
    auto& l = lowPassState[0];
    auto& r = lowPassState[1];
    __m128d x1 = _mm_setr_pd (l[0], r[0]), x2 = _mm_setr_pd (l[1], r[1]), y1 = _mm_setr_pd (l[2], r[2]),
            y2 = _mm_setr_pd (l[3], r[3]);
    const __m128d snapLimit = _mm_set1_pd ((double) 1.0e-8f), minusSnapLimit = _mm_set1_pd (-(double) 1.0e-8f);
    for (int i = 0; i < numPairs; ++i)
    {
        const __m128d x = _mm_cvtps_pd (loadPair (pairs + 2 * i));
        __m128d y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)),
                                                        _mm_mul_pd (b2, x2)),
                                            _mm_mul_pd (a1, y1)),
                                _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // The two comparisons set all bits in a lane where y lies within the limits, and andnot
        // clears just those lanes: the scalar test without a branch.
        y = _mm_andnot_pd (_mm_and_pd (_mm_cmpge_pd (y, minusSnapLimit), _mm_cmple_pd (y, snapLimit)), y);
        storePair (pairs + 2 * i, _mm_cvtpd_ps (y));
    }
    // The registers hold left and right side by side, while lowPassState holds one history per
    // channel, so the values are transposed on the way back.
    alignas (16) double v[4][2];
    _mm_store_pd (v[0], x1);
    _mm_store_pd (v[1], x2);
    _mm_store_pd (v[2], y1);
    _mm_store_pd (v[3], y2);
    l = { v[0][0], v[1][0], v[2][0], v[3][0] };
    r = { v[0][1], v[1][1], v[2][1], v[3][1] };
}

void HarmonicOversampler::processStereo (juce::AudioBuffer<float>& block, const Weights& weights) noexcept
{
    const int n = block.getNumSamples();
    auto* mid = stereoHalfway.getWritePointer (0);
    auto* over = stereoOversampled.getWritePointer (0);
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);
    // The units change along the way. For n = 256 the up stages write 512 and then 1024 pairs;
    // filterStereo counts pairs (4n = 1024) but shape counts floats (8n = 2048), which works
    // because shape treats each float on its own. A null right marks the halfway data as
    // interleaved.
    outer.upStereo (left, right, mid, n);
    inner.upStereo (mid, nullptr, over, 2 * n);
    filterStereo (over, 4 * n);
    shape (over, 8 * n, weights);
    inner.downStereo (over, mid, nullptr, 2 * n);
    outer.downStereo (mid, left, right, n);
}
#endif

void HarmonicOversampler::shapeChannel (int channel, int numSamples, const Weights& w) noexcept
{
    shape (oversampled.getWritePointer (channel), numSamples, w);
}

// Terms of equal power are gathered first, so a sample costs the same for one order as for four.
// For order 4 alone c2 = -8 and c4 = 8, and x = 0.5 gives 0.25 x (-8 + 0.25 x 8) = -1.5, the value
// of 8x^4 - 8x^2. The leading x^2 keeps silence silent.
void HarmonicOversampler::shape (float* d, int numSamples, const Weights& w) noexcept
{
    // sum of w_k T'_k = x^2 (c2 + x (c3 + x (c4 + x c5)))
    const float c2 = 2.0f * w[0] - 8.0f * w[2];
    const float c3 = 4.0f * w[1] - 20.0f * w[3];
    const float c4 = 8.0f * w[2];
    const float c5 = 16.0f * w[3];
    int i = 0;
   #if defined (__SSE2__)
    // Four at a time, each lane the scalar line's operations in its order.
    const __m128 v2 = _mm_set1_ps (c2), v3 = _mm_set1_ps (c3), v4 = _mm_set1_ps (c4), v5 = _mm_set1_ps (c5);
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 x = _mm_loadu_ps (d + i);
        __m128 p = _mm_add_ps (v4, _mm_mul_ps (x, v5));
        p = _mm_add_ps (v3, _mm_mul_ps (x, p));
        p = _mm_add_ps (v2, _mm_mul_ps (x, p));
        _mm_storeu_ps (d + i, _mm_mul_ps (_mm_mul_ps (x, x), p));
    }
   #endif
    // Finishes the up to three samples the vector loop leaves, or does the whole run where SSE2 is
    // absent.
    for (; i < numSamples; ++i)
    {
        const float x = d[i];
        d[i] = x * x * (c2 + x * (c3 + x * (c4 + x * c5)));
    }
}

void HarmonicOversampler::process (juce::AudioBuffer<float>& block, const Weights& weights) noexcept
{
    const int n = block.getNumSamples();
    const int channels = juce::jmin (maxChannels, block.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    const int m = factor * n;
    // Testing one buffer is enough because all four are resized together. For n = 256, m is 1024:
    // the per-channel buffers hold 1024 and 512 samples, and the interleaved ones 2048 and 1024
    // floats in their single channel.
    if (oversampled.getNumSamples() != m)
    {
        // Scratch, written in full below: a resize within the allocation never allocates,
        // whichever way the length moves. The filter states carry on.
        oversampled.setSize (maxChannels, m, false, true, true);
        halfway.setSize (maxChannels, m / 2, false, true, true);
        stereoOversampled.setSize (1, maxChannels * m, false, true, true);
        stereoHalfway.setSize (1, maxChannels * m / 2, false, true, true);
    }

   #if defined (__SSE2__)
    if (channels == 2)
    {
        processStereo (block, weights);
        return;
    }
   #endif

    for (int ch = 0; ch < channels; ++ch)
    {
        // The block can be both source and target because outer.up has read all of it before
        // outer.down writes.
        auto* io = block.getWritePointer (ch);
        auto* mid = halfway.getWritePointer (ch);
        auto* over = oversampled.getWritePointer (ch);
        outer.up (ch, io, mid, n);
        inner.up (ch, mid, over, 2 * n);
        // Runs before the shape to limit what the polynomial sees; placed after it, the filter
        // would dull the generated harmonics instead.
        filterChannel (ch, m);
        shapeChannel (ch, m, weights);
        inner.down (ch, over, mid, 2 * n);
        outer.down (ch, mid, io, n);
    }
}
