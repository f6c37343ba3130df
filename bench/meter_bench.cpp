// Level meters at 48 kHz (window 4800 samples), 512-sample stereo blocks. The audio thread's
// side is a channel strip's whole block (gain ramps, meters, display queues) beside a plain
// copy of the block into a ring; the view's side is the first read of both meters after one
// block beside a plain double sum of the block's squares.

#include "support/BenchKit.h"
#include "core/AudioNode.h"
#include <benchmark/benchmark.h>
#include <vector>

namespace meter_bench
{

namespace
{
    /** A prepared strip and a block of noise to feed it. */
    struct StripRig
    {
        StripRig() { strip.prepare (bench::sampleRate, bench::blockSize); }
        int environment = (bench::ensureEnvironment(), 0);
        AudioNode strip { "bench strip" };
        const juce::AudioBuffer<float> noise = bench::makeNoise (2);
        juce::AudioBuffer<float> io { 2, bench::blockSize };
    };
}

static void BM_Meter_StripProcessStereoBlock (benchmark::State& state)
{
    StripRig rig;
    auto& [environment, strip, noise, io] = rig;
    for (auto _ : state)
    {
        io.makeCopyOf (noise, true);
        strip.process (io);
        benchmark::DoNotOptimize (io.getReadPointer (0)[7]);
        // The view reads now and then, as a meter on screen does.
        state.PauseTiming();
        strip.getRmsLevel (-1);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_Meter_StripProcessStereoBlock);

static void BM_Meter_StripProcessReference_CopyBlockToRing (benchmark::State& state)
{
    bench::ensureEnvironment();
    const auto noise = bench::makeNoise (2);
    juce::AudioBuffer<float> io (2, bench::blockSize);
    std::vector<float> ring ((size_t) bench::blockSize * 16);
    size_t at = 0;
    for (auto _ : state)
    {
        io.makeCopyOf (noise, true);
        for (int c = 0; c < 2; ++c)
        {
            std::copy (io.getReadPointer (c), io.getReadPointer (c) + bench::blockSize, ring.begin() + (long) at);
            at = (at + (size_t) bench::blockSize) % ring.size();
        }
        benchmark::DoNotOptimize (ring[at]);
    }
}
BENCHMARK (BM_Meter_StripProcessReference_CopyBlockToRing);

static void BM_Meter_FirstReadAfterStereoBlock (benchmark::State& state)
{
    StripRig rig;
    auto& [environment, strip, noise, io] = rig;
    for (auto _ : state)
    {
        state.PauseTiming();
        io.makeCopyOf (noise, true);
        strip.process (io);
        state.ResumeTiming();
        benchmark::DoNotOptimize (strip.getRmsLevel (-1));
        benchmark::DoNotOptimize (strip.getRmsLevel (-1)); // the second read of a repaint
    }
}
BENCHMARK (BM_Meter_FirstReadAfterStereoBlock);

static void BM_Meter_FirstReadReference_SumOfSquares (benchmark::State& state)
{
    bench::ensureEnvironment();
    const auto noise = bench::makeNoise (2);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < bench::blockSize; ++i)
            {
                const double x = noise.getSample (c, i);
                sum += x * x;
            }
        benchmark::DoNotOptimize (sum);
    }
}
BENCHMARK (BM_Meter_FirstReadReference_SumOfSquares);

} // namespace meter_bench
