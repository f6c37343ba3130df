#include "support/EditorBenchKit.h"
#include "effects/time_colour/GlitchProcessor.h"
#include "ui/effect_editors/GrizzetUI.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace glitch_ui_bench
{

/** The glitch editor at 720 x 300 on screen with its two-bar buffer full of noise (120 bpm,
    48 kHz) and a few steps firing; between repaints a frame's worth of audio (1200 samples)
    runs, so the buffer view redraws a live envelope. Only the repaint is timed. Arg 1 times
    the whole editor, arg 0 the buffer view alone at its place in it. */
static void BM_GrizzetUIRepaint (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    bench::RunningSharedTransport transport;

    GlitchProcessor glitch;
    glitch.setPlayHead (transport.playHead());
    glitch.prepareToPlay (bench::sampleRate, bench::blockSize);
    for (int step : { 2, 7, 11 })
        glitch.getChances().setProbability (step, 0.7f);

    GrizzetUI ui (&glitch);
    if (! bench::showOnDesktop (state, ui, { 40, 40, 720, 300 }))
        return;

    juce::AudioBuffer<float> block (2, 1200);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const auto feed = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
        glitch.processBlock (block, midi);
        ui.getViewer().drainLevels();
    };
    // Two bars: 192000 samples.
    for (int i = 0; i < 160; ++i)
        feed();

    juce::Component& target = state.range (0) == 1 ? (juce::Component&) ui : (juce::Component&) ui.getViewer();
    juce::Image image (juce::Image::ARGB, target.getWidth(), target.getHeight(), true, juce::SoftwareImageType());
    bench::paintFed (state, target, image, feed);
    ui.removeFromDesktop();
}
BENCHMARK (BM_GrizzetUIRepaint)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

} // namespace glitch_ui_bench
