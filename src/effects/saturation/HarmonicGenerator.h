#pragma once

#include "HarmonicOversampler.h"
#include <atomic>

/** Turns a block into one harmonic of itself, in place: the block is oversampled,
    low-passed at the block's Nyquist frequency, shaped by a Chebyshev polynomial without
    its lowest-degree term (2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3), band-limited again and
    brought back to the block rate (HarmonicOversampler). Orders other than 2 to 5 leave the
    block unchanged.

    Up to two channels. The conversion keeps its state from block to block whatever their
    lengths, so consecutive blocks join; a longer block than any before allocates once. */
class HarmonicGenerator
{
public:
    HarmonicGenerator();

    /** Stores the order and zeroes the low-pass state. Message thread. */
    void setOrder (int newOrder);
    int getOrder() const noexcept { return order.load(); }

    /** Replaces the block's first two channels by the generated harmonic. Audio thread. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** Oversampling factor of the conversion. */
    static constexpr int getOversamplingFactor() noexcept { return HarmonicOversampler::factor; }
    /** Samples per channel of the oversampled buffer (the factor x the last block length). */
    int getOversampledLength() const noexcept { return engine.getOversampledLength(); }
    /** Low-pass coefficient i of b0, b1, b2, a0, a1, a2. */
    double getCoefficient (int i) const noexcept { return engine.getCoefficient (i); }

    static constexpr int maxChannels = HarmonicOversampler::maxChannels;

private:
    HarmonicOversampler engine;
    std::atomic<int> order { 0 };
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicGenerator)
};
