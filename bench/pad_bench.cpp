// Pads: 1, 8 and 32 pads each playing a stereo loop at rate 1.07 per 512-sample block at
// 48 kHz (as a fraction of real time), idle pads with a loop loaded, and the clip loader's
// throughput for a 60 s stereo WAV and MP3 (seconds of audio loaded per second).

#include "support/BenchKit.h"
#include "engine/SamplePlayer.h"
#include "core/Constants.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>
#include <thread>

namespace pad_bench
{

namespace
{
    constexpr double padRate = 48000.0;
    constexpr int padBlock = 512;

    juce::File ensurePadEnvironment() { return bench::ensureEnvironment(); }

    using RunningHead = bench::RunningHead;

    // Noise between -0.25 and 0.25. The seed is fixed, so every pad gets identical audio; the
    // channels are filled one after the other and so differ from each other.
    juce::AudioBuffer<float> noiseLoop (int n)
    {
        juce::Random random (7);
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
        return b;
    }

    // Runs the message loop on the calling thread, which must be the message thread, so that
    // posted callbacks and timers are served.
    void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    /** A 60 s stereo sine at 44.1 kHz, so loading also converts the rate. */
    juce::File sixtySecondWav (const juce::File& folder)
    {
        // An existing file is reused as it is, so the WAV and MP3 benchmarks share one fixture.
        // Changing the signal below has no effect until the old file is gone.
        auto file = folder.getChildFile ("sixty.wav");
        if (file.existsAsFile())
            return file;
        const int n = 44100 * 60;
        juce::AudioBuffer<float> b (2, n);
        // The left channel is 220 Hz and the right 330 Hz, both peaking at 0.3.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / 44100.0));
        juce::WavAudioFormat wav;
        // The writer owns the stream. Both are destroyed on return, which completes the header and
        // closes the file before a caller reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    /** Prepared pads on the head, each with a 4 s noise loop in loop mode, launched or not. */
    std::vector<std::unique_ptr<SamplePlayer>> makeLoopPads (int numPads, RunningHead& head, bool launch)
    {
        std::vector<std::unique_ptr<SamplePlayer>> pads;
        for (int p = 0; p < numPads; ++p)
        {
            auto pad = std::make_unique<SamplePlayer>();
            pad->setPlayHead (&head);
            pad->prepareToPlay (padRate, padBlock);
            // 192000 frames at 48 kHz make the 4 s loop.
            pad->getClip().setAudio (noiseLoop (96000 * 2), padRate);
            pad->getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
            pad->entranceType = 0;
            pad->setPlayMode (SamplePlayer::loopMode);
            if (launch)
                pad->toggleLaunch();
            pads.push_back (std::move (pad));
        }
        // One pump after the loop serves all the pads together.
        pump (50);
        return pads;
    }

    // Each iteration loads into a new clip, so construction and destruction of the clip are part
    // of the measured time.
    void timeLoads (benchmark::State& state, const juce::File& file)
    {
        for (auto _ : state)
        {
            AudioClip clip;
            clip.setSampleRate (padRate);
            clip.loadFile (file.getFullPathName());
            // Waits for both the loading flag and the thread to clear before the clip is
            // destroyed. The polling step can add some 200 microseconds to a load.
            while (clip.isLoading() || clip.isThreadRunning())
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            benchmark::DoNotOptimize (clip.getNumSamples());
        }
        // The counter is multiplied by the iterations and divided by the elapsed time: 3 loads in
        // 1.5 s would give 180 / 1.5 = 120 seconds of audio per second.
        state.counters["audio_s_per_s"] = benchmark::Counter (60.0, benchmark::Counter::kIsIterationInvariantRate);
    }
}

static void BM_PadsPlayingLoopsAtRate107 (benchmark::State& state)
{
    ensurePadEnvironment();
    // Declared before the pads, which are given its address, so that it is destroyed after them.
    RunningHead head;
    auto pads = makeLoopPads ((int) state.range (0), head, true);

    juce::AudioBuffer<float> io (2, padBlock);
    juce::MidiBuffer midi;
    // One block for the whole set. The head moves only after the last pad, so all pads see the
    // same position within a block; the buffer is cleared for each pad because they share it.
    auto runAll = [&] {
        for (auto& pad : pads)
        {
            io.clear();
            pad->processBlock (io, midi);
        }
        head.advance (padBlock);
    };
    runAll(); // enters; the entrance resynchronises, then the rate is set
    for (auto& pad : pads)
    {
        pad->getParam (SamplePlayer::tempoParam)->setRealValue (1.0f);
        pad->getParam (SamplePlayer::freqParam)->setRealValue (1.07f);
    }
    // 20 blocks of 512 samples are 10240 samples, about 213 ms at 48 kHz.
    for (int b = 0; b < 20; ++b) // past the 50 ms rate ramp
        runAll();
    // Without this check a pad that failed to start would be timed as if it were playing.
    if (! pads.front()->isPlaying())
        state.SkipWithError ("pads are not playing");

    for (auto _ : state)
    {
        runAll();
        benchmark::DoNotOptimize (pads.back()->getRenderBuffer().getReadPointer (0)[padBlock - 1]);
    }
    // One iteration renders 512 / 48000 s, about 10.67 ms of audio. The inverted rate is time
    // spent per second of audio: an iteration of 0.107 ms gives about 0.01, or 1% of real time.
    state.counters["realtime_fraction"] = benchmark::Counter (padBlock / padRate,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Items are sample frames summed over the pads: 8 pads count 4096 per iteration.
    state.SetItemsProcessed (state.iterations() * padBlock * (juce::int64) pads.size());
}
BENCHMARK (BM_PadsPlayingLoopsAtRate107)->Arg (1)->Arg (8)->Arg (32)->Unit (benchmark::kMicrosecond);

// Pads with a loop loaded but not launched: what an idle pad costs per block.
static void BM_PadsIdle (benchmark::State& state)
{
    ensurePadEnvironment();
    RunningHead head;
    auto pads = makeLoopPads ((int) state.range (0), head, false);

    juce::AudioBuffer<float> io (2, padBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // The same per-block work as in the playing benchmark, buffer clearing included, so the
        // two results can be compared.
        for (auto& pad : pads)
        {
            io.clear();
            pad->processBlock (io, midi);
        }
        head.advance (padBlock);
    }
    state.counters["realtime_fraction"] = benchmark::Counter (padBlock / padRate,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_PadsIdle)->Arg (1)->Arg (32)->Unit (benchmark::kMicrosecond);

static void BM_ClipLoaderSixtySecondWav (benchmark::State& state)
{
    auto folder = ensurePadEnvironment();
    // The fixture is made while the argument is evaluated, before the timing loop starts.
    timeLoads (state, sixtySecondWav (folder));
}
// Wall-clock time is needed because the calling thread mostly sleeps while the clip loads; its CPU
// time would miss the work.
BENCHMARK (BM_ClipLoaderSixtySecondWav)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

static void BM_ClipLoaderSixtySecondMp3 (benchmark::State& state)
{
    auto folder = ensurePadEnvironment();
    const juce::File lame ("/usr/bin/lame");
    if (! lame.existsAsFile())
    {
        state.SkipWithError ("no MP3 encoder (Debian package lame) to make the fixture");
        // After SkipWithError this loop makes no iterations.
        for (auto _ : state) {}
        return;
    }
    auto mp3 = folder.getChildFile ("sixty.mp3");
    if (! mp3.existsAsFile())
    {
        juce::ChildProcess encoder;
        // Passing the arguments as an array keeps paths with spaces intact. The WAV is created, if
        // absent, while the array is built, so the encoder finds its input.
        encoder.start (juce::StringArray { lame.getFullPathName(), "--quiet", sixtySecondWav (folder).getFullPathName(), mp3.getFullPathName() });
        // Waits at most two minutes for the encoder.
        encoder.waitForProcessToFinish (120000);
    }
    timeLoads (state, mp3);
}
BENCHMARK (BM_ClipLoaderSixtySecondMp3)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

} // namespace pad_bench
