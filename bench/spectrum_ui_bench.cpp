#include "support/BenchKit.h"
#include "core/MySharedData.h"
#include "effects/dynamics_eq/FFT_History.h"
#include "ui/effect_editors/Spectrogram.h"
#include "ui/widgets/StyleSheet.h"
#include <benchmark/benchmark.h>
#include <chrono>

namespace spectrum_ui_bench
{

namespace
{
    constexpr int barLength = 96000; // 120 bpm, 4/4, 48 kHz

    /** An analyser with a frame history that holds a bar of noise; playTo moves the play head
        and lets the history compute the frames up to it. */
    struct FilledBar
    {
        FilledBar()
        {
            shared->sampleRate = bench::sampleRate;
            setTransport (0);
            analyser.setFFTSize (1024);
            analyser.barHistory = true;
            analyser.setPlayHead (&shared->playHead);
            analyser.prepareToPlay (bench::sampleRate, bench::blockSize);
            history = std::make_unique<FFT_History> (analyser);
            history->poll();

            const auto noise = bench::makeNoise (2, bench::blockSize, 0.5f, 3);
            juce::MidiBuffer midi;
            for (int s = 0; s < barLength; s += bench::blockSize)
            {
                setTransport (s);
                auto block = noise;
                analyser.process (block, midi);
            }
        }

        /** Writes one quiet block at a bar position (the writer moves past the frames before
            it), then plays to a quarter-note position. */
        void playTo (double ppq, int writerAt)
        {
            setTransport (writerAt);
            juce::AudioBuffer<float> quiet (2, bench::blockSize);
            quiet.clear();
            juce::MidiBuffer midi;
            analyser.process (quiet, midi);
            setTransport ((juce::int64) (ppq * 24000.0));
            history->poll();
        }

        void setTransport (juce::int64 samples)
        {
            auto p = bench::transportInfo (120.0, true);
            p.setPpqPosition ((double) samples / 24000.0);
            p.setTimeInSamples (samples);
            shared->playHead.setPosition (p);
        }

        juce::SharedResourcePointer<MySharedData> shared;
        FFTProcessor analyser;
        std::unique_ptr<FFT_History> history;
    };

    double paintOnce (juce::Component& c, juce::Image& image)
    {
        const auto t0 = std::chrono::steady_clock::now();
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
}

/** A spectrogram of 800 x 400 catching up a whole bar of 128 frames (two paints: the history
    writes half a bar between them), with a fresh picture every iteration. Milliseconds per
    bar, drawing of the rest of the view included. */
static void BM_SpectrogramCatchUp128Frames (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    FilledBar bar;
    bar.playTo (2.0, 3 * barLength / 4);
    juce::Image image (juce::Image::ARGB, 800, 400, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        Spectrogram view (bar.history.get());
        view.setSize (800, 400);
        view.getModeBox().setSelectedId (Spectrogram::fftMagnitude, juce::dontSendNotification);
        double seconds = paintOnce (view, image); // frames 0..63
        bar.playTo (0.0, 0);
        seconds += paintOnce (view, image);       // frames 64..127
        if (view.getDrawnIndex() != 0)
            return state.SkipWithError ("the view did not catch up");
        state.SetIterationTime (seconds);
        bar.playTo (2.0, 3 * barLength / 4);
    }
    state.counters["frames"] = 128;
}
BENCHMARK (BM_SpectrogramCatchUp128Frames)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);

/** The same view repainted with no new frame: the baseline of every paint. */
static void BM_SpectrogramRepaintWithoutNewFrames (benchmark::State& state)
{
    bench::ensureEnvironment();
    ensureStyleSheet();
    FilledBar bar;
    bar.playTo (2.0, 3 * barLength / 4);
    Spectrogram view (bar.history.get());
    view.setSize (800, 400);
    juce::Image image (juce::Image::ARGB, 800, 400, true, juce::SoftwareImageType());
    paintOnce (view, image);
    for (auto _ : state)
        state.SetIterationTime (paintOnce (view, image));
}
BENCHMARK (BM_SpectrogramRepaintWithoutNewFrames)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);

} // namespace spectrum_ui_bench
