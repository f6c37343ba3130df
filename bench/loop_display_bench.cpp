// One software-rendered repaint of the loop display with 8 playing loop pads of two-bar
// clips, at the size the main editor gives it (500 x 366), in milliseconds.

#include "support/PadBenchKit.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/LoopSpaceDisplay.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace loop_display_bench
{

namespace
{
    void BM_LoopDisplayRepaintEightPads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        const int playing = bench::playEightPads (main, head);
        main.getPad (3)->grabFocus();

        LoopSpaceDisplay display (&main);
        display.setSize (500, 366);
        for (int t = 0; t < 200; ++t)
            display.timerCallback();

        bench::paintRepeatedly (state, display);
        state.counters["playing"] = playing;
    }
}

BENCHMARK (BM_LoopDisplayRepaintEightPads)->Unit (benchmark::kMillisecond);

} // namespace loop_display_bench
