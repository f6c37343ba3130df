#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

namespace test
{
    /** A buffer of that many channels and samples, every sample v. */
    inline juce::AudioBuffer<float> constantBuffer (int channels, int n, float v)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), v, n);
        return b;
    }

    /** Amplitude of the frequency component f in x (n samples at rate holding a whole number
        of its cycles). */
    inline double amplitudeAt (const float* x, int n, double f, double rate)
    {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * f * i / rate;
            re += x[i] * std::cos (w);
            im += x[i] * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / n;
    }
}
