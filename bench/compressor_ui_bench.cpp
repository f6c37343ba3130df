#include "support/EditorBenchKit.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "ui/effect_editors/CompressorUI.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace compressor_ui_bench
{

/** The compressor editor at 715 x 520 on screen in its response view, the transport running:
    before each repaint the processor runs a frame's worth of noise bursts (1200 samples at
    48 kHz, one 40th of a second), so the history scrolls by a frame's columns and the curve
    view's trail takes new points, as in use. Only the repaint is timed. */
static void BM_CompressorUIRepaint_ResponseView (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    bench::RunningSharedTransport transport;

    CompressorProcessor compressor;
    compressor.setPlayHead (transport.playHead());
    compressor.getParamAt (CompressorProcessor::thresholdIndex)->setRealValue (-24.0f);
    compressor.prepareToPlay (bench::sampleRate, bench::blockSize);
    compressor.setSettingsProperty ("viewRespOpts", true);
    compressor.setSettingsProperty ("viewInOpts", false);
    compressor.setHistoryZoom ((float) state.range (0));

    CompressorUI ui (&compressor);
    if (! bench::showOnDesktop (state, ui, { 40, 40, 715, 520 }))
        return;

    juce::MidiBuffer midi;
    bench::BurstFeed bursts;
    juce::Image image (juce::Image::ARGB, 715, 520, true, juce::SoftwareImageType());
    bench::paintFed (state, ui, image, [&] { compressor.processBlock (bursts.next(), midi); }, 40);
    state.counters["columnsPerFrame"] = compressor.getHistoryZoom() / 40.0;
    ui.removeFromDesktop();
}
BENCHMARK (BM_CompressorUIRepaint_ResponseView)->Arg (100)->Arg (2000)->Unit (benchmark::kMillisecond);

} // namespace compressor_ui_bench
