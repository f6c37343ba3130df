#include "support/EditorBenchKit.h"
#include "effects/dynamics_eq/UmbrechtAP.h"
#include "ui/effect_editors/UmbrechtUI.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace umbrecht_ui_bench
{

/** The Umbrecht editor on screen at the given size (700 x 450: full layout; 450 x 280:
    compact), the transport running: before each repaint the processor runs a frame's worth
    of noise (1200 samples at 48 kHz, a 40th of a second), so the history scrolls and the
    curve view's trail takes new points, as in use. Only the repaint is timed. */
static void BM_UmbrechtUIRepaint (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    bench::RunningSharedTransport transport;

    UmbrechtAP umbrecht;
    umbrecht.setPlayHead (transport.playHead());
    umbrecht.prepare (bench::sampleRate, 1200);

    const int w = (int) state.range (0), h = (int) state.range (1);
    UmbrechtUI ui (&umbrecht);
    if (! bench::showOnDesktop (state, ui, { 40, 40, w, h }))
        return;

    juce::MidiBuffer midi;
    bench::BurstFeed bursts;
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    bench::paintFed (state, ui, image, [&] { umbrecht.process (bursts.next(), midi); }, 40);
    ui.removeFromDesktop();
}
BENCHMARK (BM_UmbrechtUIRepaint)->Args ({ 700, 450 })->Args ({ 450, 280 })->Unit (benchmark::kMillisecond);

/** One step of a point drag in the curve view: the point moved, the bank re-sorted, the
    1000-entry gain table refilled and published, the path rebuilt. */
static void BM_UmbrechtCurveEditStep (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    UmbrechtAP umbrecht;
    CurveGraph view (&umbrecht);
    view.setSize (424, 300);
    const juce::Point<float> from (view.pointX (1), view.pointY (1));
    view.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), from, juce::ModifierKeys::leftButtonModifier,
                                      0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, juce::Time::getCurrentTime(), from,
                                      juce::Time::getCurrentTime(), 1, false));
    int step = 0;
    for (auto _ : state)
    {
        const juce::Point<float> to (from.x + (float) (step % 40) - 20.0f, from.y + (float) (step % 30) - 15.0f);
        ++step;
        view.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to, juce::ModifierKeys::leftButtonModifier,
                                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, juce::Time::getCurrentTime(), from,
                                          juce::Time::getCurrentTime(), 1, true));
        benchmark::DoNotOptimize (umbrecht.getCurves().getTableEntry (0, 500));
    }
}
BENCHMARK (BM_UmbrechtCurveEditStep)->Unit (benchmark::kMicrosecond);

} // namespace umbrecht_ui_bench
