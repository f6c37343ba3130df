#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>
#include <complex>
#include <vector>

namespace saturation
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** Amplitude of the component at hz in x[from, from + n): a single DFT bin, so n
        should hold whole periods of every tone present. At 0 Hz, the signed mean. */
    inline double toneAt (const std::vector<float>& x, size_t from, int n, double hz, double sampleRate = rate)
    {
        if (hz == 0.0)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += x[from + (size_t) i];
            return sum / n;
        }
        std::complex<double> acc;
        for (int i = 0; i < n; ++i)
            acc += (double) x[from + (size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        return 2.0 * std::abs (acc) / n;
    }

    inline double dB (double ratio) { return 20.0 * std::log10 (std::max (1.0e-15, ratio)); }

    inline std::vector<float> sineWave (double hz, float amplitude, int n, double sampleRate = rate)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        return x;
    }

    inline double mean (const std::vector<float>& x, size_t from, size_t to)
    {
        double s = 0.0;
        for (size_t i = from; i < to; ++i)
            s += x[i];
        return s / (double) std::max<size_t> (1, to - from);
    }

    inline double deviation (const std::vector<float>& x, size_t from, size_t to)
    {
        const double m = mean (x, from, to);
        double s = 0.0;
        for (size_t i = from; i < to; ++i)
            s += (x[i] - m) * (x[i] - m);
        return std::sqrt (s / (double) std::max<size_t> (1, to - from));
    }
}
