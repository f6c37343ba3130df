// The wave generator's block render and the table reader at three rates.
#include "effects/time_colour/WaveGenerator.h"
#include "engine/TableResampler.h"
#include <juce_events/juce_events.h>
#include <benchmark/benchmark.h>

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

    void BM_TableResamplerRead (benchmark::State& state)
    {
        const float rate = (float) state.range (0) / 100.0f;
        std::vector<float> table (48000);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = std::sin ((float) i * 0.03f);
        std::vector<float> rates (512, rate), out (512);

        TableResampler reader;
        reader.setRate (rate);
        float position = 0.0f;
        for (auto _ : state)
        {
            position += (float) reader.read (out.data(), table.data(), (int) table.size(), position, rates.data(), 512);
            if (position > (float) table.size() - 2000.0f)
                position = 0.0f;
            benchmark::DoNotOptimize (out[10]);
        }
        state.SetItemsProcessed (state.iterations() * 512);
    }
}

BENCHMARK (BM_WaveGeneratorRenderBlock);
BENCHMARK (BM_TableResamplerRead)->Arg (50)->Arg (100)->Arg (150);
