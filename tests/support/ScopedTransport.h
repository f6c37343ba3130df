#pragma once

#include "core/MySharedData.h"

namespace test
{
    /** Sets the shared sample rate to 48 kHz for its lifetime and restores it and the shared
        transport afterwards; set() places the shared transport. Message thread. */
    class ScopedTransport
    {
    public:
        ScopedTransport()
        {
            rate = shared->sampleRate.load();
            if (auto pos = shared->playHead.getPosition(); pos.hasValue())
                position = *pos;
            shared->sampleRate = 48000.0;
        }

        ~ScopedTransport()
        {
            shared->sampleRate = rate;
            shared->playHead.setPosition (position);
        }

        /** 120 bpm at ppq in numerator/4, playing or stopped. */
        void set (double ppq, bool playing = true, int numerator = 4)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
            info.setPpqPosition (ppq);
            info.setIsPlaying (playing);
            shared->playHead.setPosition (info);
        }

        juce::SharedResourcePointer<MySharedData> shared;

    private:
        double rate = 44100.0;
        juce::AudioPlayHead::PositionInfo position;
    };
}
