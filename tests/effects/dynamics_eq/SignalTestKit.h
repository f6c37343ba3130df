#pragma once

#include "core/InternalPlugin.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

namespace test
{
    constexpr double signalRate = 48000.0;
    constexpr int signalBlock = 512;

    /** Sets the shared sample rate (the effects' time base) and puts it back afterwards;
        also sets the shared transport running or stopped. */
    class ScopedSharedRate
    {
    public:
        explicit ScopedSharedRate (double rate, bool playing = false)
        {
            previousRate = shared->sampleRate.load();
            shared->sampleRate = rate;
            setPlaying (playing);
        }
        ~ScopedSharedRate()
        {
            shared->sampleRate = previousRate;
            setPlaying (false);
        }
        void setPlaying (bool playing)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (120.0);
            shared->playHead.setPosition (info);
        }

    private:
        juce::SharedResourcePointer<MySharedData> shared;
        double previousRate = 44100.0;
    };

    /** One signal value per sample index and channel. */
    using SignalFn = std::function<float (int sample, int channel)>;

    /** Runs n samples of a signal through the processor's own step in blocks and returns
        the output, one vector per channel. */
    inline std::vector<std::vector<float>> runSignal (InternalPlugin& p, const SignalFn& signal, int n,
                                                      int channels = 2, int block = signalBlock, int offset = 0)
    {
        std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) n));
        juce::AudioBuffer<float> b (channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < n; start += block)
        {
            const int len = juce::jmin (block, n - start);
            b.setSize (channels, len, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < len; ++i)
                    b.setSample (ch, i, signal (offset + start + i, ch));
            p.process (b, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < len; ++i)
                    out[(size_t) ch][(size_t) (start + i)] = b.getSample (ch, i);
        }
        return out;
    }

    inline SignalFn sine (double hz, float amplitude, double rate = signalRate)
    {
        return [=] (int i, int) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    }

    inline double rms (const std::vector<float>& x, int from, int to)
    {
        double s = 0.0;
        for (int i = from; i < to; ++i)
            s += (double) x[(size_t) i] * x[(size_t) i];
        return std::sqrt (s / juce::jmax (1, to - from));
    }

    inline double toDb (double x) { return 20.0 * std::log10 (juce::jmax (1.0e-12, x)); }

    /** Level in dB of the output at one frequency against a unit-amplitude sine at it. */
    inline double sineGainDb (InternalPlugin& p, double hz, int settle, int measure, float amplitude = 0.1f)
    {
        auto s = sine (hz, amplitude);
        auto out = runSignal (p, s, settle + measure);
        std::vector<float> in ((size_t) (settle + measure));
        for (int i = 0; i < settle + measure; ++i)
            in[(size_t) i] = s (i, 0);
        return toDb (rms (out[0], settle, settle + measure) / rms (in, settle, settle + measure));
    }
}
