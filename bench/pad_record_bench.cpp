// Loop recording: a pad stacking onto its loop at rate 1.07 beside the same pad only
// playing, per 512-sample block at 48 kHz as a share of real time; and the loop-recording
// thread's time to finish a 16-bar take (fades, fold-back, rotation, hand-over).

#include "support/BenchKit.h"
#include "engine/SamplePlayer.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>
#include <thread>

namespace pad_record_bench
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // Four beats of half a second: 4 x 24000 samples.
    constexpr int bar = 96000; // 120 bpm 4/4

    using RunningHead = bench::RunningHead;

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Both benchmarks share this setup and differ only in the stacking call, so the difference
    // between their results is the cost of stacking.
    void timePad (benchmark::State& state, bool stack)
    {
        bench::ensureEnvironment();
        RunningHead head;
        SamplePlayer pad;
        pad.setPlayHead (&head);
        pad.prepareToPlay (rate, block);
        // Two bars are 192000 samples, a 4 s loop. The fixed seed keeps the audio the same in both
        // runs.
        pad.getClip().setAudio (bench::makeNoise (2, 2 * bar, 0.25f, 3), rate);
        pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        pad.entranceType = 0;
        pad.setPlayMode (SamplePlayer::loopMode);
        pad.toggleLaunch();
        pump (50);
        pad.getParam (SamplePlayer::freqParam)->setRealValue (1.07f);
        pump (30);
        if (stack)
            pad.setStacking (true, true);

        const auto input = bench::makeNoise (2, block, 0.1f, 5);
        // The head moves by one block after each call, so the pad sees a running transport.
        bench::timeBlocks (state, input, [&] (juce::AudioBuffer<float>& io, juce::MidiBuffer& midi) {
            pad.processBlock (io, midi);
            head.advance (block);
        });
        // Checked after the run, and in both directions: a pad that stopped, dropped out of
        // stacking, or stacks when it should only play is reported as an error instead of a
        // timing.
        if (! pad.isPlaying() || pad.isStacking() != stack)
            state.SkipWithError ("the pad is not in the state timed");
    }
}

static void BM_PadOnlyPlayingAtRate107 (benchmark::State& state) { timePad (state, false); }
BENCHMARK (BM_PadOnlyPlayingAtRate107)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_PadStackingAtRate107 (benchmark::State& state) { timePad (state, true); }
BENCHMARK (BM_PadStackingAtRate107)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_LoopRecordHelperSixteenBarTake (benchmark::State& state)
{
    bench::ensureEnvironment();
    // 16 bars plus a sixteenth of a bar: 1536000 + 6000 = 1542000 samples, so the take runs 125 ms
    // past the last bar line.
    const int takeEnd = 16 * bar + bar / 16;
    TakeBuffer take;
    take.reserve (takeEnd);
    const auto noise = bench::makeNoise (2, 4096, 0.3f, 9);
    // Fills the take in blocks of 4096 by repeating the same noise. The last block starts at
    // 1540096 and is cut to 1904 samples, so nothing is written past takeEnd.
    for (int at = 0; at < takeEnd; at += 4096)
        take.write (noise, juce::jmin (4096, takeEnd - at), at);

    AudioClip clip;
    // Declared after the take and the clip it works on, so it is destroyed before them.
    LoopRecordHelper helper (take, clip);
    LoopRecordHelper::Job job;
    job.takeEnd = takeEnd;
    job.loopLength = LoopRecordHelper::loopLengthFor (takeEnd, bar);
    job.rotation = 23488;
    job.fadeLength = LoopRecordHelper::fadeLengthFor (bar);
    job.sampleRate = rate;
    for (auto _ : state)
    {
        helper.start (job);
        // The job is finished when the thread has ended. Polling every 100 microseconds bounds the
        // resolution, which is small beside a millisecond-scale result.
        while (helper.isThreadRunning())
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        benchmark::DoNotOptimize (clip.getNumSamples());
    }
    // 1542000 / 48000 = 32.125 s.
    state.counters["take_s"] = (double) takeEnd / rate;
}
// Wall-clock time, since the work runs on the helper's thread while this one sleeps.
BENCHMARK (BM_LoopRecordHelperSixteenBarTake)->Unit (benchmark::kMillisecond)->Iterations (10)->UseRealTime();

} // namespace pad_record_bench
