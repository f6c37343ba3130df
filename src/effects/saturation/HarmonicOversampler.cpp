#include "HarmonicOversampler.h"
#include <juce_dsp/juce_dsp.h>
#include <cmath>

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
    const auto structure = juce::dsp::FilterDesign<double>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopband);
    numDirect = juce::jmin (maxCoefficients, structure.directPath.size());
    for (int i = 0; i < numDirect; ++i)
        direct[(size_t) i] = (float) structure.directPath.getObjectPointer (i)->coefficients[0];
    // The delayed path starts with its one-sample delay, which the polyphase form makes free.
    numDelayed = juce::jmin (maxCoefficients, structure.delayedPath.size() - 1);
    for (int i = 0; i < numDelayed; ++i)
        delayed[(size_t) i] = (float) structure.delayedPath.getObjectPointer (i + 1)->coefficients[0];
    reset();
}

void HarmonicOversampler::HalfBand::reset() noexcept
{
    for (auto* s : { &upDirect, &upDelayed, &downDirect, &downDelayed })
        for (auto& channel : *s)
            channel.fill (0.0f);
    downDelay.fill (0.0f);
}

namespace
{
    /** A chain of first-order allpass sections y = a x + s, s' = x - a y. */
    inline float halfBandAllpassChain (float x, const float* a, float* s, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const float y = a[k] * x + s[k];
            s[k] = x - a[k] * y;
            x = y;
        }
        return x;
    }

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
        const float d = halfBandAllpassChain (in[2 * i], direct.data(), sd, numDirect);
        out[i] = 0.5f * (d + delay);
        delay = halfBandAllpassChain (in[2 * i + 1], delayed.data(), sl, numDelayed);
    }
    downDelay[(size_t) channel] = delay;
    snapHalfBandState (sd, numDirect);
    snapHalfBandState (sl, numDelayed);
}

//==============================================================================
HarmonicOversampler::HarmonicOversampler()
{
    outer.design (harmonicOuterTransition, harmonicStopbandDb);
    inner.design (harmonicInnerTransition, harmonicStopbandDb);

    // Second-order Butterworth at the block's Nyquist frequency, relative to the
    // oversampled rate.
    const double d = 0.5 / (double) factor;
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * d);
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    const double b0 = 1.0 / (1.0 + sqrt2 * n + n * n);
    lowPass = { b0, 2.0 * b0, b0, 1.0, 2.0 * b0 * (1.0 - n * n), b0 * (1.0 - sqrt2 * n + n * n) };
}

void HarmonicOversampler::reset() noexcept
{
    outer.reset();
    inner.reset();
    resetLowPass();
}

void HarmonicOversampler::resetLowPass() noexcept
{
    for (auto& s : lowPassState)
        s.fill (0.0);
}

void HarmonicOversampler::filterChannel (int channel, int numSamples) noexcept
{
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
        if (y >= -snapLimit && y <= snapLimit)
            y = 0.0;
        data[i] = (float) y;
    }
    s = { x1, x2, y1, y2 };
}

void HarmonicOversampler::shapeChannel (int channel, int numSamples, const Weights& w) noexcept
{
    // sum of w_k T'_k = x^2 (c2 + x (c3 + x (c4 + x c5)))
    const float c2 = 2.0f * w[0] - 8.0f * w[2];
    const float c3 = 4.0f * w[1] - 20.0f * w[3];
    const float c4 = 8.0f * w[2];
    const float c5 = 16.0f * w[3];
    auto* d = oversampled.getWritePointer (channel);
    for (int i = 0; i < numSamples; ++i)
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
    if (oversampled.getNumSamples() != m)
    {
        // Scratch, written in full below: a resize within the allocation never allocates,
        // whichever way the length moves. The filter states carry on.
        oversampled.setSize (maxChannels, m, false, true, true);
        halfway.setSize (maxChannels, m / 2, false, true, true);
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* io = block.getWritePointer (ch);
        auto* mid = halfway.getWritePointer (ch);
        auto* over = oversampled.getWritePointer (ch);
        outer.up (ch, io, mid, n);
        inner.up (ch, mid, over, 2 * n);
        filterChannel (ch, m);
        shapeChannel (ch, m, weights);
        inner.down (ch, over, mid, 2 * n);
        outer.down (ch, mid, io, n);
    }
}
