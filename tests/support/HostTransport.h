#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cmath>

namespace test
{
    /** A host transport in 4/4 whose whole position follows from the samples it has played,
        in double precision, as a host's does: time in samples and seconds, quarter notes, the
        last bar line and the bar count. The audio thread advances it after each block; any
        thread may read it. */
    class HostTransport : public juce::AudioPlayHead
    {
    public:
        explicit HostTransport (double sampleRate = 48000.0, double tempo = 120.0) : rate (sampleRate), bpm (tempo) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            const auto played = samples.load();
            const double ppq = (double) played / rate * bpm / 60.0;
            PositionInfo info;
            info.setIsPlaying (playing.load());
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (played);
            info.setTimeInSeconds ((double) played / rate);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
            return info;
        }

        /** Moves on by a block while playing. */
        void advance (int numSamples) noexcept
        {
            if (playing.load())
                samples += numSamples;
        }

        const double rate;
        const double bpm;
        std::atomic<juce::int64> samples { 0 };
        std::atomic<bool> playing { true };
    };
}
