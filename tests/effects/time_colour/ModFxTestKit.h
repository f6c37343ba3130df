#pragma once

#include "core/InternalPlugin.h"
#include "effects/time_colour/WaveGenProcessor.h"
#include "support/TestEnvironment.h"
#include <array>
#include <cmath>
#include <functional>
#include <vector>

/** Shared set-up and signal helpers for the LFO-driven effects' tests. */
namespace modfx
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** The shared transport at bpm in 4/4, stopped. */
    inline void setTempo (InternalPlugin& p, double bpm)
    {
        auto& shared = p.getSharedData();
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (false);
        shared.playHead.setPosition (info);
    }

    /** 48 kHz on the shared play head, prepared for the block size. */
    inline void prepare (InternalPlugin& p, double bpm = 120.0, int maxBlock = blockSize)
    {
        p.getSharedData().sampleRate = rate;
        setTempo (p, bpm);
        p.setPlayHead (&p.getSharedData().playHead);
        p.prepareToPlay (rate, maxBlock);
    }

    /** Waits until the generator has published a table and has no render pending. */
    inline bool waitForTable (WaveGenerator& g)
    {
        return test::pumpUntil ([&] { return g.getPublishCount() > 0 && ! g.isRenderPending(); });
    }

    using Signal = std::array<std::vector<float>, 2>;
    using Source = std::function<float (int channel, int index)>;

    /** Runs numSamples of the source through the processor's own step in blocks and returns
        what came out, per channel. start is the index of the first sample. */
    inline Signal run (InternalPlugin& p, int numSamples, const Source& source, int start = 0,
                       int block = blockSize, int channels = 2)
    {
        Signal out;
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        for (int done = 0; done < numSamples; done += block)
        {
            const int n = std::min (block, numSamples - done);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, source (ch, start + done + i));
            p.process (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        }
        return out;
    }

    inline Source constant (float v) { return [v] (int, int) { return v; }; }
    inline Source silence() { return constant (0.0f); }
    inline Source sine (double hz, float amp = 0.5f)
    {
        return [hz, amp] (int, int i) { return amp * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    }
    /** The sample index itself: a delay line read of it gives back the read position. */
    inline Source timeCode() { return [] (int, int i) { return (float) i; }; }

    inline float minOf (const std::vector<float>& x, size_t from = 0)
    {
        float m = x.at (from);
        for (size_t i = from; i < x.size(); ++i) m = std::min (m, x[i]);
        return m;
    }
    inline float maxOf (const std::vector<float>& x, size_t from = 0)
    {
        float m = x.at (from);
        for (size_t i = from; i < x.size(); ++i) m = std::max (m, x[i]);
        return m;
    }

    /** Rising zero crossings of x - centre from index from on. */
    inline int risingCrossings (const std::vector<float>& x, float centre = 0.0f, size_t from = 1)
    {
        int count = 0;
        for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
            if (x[i - 1] - centre < 0.0f && x[i] - centre >= 0.0f)
                ++count;
        return count;
    }

    /** Interpolated positions of the rising zero crossings, in samples. */
    inline std::vector<double> crossingTimes (const std::vector<float>& x, size_t from = 1)
    {
        std::vector<double> t;
        for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                t.push_back ((double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]));
        return t;
    }
}
