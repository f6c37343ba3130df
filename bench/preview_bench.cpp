// The preview player: its block, decoding a three-second preview from WAV and MP3, and its
// Lagrange rate conversion beside libsamplerate on the same audio, with each one's spurious
// content when a 15 kHz tone goes from 48 to 44.1 kHz.
#include "engine/AudioPlayer.h"
#include "support/BenchKit.h"
#include <juce_dsp/juce_dsp.h>
#include <samplerate.h>

namespace preview_bench
{

namespace
{
    constexpr double fileRate = 48000.0;
    constexpr double outRate = 44100.0;

    juce::File writeWav (const juce::File& file, double hz, int n)
    {
        if (file.existsAsFile())
            return file;
        file.getParentDirectory().createDirectory();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    juce::File fixture (const juce::String& ext)
    {
        auto folder = bench::ensureEnvironment().getChildFile ("preview");
        auto wav = writeWav (folder.getChildFile ("tone.wav"), 1000.0, (int) (4 * fileRate));
        if (ext == "wav")
            return wav;
        auto mp3 = folder.getChildFile ("tone.mp3");
        if (! mp3.existsAsFile() && juce::File ("/usr/bin/lame").existsAsFile())
        {
            juce::ChildProcess p;
            if (p.start (juce::StringArray { "/usr/bin/lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }))
                p.waitForProcessToFinish (60000);
        }
        return mp3.existsAsFile() ? mp3 : juce::File();
    }

    juce::AudioBuffer<float> tone (double hz, int n)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate));
        return b;
    }

    /** The strongest component away from the tone, in dB below the tone (Blackman-Harris
        window, 16384 points from the middle of the signal). */
    double spuriousDb (const float* x, int n, double rate, double toneHz)
    {
        constexpr int order = 14, size = 1 << order;
        if (n < size)
            return 0.0;
        std::vector<float> data (2 * size, 0.0f);
        const int start = (n - size) / 2;
        for (int i = 0; i < size; ++i)
        {
            const double a = juce::MathConstants<double>::twoPi * i / (size - 1);
            const double w = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
            data[(size_t) i] = (float) (x[start + i] * w);
        }
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data());
        const int toneBin = (int) std::round (toneHz * size / rate);
        float tonePeak = 0.0f, spur = 0.0f;
        for (int b = 1; b < size / 2; ++b)
        {
            if (std::abs (b - toneBin) <= 8)
                tonePeak = juce::jmax (tonePeak, data[(size_t) b]);
            else
                spur = juce::jmax (spur, data[(size_t) b]);
        }
        return 20.0 * std::log10 (juce::jmax (1.0e-12f, spur) / juce::jmax (1.0e-12f, tonePeak));
    }

    juce::AudioBuffer<float> lagrange (const juce::AudioBuffer<float>& in)
    {
        const double r = fileRate / outRate;
        const int n = (int) (in.getNumSamples() / r);
        juce::AudioBuffer<float> out (1, n);
        juce::LagrangeInterpolator li;
        li.process (r, in.getReadPointer (0), out.getWritePointer (0), n, in.getNumSamples(), 0);
        return out;
    }

    juce::AudioBuffer<float> sincFastest (const juce::AudioBuffer<float>& in)
    {
        const int n = (int) (in.getNumSamples() * outRate / fileRate);
        juce::AudioBuffer<float> out (1, n);
        SRC_DATA data {};
        data.data_in = in.getReadPointer (0);
        data.input_frames = in.getNumSamples();
        data.data_out = out.getWritePointer (0);
        data.output_frames = n;
        data.src_ratio = outRate / fileRate;
        src_simple (&data, SRC_SINC_FASTEST, 1);
        return out;
    }

    void BM_PreviewBlock (benchmark::State& state)
    {
        const auto file = fixture ("wav");
        AudioPlayer player;
        player.prepareToPlay (bench::blockSize, bench::sampleRate);
        player.loadFile (file);
        const int length = player.getPreviewLength();
        const auto path = file.getFullPathName();
        juce::AudioBuffer<float> silence (2, bench::blockSize);
        silence.clear();
        bench::timeBlocks (state, silence, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer&) {
            // Restarted before it plays out (once in ~280 blocks), so every block mixes.
            if (player.getPlayPosition() + 2 * bench::blockSize >= length)
                player.loadPath (path);
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (b));
        });
    }

    void BM_PreviewDecode (benchmark::State& state, const char* ext)
    {
        const auto file = fixture (ext);
        if (file == juce::File())
        {
            state.SkipWithError ("no encoder for the fixture");
            return;
        }
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioBuffer<float> out;
        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            AudioPlayer::decode (*reader, (int) (3 * fileRate), (int) fileRate, out);
            benchmark::DoNotOptimize (out.getReadPointer (0)[100]);
        }
        state.counters["samples"] = out.getNumSamples();
    }

    void BM_PreviewConvertLagrange (benchmark::State& state)
    {
        const auto in = tone (1000.0, (int) (3 * fileRate));
        for (auto _ : state)
        {
            auto out = lagrange (in);
            benchmark::DoNotOptimize (out.getReadPointer (0)[100]);
        }
        const auto t = tone (15000.0, (int) (3 * fileRate));
        const auto out = lagrange (t);
        state.counters["spurious_15k_dB"] = spuriousDb (out.getReadPointer (0), out.getNumSamples(), outRate, 15000.0);
    }

    void BM_PreviewConvertSincFastest (benchmark::State& state)
    {
        const auto in = tone (1000.0, (int) (3 * fileRate));
        for (auto _ : state)
        {
            auto out = sincFastest (in);
            benchmark::DoNotOptimize (out.getReadPointer (0)[100]);
        }
        const auto t = tone (15000.0, (int) (3 * fileRate));
        const auto out = sincFastest (t);
        state.counters["spurious_15k_dB"] = spuriousDb (out.getReadPointer (0), out.getNumSamples(), outRate, 15000.0);
    }
}

BENCHMARK (BM_PreviewBlock)->UseManualTime();
BENCHMARK_CAPTURE (BM_PreviewDecode, wav, "wav")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PreviewDecode, mp3, "mp3")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PreviewConvertLagrange)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PreviewConvertSincFastest)->Unit (benchmark::kMillisecond);

} // namespace preview_bench
