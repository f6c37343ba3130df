#include "support/BenchKit.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/AudioVisualAP.h"
#include "ui/effect_editors/DynamicsCurveGraph.h"
#include "ui/effect_editors/OscScope.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

namespace dynamics_ui_bench
{

namespace
{
    /** A view in a parent of its size, as an editor holds it (the colours come from the parent). */
    struct Hosted
    {
        Hosted (juce::Component& view, int w, int h)
        {
            parent.setSize (w, h);
            parent.addAndMakeVisible (view);
            view.setBounds (0, 0, w, h);
        }
        juce::Component parent;
    };

    /** Paints the view once per iteration after feed() has queued one frame's worth of data
        (not timed); reports milliseconds per repaint. */
    template <typename Feed>
    void timeRepaints (benchmark::State& state, juce::Component& view, Feed&& feed)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            state.PauseTiming();
            feed();
            state.ResumeTiming();
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
    }
}

// The transfer curve alone at the compressor editor's response-view size, with the trail
// points that 1/40 s of audio at 48 kHz brings (one per 20 samples: 60 per frame).
static void BM_DynamicsCurveGraphRepaint (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    const int size = (int) state.range (0);
    CompressorProcessor compressor;
    compressor.setMode (0);
    DynamicsCurveGraph graph (&compressor);
    Hosted hosted (graph, size, size);
    juce::Random random (1);
    timeRepaints (state, graph, [&]
    {
        for (int i = 0; i < 60; ++i)
        {
            const float level = random.nextFloat();
            compressor.getEnvelopeQueue().pushValue (level);
            compressor.getOperatingPointQueue().pushValue (level * 0.5f);
        }
    });
}
BENCHMARK (BM_DynamicsCurveGraphRepaint)->Arg (188)->Arg (400)->Unit (benchmark::kMillisecond);

// The oscilloscope at 600 x 300, drawing a frame per repaint from 1/40 s of a 220 Hz sine.
static void BM_OscScopeRepaint600x300 (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    AudioVisualAP analyser;
    OscScope scope (analyser);
    scope.setSeed (1);
    Hosted hosted (scope, 600, 300);
    auto queue = analyser.getOutputNode().getDisplayQueue (0);
    float block[1200];
    double phase = 0.0;
    timeRepaints (state, scope, [&]
    {
        for (auto& s : block)
        {
            s = 0.8f * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0;
        }
        queue->push (block, 1200);
        scope.needsRepaint = true;
    });
}
BENCHMARK (BM_OscScopeRepaint600x300)->Unit (benchmark::kMillisecond);

} // namespace dynamics_ui_bench
