#include "support/BenchKit.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/WaveformViewer.h"
#include "ui/widgets/StyleSheet.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include <benchmark/benchmark.h>

namespace waveform_ui_bench
{

namespace
{
    constexpr int viewWidth = 300, viewHeight = 100;
    constexpr int trackSeconds = 90;

    /** 90 s of stereo beats: decaying tones on every half second, the two channels apart. */
    juce::AudioBuffer<float> makeTrack()
    {
        const int n = (int) (trackSeconds * bench::sampleRate);
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = b.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                d[i] = 0.6f * (float) std::sin (i * (0.03 + 0.01 * ch)) * std::exp (-(float) (i % 24000) / (ch == 0 ? 3000.0f : 8000.0f));
        }
        return b;
    }

    /** A pad playing the track on a running head, and its viewer on screen at 300 x 100. */
    struct PlayingTrack
    {
        PlayingTrack()
        {
            pad.setPlayHead (&head);
            pad.prepareToPlay (bench::sampleRate, bench::blockSize);
            pad.getClip().setAudio (makeTrack(), bench::sampleRate);
            pad.startPlayback (-1, 1.0f);
            for (int i = 0; i < 100; ++i)
                step();
            viewer.setBounds (20, 20, viewWidth, viewHeight);
            viewer.addToDesktop (0);
            viewer.setVisible (true);
            viewer.refreshFromPlayer();
        }

        /** One block of the pad, so the play position and its trail move. */
        void step()
        {
            io.clear();
            pad.processBlock (io, midi);
            head.advance (bench::blockSize);
        }

        // JUCE and the look and feel come before the pad and the viewer are made.
        bool environment = (bench::ensureEnvironment(), ensureStyleSheet(), true);
        bench::RunningHead head;
        SamplePlayer pad;
        juce::AudioBuffer<float> io { 2, bench::blockSize };
        juce::MidiBuffer midi;
        WaveformViewer viewer { &pad };
    };
}

/** A repaint of the viewer as the display's refresh asks for it: the stored outline filled,
    stroked and lit along the trail (the pad moves on one block between repaints, untimed). */
static void BM_WaveformViewerRepaint_PlayingTrack90s (benchmark::State& state)
{
    PlayingTrack rig;
    if (! rig.viewer.isShowing() || rig.viewer.getWaveformPath().isEmpty())
    {
        state.SkipWithError ("the viewer needs a display to build its outline");
        return;
    }
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.step();
        state.ResumeTiming();
        juce::Graphics g (image);
        rig.viewer.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (150, 50));
    }
    state.counters["playing"] = rig.pad.isPlaying() ? 1.0 : 0.0;
}
BENCHMARK (BM_WaveformViewerRepaint_PlayingTrack90s)->Unit (benchmark::kMillisecond);

/** What a change message of the pad costs the viewer: the outline and its gradient rebuilt. */
static void BM_WaveformViewerRebuild_Track90s (benchmark::State& state)
{
    PlayingTrack rig;
    for (auto _ : state)
    {
        rig.viewer.rebuildWaveformPath();
        benchmark::DoNotOptimize (rig.viewer.getWaveformPath().getBounds());
    }
}
BENCHMARK (BM_WaveformViewerRebuild_Track90s)->Unit (benchmark::kMillisecond);

/** The open peer: JUCE's own AudioThumbnail of the same 90 s drawn into the same 300 x 100. */
static void BM_AudioThumbnailRepaint_Track90s (benchmark::State& state)
{
    bench::ensureEnvironment();
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (512, formats, cache);
    const auto track = makeTrack();
    thumbnail.reset (2, bench::sampleRate, track.getNumSamples());
    thumbnail.addBlock (0, track, 0, track.getNumSamples());
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::lightgrey);
        thumbnail.drawChannels (g, { 0, 0, viewWidth, viewHeight }, 0.0, trackSeconds, 1.0f);
        benchmark::DoNotOptimize (image.getPixelAt (150, 50));
    }
}
BENCHMARK (BM_AudioThumbnailRepaint_Track90s)->Unit (benchmark::kMillisecond);
}
