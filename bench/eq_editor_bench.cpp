#include "support/BenchKit.h"
#include "core/MySharedData.h"
#include "effects/dynamics_eq/TolvaneEQAP.h"
#include "ui/effect_editors/TolvaneEditor.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace eq_editor_bench
{

/** The equaliser's editor at 800 x 400 with all ten bands in use (peaks and shelves spread
    over the axis, the selected one highlighted), its three spectra shown ("In/Out" plus the
    difference view made visible) and fed a block of noise before every paint, so each
    repaint renders the graph, the curves and three fresh spectra. Milliseconds per repaint of
    the whole editor into an image. */
static void BM_EqualiserEditorRepaint800x400TenBandsThreeSpectra (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    juce::SharedResourcePointer<MySharedData> shared;
    shared->sampleRate = bench::sampleRate;

    TolvaneEQAP eq;
    eq.prepareToPlay (bench::sampleRate, bench::blockSize);
    for (int b = 0; b < TolvaneEQAP::numBands; ++b)
    {
        auto& band = eq.getBand (b);
        band.inUse = true;
        band.enabled = true;
        band.filterType = b % 3 == 0 ? 5 : 8;
        eq.applyBandFilterType (b);
        eq.getFrequencyParam (b)->applyValue (0.05f + 0.09f * (float) b, false);
        eq.getGainParam (b)->setRealValue (b % 2 == 0 ? 6.0f : -6.0f);
    }
    eq.selectBand (3);

    TolvaneEditor editor (&eq);
    auto& graph = editor.getGraph();
    graph.applyDisplayOptions (1, 2);
    graph.differenceView.setVisible (true);
    graph.differenceView.setTrailPersistence (0.85f);

    // Paints only reach the graph while it is on screen.
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto noise = bench::makeNoise (2, bench::blockSize, 0.3f, 5);
    juce::MidiBuffer midi;
    juce::Image image (juce::Image::ARGB, 800, 400, true, juce::SoftwareImageType());
    const auto feed = [&]
    {
        for (int i = 0; i < 4; ++i)
        {
            auto block = noise;
            eq.process (block, midi);
        }
    };
    feed();
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    editor.removeFromDesktop();
    state.counters["bands"] = TolvaneEQAP::numBands;
}
BENCHMARK (BM_EqualiserEditorRepaint800x400TenBandsThreeSpectra)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);

} // namespace eq_editor_bench
