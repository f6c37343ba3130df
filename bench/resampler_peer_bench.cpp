// The table reader beside libsamplerate on the same signal: speed at three rates, and how much
// of a tone above the new Nyquist frequency each lets through when decimating.
#include "engine/TableResampler.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <benchmark/benchmark.h>
#include <samplerate.h>

namespace resampler_peer_bench
{

namespace
{
    constexpr int blockSize = 512;

    std::vector<float> sineTable (double frequency, int length)
    {
        std::vector<float> t ((size_t) length);
        for (int i = 0; i < length; ++i)
            t[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / 48000.0);
        return t;
    }

    double rmsDb (const float* x, int n)
    {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += (double) x[i] * x[i];
        // Mean power over 0.5, so amplitude 0.1 gives 0.005 / 0.5 = 0.01, or -20 dB. The floor
        // turns digital silence into about -297 dB instead of minus infinity.
        return 10.0 * std::log10 (juce::jmax (1.0e-30, sum / n) / 0.5); // relative to a full-scale sine
    }

    /** Level (dB) of a 20 kHz tone read at rate 1.5, whose new Nyquist is 16 kHz. */
    double ourRejectionDb()
    {
        auto table = sineTable (20000.0, 48000);
        std::vector<float> rates (8192, 1.5f), out (8192);
        TableResampler reader;
        reader.setRate (1.5f);
        reader.read (out.data(), table.data(), (int) table.size(), 100.0f, rates.data(), (int) rates.size());
        // The first 2000 samples are left out as run-in. At the new rate of 32 kHz the 20 kHz tone
        // folds to 12 kHz, so the level that remains is alias.
        return rmsDb (out.data() + 2000, 6000);
    }

    double srcRejectionDb (int converter)
    {
        auto table = sineTable (20000.0, 48000);
        // 48,000 / 1.5 = 32,000 frames are expected, so the buffer has room to spare and samples
        // 2000 to 7999, the same window as for the table reader, lie within them.
        std::vector<float> out (40000);
        SRC_DATA data {};
        data.data_in = table.data();
        data.input_frames = (long) table.size();
        data.data_out = out.data();
        data.output_frames = (long) out.size();
        data.src_ratio = 1.0 / 1.5;
        src_simple (&data, converter, 1);
        return rmsDb (out.data() + 2000, 6000);
    }

    void BM_TableResamplerBesidePeers (benchmark::State& state)
    {
        const float rate = (float) state.range (0) / 100.0f;
        auto table = sineTable (1000.0, 48000);
        std::vector<float> rates (blockSize, rate), out (blockSize);
        TableResampler reader;
        reader.setRate (rate);
        float position = 0.0f;
        for (auto _ : state)
        {
            // The value read() returns carries the position on to the next block. The jump back
            // comes 2000 samples before the end, while a block at rate 1.5 spans 768.
            position += (float) reader.read (out.data(), table.data(), (int) table.size(), position, rates.data(), blockSize);
            if (position > (float) table.size() - 2000.0f)
                position = 0.0f;
            benchmark::DoNotOptimize (out[10]);
        }
        // Items are output samples, so the speeds compare across rates and with libsamplerate.
        state.SetItemsProcessed (state.iterations() * blockSize);
        // Only at 1.5 does the new Nyquist frequency fall below the 20 kHz test tone; at 0.5 and 1
        // there is nothing to reject.
        if (state.range (0) == 150)
            state.counters["rejection_dB"] = ourRejectionDb();
    }

    void BM_LibsamplerateRead (benchmark::State& state)
    {
        const int converter = (int) state.range (0);
        const double rate = (double) state.range (1) / 100.0;
        auto table = sineTable (1000.0, 48000);
        std::vector<float> out (blockSize);
        int error = 0;
        // One converter serves the whole loop, so its filter history carries over from block to
        // block and its set-up is not timed.
        auto* src = src_new (converter, 1, &error);
        long position = 0;
        for (auto _ : state)
        {
            SRC_DATA data {};
            if (position > (long) table.size() - 4096)
                position = 0;
            data.data_in = table.data() + position;
            data.input_frames = (long) table.size() - position;
            data.data_out = out.data();
            data.output_frames = blockSize;
            data.src_ratio = 1.0 / rate;
            src_process (src, &data);
            // The converter buffers input and may take a different amount on each call, so the
            // position follows input_frames_used and not blockSize * rate.
            position += data.input_frames_used;
            benchmark::DoNotOptimize (out[10]);
        }
        src_delete (src);
        state.SetItemsProcessed (state.iterations() * blockSize);
        if (state.range (1) == 150)
            state.counters["rejection_dB"] = srcRejectionDb (converter);
    }
}

BENCHMARK (BM_TableResamplerBesidePeers)->Arg (50)->Arg (100)->Arg (150);
// Converter first, then rate in hundredths, the order in which range (0) and range (1) are read: 2
// x 3 = 6 runs.
BENCHMARK (BM_LibsamplerateRead)->ArgsProduct ({ { SRC_SINC_FASTEST, SRC_SINC_MEDIUM_QUALITY }, { 50, 100, 150 } });

} // namespace resampler_peer_bench
