#pragma once

// Measurements on room responses, shared by the space effects' tests and benchmarks: kept
// free of test-framework code.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <vector>

namespace space
{
    /** Decay time to -60 dB from the Schroeder backward integral of h's energy, by a
        straight line through its -5 and -35 dB crossings (times two). Seconds; 0 when the
        integral never falls to -35 dB. */
    inline double rt60 (const std::vector<float>& h, double rate)
    {
        std::vector<double> edc (h.size() + 1, 0.0);
        for (size_t i = h.size(); i-- > 0;)
            edc[i] = edc[i + 1] + (double) h[i] * h[i];
        if (edc[0] <= 0.0)
            return 0.0;
        auto crossing = [&] (double dB) -> double
        {
            const double level = edc[0] * std::pow (10.0, dB / 10.0);
            for (size_t i = 0; i < h.size(); ++i)
                if (edc[i] <= level)
                    return (double) i;
            return -1.0;
        };
        const auto t5 = crossing (-5.0), t35 = crossing (-35.0);
        return t5 < 0.0 || t35 < 0.0 ? 0.0 : 2.0 * (t35 - t5) / rate;
    }

    /** Normalised correlation of two equal-length signals (1 identical, 0 unrelated). */
    inline double correlation (const std::vector<float>& a, const std::vector<float>& b)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
    }

    /** h band-passed around hz (second order, Q 1.4, run forwards), for decay by band. */
    inline std::vector<float> bandOf (const std::vector<float>& h, double hz, double rate)
    {
        juce::IIRFilter f;
        f.setCoefficients (juce::IIRCoefficients::makeBandPass (rate, hz, 1.4));
        auto out = h;
        f.processSamples (out.data(), (int) out.size());
        return out;
    }

    /** Reproducible noise in [-amplitude, amplitude). */
    inline std::vector<float> noise (int n, float amplitude, int seed)
    {
        juce::Random r (seed);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = amplitude * (2.0f * r.nextFloat() - 1.0f);
        return x;
    }

    /** The direct convolution of x with h (the first x.size() samples). */
    inline std::vector<float> directFir (const std::vector<float>& x, const std::vector<float>& h)
    {
        std::vector<float> y (x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            double s = 0.0;
            for (size_t k = 0; k < h.size() && k <= i; ++k)
                s += (double) h[k] * x[i - k];
            y[i] = (float) s;
        }
        return y;
    }

    /** Writes a mono 32-bit float WAV of the samples; false when it could not. */
    inline bool writeWav (const juce::File& file, const std::vector<float>& samples, double rate)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        if (out == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 32, {}, 0));
        if (writer == nullptr)
            return false;
        out.release();
        juce::AudioBuffer<float> b (1, (int) samples.size());
        b.copyFrom (0, 0, samples.data(), (int) samples.size());
        return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    /** The bytes of a mono 32-bit float WAV of the samples. */
    inline juce::MemoryBlock wavBytes (const std::vector<float>& samples, double rate)
    {
        juce::MemoryBlock block;
        {
            auto* out = new juce::MemoryOutputStream (block, false);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, rate, 1, 32, {}, 0));
            if (writer == nullptr)
            {
                delete out;
                return {};
            }
            juce::AudioBuffer<float> b (1, (int) samples.size());
            b.copyFrom (0, 0, samples.data(), (int) samples.size());
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        return block;
    }
}
