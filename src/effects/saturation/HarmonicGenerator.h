#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

/** Turns a block into one harmonic of itself, in place: the block is oversampled by
    2 x order, low-passed at the block's Nyquist frequency, shaped by a Chebyshev polynomial
    without its lowest-degree term (2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3) and brought back
    to the block rate. Orders other than 2 to 5 leave the block unchanged.

    Up to two channels. The interpolators keep their state from block to block, so
    consecutive blocks join; a change of block length resets them (and allocates once). */
class HarmonicGenerator
{
public:
    HarmonicGenerator();

    /** Stores the order and designs the low-pass for it. Message thread (allocates). */
    void setOrder (int newOrder);
    int getOrder() const noexcept { return order.load(); }

    /** Replaces the block's first two channels by the generated harmonic. Audio thread. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** Samples per channel of the oversampled buffer (2 x order x the last block length). */
    int getOversampledLength() const noexcept { return oversampled.getNumSamples(); }
    /** Low-pass coefficient i of b0, b1, b2, a0, a1, a2. */
    double getCoefficient (int i) const noexcept { return coefficients[(size_t) i].load(); }

    static constexpr int maxChannels = 2;

private:
    void filterChannel (int channel, int numSamples) noexcept;

    juce::AudioBuffer<float> oversampled;
    std::array<juce::LagrangeInterpolator, maxChannels> upsamplers, downsamplers;
    std::array<std::atomic<double>, 6> coefficients {};
    juce::HeapBlock<double> filterState; // x1, x2, y1, y2 per channel
    std::atomic<int> order { 0 };
    int stateChannels = maxChannels;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicGenerator)
};
