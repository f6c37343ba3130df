// Parameter hot paths, timed off the message thread as the audio thread runs them:
// applyValue (modulation and MIDI paths) and a 512-sample block that reads parameter
// values, each beside JUCE's own float parameter as the reference.

#include "core/MidiParam.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace parameter_bench
{

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int callsPerIteration = 4096;
    constexpr int blockSize = 512;

    /** Runs body on a thread of its own for every iteration and times only the body, so
        the parameter code sees a thread that is not the message thread. Reports the mean
        time of one call. */
    template <typename Body>
    void timeOffMessageThread (benchmark::State& state, int callsPerBody, Body&& body)
    {
        double total = 0.0;
        for (auto _ : state)
        {
            double seconds = 0.0;
            std::thread worker ([&] {
                const auto t0 = Clock::now();
                body();
                seconds = std::chrono::duration<double> (Clock::now() - t0).count();
            });
            worker.join();
            state.SetIterationTime (seconds);
            total += seconds;
        }
        const auto calls = (double) state.iterations() * (double) callsPerBody;
        state.counters["ns_per_call"] = calls > 0.0 ? total * 1.0e9 / calls : 0.0;
    }

    juce::NormalisableRange<float> frequencyRange()
    {
        juce::NormalisableRange<float> r (20.0f, 20000.0f);
        r.setSkewForCentre (800.0f);
        return r;
    }
}

// The modulation and host-automation path: no notification.
static void BM_MidiParamApplyValue (benchmark::State& state)
{
    MidiParam p ("Cutoff", frequencyRange());
    p.getValueObject()->modOffset = 0.05f;
    timeOffMessageThread (state, callsPerIteration, [&] {
        for (int i = 0; i < callsPerIteration; ++i)
            p.applyValue ((float) (i & 1023) / 1023.0f, false);
    });
    benchmark::DoNotOptimize (p.getRealValue());
}
BENCHMARK (BM_MidiParamApplyValue)->UseManualTime()->Iterations (400);

// The MIDI path: notifies a linked parameter and queues host, tree and change work.
static void BM_MidiParamApplyValueNotifying (benchmark::State& state)
{
    MidiParam p ("Cutoff", frequencyRange());
    MidiParam linked ("", &p);
    timeOffMessageThread (state, callsPerIteration, [&] {
        for (int i = 0; i < callsPerIteration; ++i)
            p.applyValue ((float) (i & 1023) / 1023.0f, true);
    });
    benchmark::DoNotOptimize (linked.getRealValue());
}
BENCHMARK (BM_MidiParamApplyValueNotifying)->UseManualTime()->Iterations (400);

// Reference: JUCE's float parameter taking a host value.
static void BM_JuceFloatParameterSetValue (benchmark::State& state)
{
    juce::AudioParameterFloat p (juce::ParameterID { "cutoff", 1 }, "Cutoff", frequencyRange(), 800.0f);
    auto& asHostSees = static_cast<juce::AudioProcessorParameter&> (p);
    timeOffMessageThread (state, callsPerIteration, [&] {
        for (int i = 0; i < callsPerIteration; ++i)
            asHostSees.setValue ((float) (i & 1023) / 1023.0f);
    });
    benchmark::DoNotOptimize (p.get());
}
BENCHMARK (BM_JuceFloatParameterSetValue)->UseManualTime()->Iterations (400);

// The floor under applyValue: the range conversions its value chain makes, alone and in
// order (to the real value, back to normalised, then to the real value with the offset),
// beside the single conversion a JUCE float parameter makes.
static void BM_ValueChainConversionsAlone (benchmark::State& state)
{
    const auto range = frequencyRange();
    float sum = 0.0f;
    timeOffMessageThread (state, callsPerIteration, [&] {
        for (int i = 0; i < callsPerIteration; ++i)
        {
            const auto real = range.convertFrom0to1 ((float) (i & 1023) / 1023.0f);
            const auto n = (range.convertTo0to1 (real) + 0.1f) - 0.1f;
            sum += range.convertFrom0to1 (n + 0.05f);
        }
    });
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (BM_ValueChainConversionsAlone)->UseManualTime()->Iterations (400);

static void BM_SingleRangeConversion (benchmark::State& state)
{
    const auto range = frequencyRange();
    float sum = 0.0f;
    timeOffMessageThread (state, callsPerIteration, [&] {
        for (int i = 0; i < callsPerIteration; ++i)
            sum += range.convertFrom0to1 ((float) (i & 1023) / 1023.0f);
    });
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (BM_SingleRangeConversion)->UseManualTime()->Iterations (400);

// A processor's block: four parameters read per sample (the worst case; most read once per
// block) into a gain and applied to a 512-sample buffer. One call is one block.
static void BM_ParameterReadsPer512Block (benchmark::State& state)
{
    MidiParam gain ("Gain", { -60.0f, 6.0f }), pan ("Pan", { -1.0f, 1.0f }), mix ("Mix", { 0.0f, 1.0f }),
        drive ("Drive", { 0.0f, 10.0f });
    ParameterValueObject* values[] = { gain.getValueObject(), pan.getValueObject(), mix.getValueObject(), drive.getValueObject() };
    std::vector<float> buffer ((size_t) blockSize, 0.25f);
    constexpr int blocks = 64;

    timeOffMessageThread (state, blocks, [&] {
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < blockSize; ++i)
                buffer[(size_t) i] *= 1.0f + 1.0e-6f * (values[0]->getValue() + values[1]->getValue() + values[2]->getValue()
                                                        + values[3]->getValue());
    });
    benchmark::DoNotOptimize (buffer.data());
}
BENCHMARK (BM_ParameterReadsPer512Block)->UseManualTime()->Iterations (400);

// Reference: the same block reading JUCE float parameters.
static void BM_JuceFloatParameterReadsPer512Block (benchmark::State& state)
{
    juce::AudioParameterFloat gain (juce::ParameterID { "gain", 1 }, "Gain", { -60.0f, 6.0f }, 0.0f),
        pan (juce::ParameterID { "pan", 1 }, "Pan", { -1.0f, 1.0f }, 0.0f),
        mix (juce::ParameterID { "mix", 1 }, "Mix", { 0.0f, 1.0f }, 1.0f),
        drive (juce::ParameterID { "drive", 1 }, "Drive", { 0.0f, 10.0f }, 0.0f);
    std::vector<float> buffer ((size_t) blockSize, 0.25f);
    constexpr int blocks = 64;

    timeOffMessageThread (state, blocks, [&] {
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < blockSize; ++i)
                buffer[(size_t) i] *= 1.0f + 1.0e-6f * (gain.get() + pan.get() + mix.get() + drive.get());
    });
    benchmark::DoNotOptimize (buffer.data());
}
BENCHMARK (BM_JuceFloatParameterReadsPer512Block)->UseManualTime()->Iterations (400);

} // namespace parameter_bench
