#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

/** The engine of the harmonic generators: a block is oversampled 4 times through two
    polyphase half-band stages, low-passed at the block's Nyquist frequency (second-order
    Butterworth, double precision), shaped by a weighted sum of the Chebyshev polynomials
    without their lowest-degree term (2x^2, 4x^3, 8x^4 - 8x^2, 16x^5 - 20x^3) and brought
    back through the same stages. The down stages remove every harmonic above the block's
    Nyquist frequency before it can fold back; a degree-5 shape of content below 28 kHz
    reaches 140 kHz, which at 4 x 48 kHz folds no lower than 52 kHz, inside their stop band.

    Up to two channels. The filter states carry from block to block whatever their
    lengths, so consecutive blocks join; a longer block than any before allocates once.
    One thread at a time. */
class HarmonicOversampler
{
public:
    static constexpr int factor = 4;
    static constexpr int maxChannels = 2;
    static constexpr int numOrders = 4; // orders 2 to 5

    /** Weight of each order 2, 3, 4, 5. */
    using Weights = std::array<float, numOrders>;

    /** Designs the half-band stages and the low-pass. Message thread (allocates). */
    HarmonicOversampler();

    /** Replaces the block's first two channels by the weighted sum of their harmonics.
        Audio thread. */
    void process (juce::AudioBuffer<float>& block, const Weights& weights) noexcept;

    /** Every half-band state and the low-pass state to rest. */
    void reset() noexcept;
    /** The low-pass state alone to rest. */
    void resetLowPass() noexcept;

    /** Samples per channel of the oversampled buffer (4 x the last block length). */
    int getOversampledLength() const noexcept { return oversampled.getNumSamples(); }
    /** Low-pass coefficient i of b0, b1, b2, a0, a1, a2. */
    double getCoefficient (int i) const noexcept { return lowPass[(size_t) i]; }

private:
    /** A polyphase half-band low-pass: two chains of first-order allpass sections in z^2. */
    struct HalfBand
    {
        static constexpr int maxCoefficients = 12;
        void design (double transitionWidth, double stopbandDb);
        void reset() noexcept;
        /** n samples in, 2n out. */
        void up (int channel, const float* in, float* out, int n) noexcept;
        /** 2n samples in, n out. */
        void down (int channel, const float* in, float* out, int n) noexcept;
        /** Both channels at once, the same operations lane by lane: n samples of each of
            left and right in (or n interleaved pairs when right is null), 2n pairs out. */
        void upStereo (const float* left, const float* right, float* out, int n) noexcept;
        /** 2n interleaved pairs in; n pairs out, or n samples to each of left and right when
            right is not null. */
        void downStereo (const float* in, float* left, float* right, int n) noexcept;
        /** upStereo and downStereo for any counts, the chains one after the other. */
        void upPair (const float* left, const float* right, float* out, int n) noexcept;
        void downPair (const float* in, float* left, float* right, int n) noexcept;

        std::array<float, maxCoefficients> direct {}, delayed {};
        int numDirect = 0, numDelayed = 0;
        std::array<std::array<float, maxCoefficients>, maxChannels> upDirect {}, upDelayed {}, downDirect {}, downDelayed {};
        std::array<float, maxChannels> downDelay {};
    };

    void filterChannel (int channel, int numSamples) noexcept;
    void shapeChannel (int channel, int numSamples, const Weights& weights) noexcept;
    /** Two channels interleaved in pairs through the low-pass and the shape. */
    void filterStereo (float* pairs, int numPairs) noexcept;
    static void shape (float* d, int numSamples, const Weights& weights) noexcept;
    void processStereo (juce::AudioBuffer<float>& block, const Weights& weights) noexcept;

    HalfBand outer, inner; // 48 <-> 96 kHz and 96 <-> 192 kHz at a 48 kHz block rate
    juce::AudioBuffer<float> oversampled, halfway;
    // A stereo block runs both channels side by side: pairs at 2x and 4x.
    juce::AudioBuffer<float> stereoHalfway, stereoOversampled;
    std::array<double, 6> lowPass {};
    std::array<std::array<double, 4>, maxChannels> lowPassState {}; // x1, x2, y1, y2

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicOversampler)
};
