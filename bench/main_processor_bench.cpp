// The main processor's block with 1, 8 and 32 idle pads, as a share of a 512-sample block's
// real-time budget at 48 kHz.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"

namespace
{
    struct StoppedHead : juce::AudioPlayHead
    {
        StoppedHead()
        {
            info.setBpm (120.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            info.setPpqPosition (0.0);
        }
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    void BM_MainProcessorWithIdlePads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        StoppedHead head;
        TavrinProcessor main;
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < state.range (0))
            main.addPad();
        main.setPlayHead (&head);
        bench::timeProcessor (state, main, bench::makeNoise (2));
    }
}

BENCHMARK (BM_MainProcessorWithIdlePads)->Arg (1)->Arg (8)->Arg (32)->UseManualTime()->Iterations (20);
