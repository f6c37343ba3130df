/*
 * Drives an audio processor with generated signals and measures what comes out. prepare fills in
 * the shared rate and play head before it prepares the processor, so it belongs before the first
 * run. run then asks a Source for each sample, sends the samples through process block by block
 * and collects the result per channel. toneAt, mean and deviation measure a range of such a result
 * without checking bounds, so the range has to lie inside the vector.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "core/InternalPlugin.h"
#include "support/TestEnvironment.h"
#include <array>
#include <functional>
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
        /* A real tone splits its amplitude between a positive and a negative frequency, hence the
           factor of 2 further down; 0 Hz has no such pair and its sign matters. */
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

    /* The floor turns a ratio of zero into -300 dB instead of minus infinity. */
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
        /* An empty range divides by 1 and gives 0. */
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

    /** 48 kHz on the shared play head, 120 bpm, prepared for the block size. */
    inline void prepare (InternalPlugin& p, int maxBlock = blockSize)
    {
        auto& shared = p.getSharedData();
        shared.sampleRate = rate;
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        shared.playHead.setPosition (info);
        p.setPlayHead (&shared.playHead);
        p.prepareToPlay (rate, maxBlock);
    }

    using Stereo = std::array<std::vector<float>, 2>;
    /** One value per channel and sample index. */
    using Source = std::function<float (int channel, int index)>;

    /** Runs n samples through the processor's own step in blocks; channels 1 or 2. */
    inline Stereo run (InternalPlugin& p, int n, const Source& source, int block = blockSize, int channels = 2, int start = 0)
    {
        /* With one channel the second vector stays empty. */
        Stereo out;
        juce::AudioBuffer<float> b (channels, block);
        juce::MidiBuffer midi;
        for (int done = 0; done < n; done += block)
        {
            const int len = std::min (block, n - done);
            /* The last block may be shorter: n = 1000 with blocks of 512 gives 512 and 488. The
               final true keeps the memory already allocated. */
            b.setSize (channels, len, false, false, true);
            /* The index runs on across blocks, so a later call with start set to the samples
               already run continues the signal without a jump. */
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < len; ++i)
                    b.setSample (ch, i, source (ch, start + done + i));
            p.process (b, midi);
            for (int ch = 0; ch < channels; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), b.getReadPointer (ch), b.getReadPointer (ch) + len);
        }
        return out;
    }

    inline Source constants (float left, float right)
    {
        return [left, right] (int ch, int) { return ch == 0 ? left : right; };
    }

    inline Source sine (double hz, float amplitude)
    {
        return [hz, amplitude] (int, int i) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    }
}
