/*
 * Feeds the oversampling engine a weight set with a single 1, so that the block comes back as the
 * one harmonic chosen by setOrder, and leaves the block alone for orders without a polynomial.
 */
#include "HarmonicGenerator.h"

namespace
{
    bool isGeneratingOrder (int order) noexcept { return order >= 2 && order <= 5; }
}

HarmonicGenerator::HarmonicGenerator() = default;

void HarmonicGenerator::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);
    order = newOrder;
    engine.resetLowPass();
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

    // Only a change of order holds the lock; rather than wait for it, this block carries
    // no harmonic.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
    {
        for (int ch = 0; ch < channels; ++ch)
            block.clear (ch, 0, n);
        return;
    }

    HarmonicOversampler::Weights weights {};
    // Order 2 maps to slot 0 and order 5 to slot 3, the last; the test above keeps the index
    // inside the array.
    weights[(size_t) (currentOrder - 2)] = 1.0f;
    engine.process (block, weights);
}
