// One software-rendered repaint of the loop display with 8 playing loop pads of two-bar
// clips, at the size the main editor gives it (500 x 366), in milliseconds.

#include "support/BenchKit.h"
#include "core/TavrinProcessor.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/LoopSpaceDisplay.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>

namespace loop_display_bench
{

namespace
{
    juce::AudioBuffer<float> loopClip (int samples, double hz)
    {
        juce::AudioBuffer<float> b (2, samples);
        for (int i = 0; i < samples; ++i)
        {
            // A decaying note on every beat, so the ring has shape.
            const auto beat = (double) (i % (samples / 8)) / bench::sampleRate;
            const auto v = (float) (0.6 * std::exp (-6.0 * beat) * std::sin (juce::MathConstants<double>::twoPi * hz * i / bench::sampleRate));
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        return b;
    }

    void BM_LoopDisplayRepaintEightPads (benchmark::State& state)
    {
        bench::ensureEnvironment();
        ensureStyleSheet();
        bench::RunningHead head;
        TavrinProcessor main;
        main.makeTopLevel();
        main.autoLoadDefault = false;
        while (main.getNumPads() < 8)
            main.addPad();
        main.setPlayHead (&head);
        main.setPlayConfigDetails (2, 2, bench::sampleRate, bench::blockSize);
        main.prepareToPlay (bench::sampleRate, bench::blockSize);

        const int bar = main.getSharedData().getSamplesPerBar();
        for (int i = 0; i < 8; ++i)
        {
            auto* pad = main.getPad (i);
            pad->getClip().setAudio (loopClip (2 * bar, 110.0 * (i + 1)), bench::sampleRate);
            pad->setPlayMode (SamplePlayer::loopMode);
            pad->getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
            pad->startPlayback (-1, 1.0f);
        }
        main.getPad (3)->grabFocus();

        juce::AudioBuffer<float> io (2, bench::blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 50; ++b)
        {
            io.clear();
            main.processBlock (io, midi);
            head.advance (bench::blockSize);
        }
        int playing = 0;
        for (int i = 0; i < 8; ++i)
            playing += main.getPad (i)->isPlaying() ? 1 : 0;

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
