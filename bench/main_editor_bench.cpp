// One software-rendered repaint of the whole main editor content at its opening size
// (750 x 550): 8 playing pads with two-bar clips, the focused pad's details row showing its
// modules and 4 effect rows, in milliseconds.

#include "support/PadBenchKit.h"
#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/EffectRowFactory.h"
#include "ui/pads/PadDetailsRow.h"
#include "ui/pads/Tavrin_Editor.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace main_editor_bench
{

namespace
{
    void BM_MainEditorRepaintEightPadsFourEffectRows (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        const int playing = bench::playEightPads (main, head);
        auto* focused = main.getPad (3);
        focused->getEffectsHost()->getOrAddSlot (3);
        focused->grabFocus();

        Tavrin_Editor editor (main);
        editor.changeListenerCallback (&main);
        int rows = 0;
        auto& row = editor.getDetailsRow().getRow();
        for (int i = 0; i < row.getNumControls(); ++i)
            rows += effect_rows::slotOf (row.getControl (i)) != nullptr ? 1 : 0;

        bench::paintRepeatedly (state, editor);
        state.counters["playing"] = playing;
        state.counters["effect_rows"] = rows;
    }
}

BENCHMARK (BM_MainEditorRepaintEightPadsFourEffectRows)->Unit (benchmark::kMillisecond);

} // namespace main_editor_bench
