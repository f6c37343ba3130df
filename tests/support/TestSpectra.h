#pragma once

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <vector>

/** Spectrum measures shared by the signal tests and the quality benchmarks. */
namespace test
{
    /** The amplitude of each bin 0 .. size / 2 − 1 of x[0 .. 2^fftOrder) under a Hann window,
        scaled so a full-scale sine on a bin reads 1. */
    inline std::vector<double> hannAmplitudes (const float* x, int fftOrder)
    {
        const int size = 1 << fftOrder;
        std::vector<float> spectrum (2 * (size_t) size, 0.0f);
        double windowSum = 0.0;
        for (int i = 0; i < size; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size);
            spectrum[(size_t) i] = (float) (w * x[i]);
            windowSum += w;
        }
        juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (spectrum.data(), true);
        std::vector<double> levels ((size_t) size / 2);
        for (int b = 0; b < size / 2; ++b)
            levels[(size_t) b] = 2.0 * spectrum[(size_t) b] / windowSum;
        return levels;
    }

    /** The strongest component more than 8 bins from the tone, in dB below the tone
        (Blackman-Harris window, 16384 points from the middle of x); 0 when x is shorter. */
    inline double spuriousDb (const float* x, int n, double rate, double toneHz)
    {
        constexpr int order = 14, size = 1 << order;
        if (n < size)
            return 0.0;
        std::vector<float> data (2 * size, 0.0f);
        const int start = (n - size) / 2;
        for (int i = 0; i < size; ++i)
        {
            const double a = juce::MathConstants<double>::twoPi * i / (size - 1);
            const double w = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
            data[(size_t) i] = (float) (x[start + i] * w);
        }
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        const int toneBin = (int) std::round (toneHz * size / rate);
        float tone = 0.0f, spur = 0.0f;
        for (int b = 1; b < size / 2; ++b)
        {
            auto& slot = std::abs (b - toneBin) <= 8 ? tone : spur;
            slot = juce::jmax (slot, data[(size_t) b]);
        }
        return 20.0 * std::log10 (juce::jmax (1.0e-12f, spur) / juce::jmax (1.0e-12f, tone));
    }
}
