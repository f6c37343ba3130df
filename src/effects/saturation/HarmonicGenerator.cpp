#include "HarmonicGenerator.h"
#include <cmath>

namespace
{
    bool isGeneratingOrder (int order) noexcept { return order >= 2 && order <= 5; }
}

HarmonicGenerator::HarmonicGenerator()
{
    for (auto& c : coefficients)
        c.store (0.0);
    for (auto* set : { &upsamplers, &downsamplers })
        for (auto& interpolator : *set)
            interpolator.reset();
}

void HarmonicGenerator::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);
    order = newOrder;
    for (auto& c : coefficients)
        c.store (0.0);

    filterState.free();
    filterState.calloc ((size_t) stateChannels * 4);

    // Second-order Butterworth at the block's Nyquist frequency, relative to the
    // oversampled rate.
    const float c = 1.0f / (2.0f * (float) newOrder);
    double d = c > 1.0f ? 0.5 / (double) c : (double) c / 2.0;
    if (! (d >= 0.001))
        d = 0.001;
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * d);
    const double sqrt2 = juce::MathConstants<double>::sqrt2;
    const double b0 = 1.0 / (1.0 + sqrt2 * n + n * n);
    const double designed[6] = { b0, 2.0 * b0, b0, 1.0, 2.0 * b0 * (1.0 - n * n), b0 * (1.0 - sqrt2 * n + n * n) };
    for (size_t i = 0; i < 6; ++i)
        coefficients[i].store (designed[i]);

    juce::zeromem (filterState.get(), sizeof (double) * (size_t) stateChannels * 4);
}

void HarmonicGenerator::filterChannel (int channel, int numSamples) noexcept
{
    const juce::ScopedLock sl (lock);
    if (filterState == nullptr || channel >= stateChannels)
        return;

    const double b0 = coefficients[0].load(), b1 = coefficients[1].load(), b2 = coefficients[2].load();
    const double a1 = coefficients[4].load(), a2 = coefficients[5].load();
    double* s = filterState + channel * 4;
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    constexpr double snap = (double) 1.0e-8f;

    auto* data = oversampled.getWritePointer (channel);
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = data[i];
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        if (y >= -snap && y <= snap)
            y = 0.0;
        data[i] = (float) y;
    }
    s[0] = x1; s[1] = x2; s[2] = y1; s[3] = y2;
}

void HarmonicGenerator::process (juce::AudioBuffer<float>& block) noexcept
{
    const int currentOrder = order.load();
    if (! isGeneratingOrder (currentOrder))
        return;

    const int n = block.getNumSamples();
    const int channels = juce::jmin (maxChannels, block.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    // Only a redesign holds the lock for long; rather than wait for it, this block
    // carries no harmonic.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
    {
        for (int ch = 0; ch < channels; ++ch)
            block.clear (ch, 0, n);
        return;
    }

    const int m = currentOrder * n * 2;
    if (oversampled.getNumSamples() != m || oversampled.getNumChannels() < channels)
    {
        // Cleared anyway, so nothing is kept: a resize within the allocation then never
        // allocates, whichever way the length moves.
        oversampled.setSize (juce::jmax (channels, oversampled.getNumChannels()), m, false, true, true);
        oversampled.clear();
        for (auto* set : { &upsamplers, &downsamplers })
            for (auto& interpolator : *set)
                interpolator.reset();
    }

    const double up = (double) n / (double) m;
    for (int ch = 0; ch < channels; ++ch)
        upsamplers[(size_t) ch].process (up, block.getReadPointer (ch), oversampled.getWritePointer (ch), m, n, 0);

    for (int ch = 0; ch < channels; ++ch)
        filterChannel (ch, m);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = oversampled.getWritePointer (ch);
        switch (currentOrder)
        {
            case 2:
                for (int i = 0; i < m; ++i) { const float x = d[i]; d[i] = 2.0f * x * x; }
                break;
            case 3:
                for (int i = 0; i < m; ++i) { const float x = d[i]; d[i] = 4.0f * x * x * x; }
                break;
            case 4:
                for (int i = 0; i < m; ++i) { const float x2 = d[i] * d[i]; d[i] = 8.0f * x2 * x2 - 8.0f * x2; }
                break;
            default:
                for (int i = 0; i < m; ++i) { const float x = d[i], x3 = x * x * x; d[i] = 16.0f * x3 * x * x - 20.0f * x3; }
                break;
        }
    }

    const double down = (double) m / (double) n;
    for (int ch = 0; ch < channels; ++ch)
        downsamplers[(size_t) ch].process (down, oversampled.getReadPointer (ch), block.getWritePointer (ch), n, m, 0);
}
