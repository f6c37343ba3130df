// The wave generator's block render (the table reader is timed beside its peers elsewhere).
#include "effects/time_colour/WaveGenerator.h"
#include <juce_events/juce_events.h>
#include <benchmark/benchmark.h>

namespace wave_bench
{

namespace
{
    void BM_WaveGeneratorRenderBlock (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::ReferenceCountedObjectPtr<WaveGenerator> generator (new WaveGenerator());
        generator->setSampleRate (48000.0f);
        generator->setIncrement (juce::MathConstants<float>::twoPi * 440.0f / 48000.0f);
        generator->requestRender();
        for (int i = 0; i < 200 && generator->isRenderPending(); ++i)
            juce::Thread::sleep (5);

        juce::AudioBuffer<float> buffer (2, 512);
        for (auto _ : state)
        {
            generator->renderBlock (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[100]);
        }
        state.SetItemsProcessed (state.iterations() * 512);
    }
}

BENCHMARK (BM_WaveGeneratorRenderBlock);

} // namespace wave_bench
