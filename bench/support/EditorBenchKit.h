#pragma once

// What the editor repaint benchmarks share: the process's transport running as a host's
// would while an editor is timed.

#include "support/BenchKit.h"
#include "core/MySharedData.h"

namespace bench
{
    /** Sets the shared play head playing at 120 bpm in 4/4 at 48 kHz for its lifetime, and
        gives back the position it found. Message thread. */
    class RunningSharedTransport
    {
    public:
        RunningSharedTransport() : saved (shared->playHead.getPosition())
        {
            shared->sampleRate = sampleRate;
            shared->playHead.setPosition (transportInfo (120.0, true));
        }

        ~RunningSharedTransport()
        {
            if (saved.hasValue())
                shared->playHead.setPosition (*saved);
        }

        /** The play head processors under test should follow. */
        juce::AudioPlayHead* playHead() { return &shared->playHead; }

    private:
        juce::SharedResourcePointer<MySharedData> shared;
        juce::Optional<juce::AudioPlayHead::PositionInfo> saved;
    };
}
