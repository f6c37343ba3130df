// The preview player: its block, decoding a three-second preview from WAV and MP3, and the
// whole-buffer rate conversion of clips and previews (libsoxr) beside libsamplerate's
// sinc-fastest and a plain Lagrange interpolator on the same audio, with each one's
// spurious content when a 15 kHz tone goes between 48 and 44.1 kHz and its passband error.
#include "engine/AudioPlayer.h"
#include "engine/BufferResampler.h"
#include "support/BenchKit.h"
#include "../tests/support/TestSpectra.h"
#include <juce_dsp/juce_dsp.h>
#include <samplerate.h>

namespace preview_bench
{

namespace
{
    constexpr double fileRate = 48000.0;
    constexpr double outRate = 44100.0;

    // An existing file is returned as it stands, whatever hz and n ask for, so after a change of
    // tone or length the old file has to be deleted first. If no writer can be made, an empty File
    // comes back.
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
        // The writer owns the stream once it exists, so the unique_ptr must let go or the stream
        // would be deleted twice. On the null return above it still frees the stream.
        stream.release();
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fileRate));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        // The writer's destructor completes the WAV header as the function returns, so the caller
        // gets the path of a finished file.
        return file;
    }

    juce::File fixture (const juce::String& ext)
    {
        auto folder = bench::ensureEnvironment().getChildFile ("preview");
        // Four seconds are 192,000 frames, which leaves a second to spare for the three-second
        // reads.
        auto wav = writeWav (folder.getChildFile ("tone.wav"), 1000.0, (int) (4 * fileRate));
        if (ext == "wav")
            return wav;
        auto mp3 = folder.getChildFile ("tone.mp3");
        // The MP3 is encoded from the WAV once and kept. Without the encoder the function falls
        // through to an empty File, which the caller has to test for.
        if (! mp3.existsAsFile() && juce::File ("/usr/bin/lame").existsAsFile())
        {
            juce::ChildProcess p;
            if (p.start (juce::StringArray { "/usr/bin/lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }))
                p.waitForProcessToFinish (60000);
        }
        return mp3.existsAsFile() ? mp3 : juce::File();
    }

    // Mono at amplitude 0.5, the level passbandErrorDb divides by; the two have to change
    // together.
    juce::AudioBuffer<float> toneAt (double hz, double rate, int n)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        return b;
    }

    juce::AudioBuffer<float> tone (double hz, int n) { return toneAt (hz, fileRate, n); }

    juce::AudioBuffer<float> lagrange (const juce::AudioBuffer<float>& in)
    {
        // r counts input samples per output sample, 48000 / 44100 = 1.088, so 144,000 samples in
        // give about 132,300 out.
        const double r = fileRate / outRate;
        const int n = (int) (in.getNumSamples() / r);
        juce::AudioBuffer<float> out (1, n);
        juce::LagrangeInterpolator li;
        li.process (r, in.getReadPointer (0), out.getWritePointer (0), n, in.getNumSamples(), 0);
        return out;
    }

    juce::AudioBuffer<float> sincFastestAt (const juce::AudioBuffer<float>& in, double from, double to)
    {
        const int n = (int) (in.getNumSamples() * to / from);
        juce::AudioBuffer<float> out (1, n);
        SRC_DATA data {};
        data.data_in = in.getReadPointer (0);
        data.input_frames = in.getNumSamples();
        data.data_out = out.getWritePointer (0);
        data.output_frames = n;
        // libsamplerate's ratio is output over input, 44100 / 48000 = 0.91875 going down, while
        // output_frames is the room in the buffer, which n sizes for that same ratio.
        data.src_ratio = to / from;
        src_simple (&data, SRC_SINC_FASTEST, 1);
        return out;
    }

    juce::AudioBuffer<float> sincFastest (const juce::AudioBuffer<float>& in) { return sincFastestAt (in, fileRate, outRate); }

    /** The conversion the clip loader and the preview run now (libsoxr, high quality). */
    juce::AudioBuffer<float> ours (const juce::AudioBuffer<float>& in, double from, double to)
    {
        const int n = (int) (in.getNumSamples() * to / from);
        juce::AudioBuffer<float> out (1, n);
        // The last argument is input over output, the inverse of src_ratio above: 1.088 for 48 to
        // 44.1 kHz.
        BufferResampler::convert (in.getReadPointer (0), in.getNumSamples(), out.getWritePointer (0), n, from / to);
        return out;
    }

    /** Largest level error (dB) of tones from 100 Hz to 18 kHz through the conversion,
        fitted in the middle of the output at the tone's frequency (any delay allowed). */
    template <typename Convert>
    double passbandErrorDb (Convert&& convert, double from, double to)
    {
        double worst = 0.0;
        for (double hz : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
        {
            // One second of tone goes in and the middle half of the result is fitted, output
            // samples 11,025 to 33,074 at 44.1 kHz, which keeps the filter's run-in and run-out
            // away from the level.
            const auto out = convert (toneAt (hz, from, (int) from), from, to);
            const int start = out.getNumSamples() / 4, count = out.getNumSamples() / 2;
            // The phase step uses the output rate: the tone keeps its frequency in Hz but not its
            // step per sample.
            const double w = juce::MathConstants<double>::twoPi * hz / to;
            double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
            for (int i = 0; i < count; ++i)
            {
                const double si = std::sin (w * i), co = std::cos (w * i), y = out.getSample (0, start + i);
                ss += si * si; sc += si * co; cc += co * co; ys += y * si; yc += y * co;
            }
            // Least squares for y = a sin + b cos gives a 2 x 2 system, solved here by its
            // determinant. Over thousands of samples ss and cc come near count / 2 and sc near 0,
            // so det stays far from zero.
            const double det = ss * cc - sc * sc;
            const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
            // hypot (a, b) is the amplitude whatever the phase, which is why a delay does not
            // matter. Boosts and cuts count alike: 0.45 in place of 0.5 is -0.92 dB and enters as
            // 0.92.
            worst = juce::jmax (worst, std::abs (20.0 * std::log10 (std::hypot (a, b) / 0.5)));
        }
        return worst;
    }

    /** Three seconds of a tone converted between 48 and 44.1 kHz either way: the time,
        the spurious content beside a 15 kHz tone and the passband error. */
    template <typename Convert>
    void convertBothWays (benchmark::State& state, Convert&& convert)
    {
        const bool down = state.range (0) != 0;
        const double from = down ? 48000.0 : 44100.0, to = down ? 44100.0 : 48000.0;
        // Only the conversion of this 1 kHz tone is timed; the quality figures are worked out
        // after the loop, outside the measured time.
        const auto in = toneAt (1000.0, from, (int) (3 * from));
        for (auto _ : state)
        {
            auto out = convert (in, from, to);
            benchmark::DoNotOptimize (out.getReadPointer (0)[100]);
        }
        const auto source = toneAt (15000.0, from, (int) (3 * from));
        const auto t = convert (source, from, to);
        state.counters["spurious_15k_dB"] = test::spuriousDb (t.getReadPointer (0), t.getNumSamples(), to, 15000.0);
        // The source tone read the same way: the analysis's own floor at that rate (a tone
        // off the bin grid leaks about -99 dB past the excluded bins).
        state.counters["source_spurious_dB"] = test::spuriousDb (source.getReadPointer (0), source.getNumSamples(), from, 15000.0);
        state.counters["passband_err_dB"] = passbandErrorDb (convert, from, to);
    }

    // convertBothWays calls its converter as (input, from, to). lagrange() has its rates fixed, so
    // it needs a benchmark of its own.
    void BM_ClipConvertOurs (benchmark::State& state) { convertBothWays (state, ours); }
    void BM_ClipConvertSincFastest (benchmark::State& state) { convertBothWays (state, sincFastestAt); }

    void BM_PreviewBlock (benchmark::State& state)
    {
        const auto file = fixture ("wav");
        AudioPlayer player;
        player.prepareToPlay (bench::blockSize, bench::sampleRate);
        player.loadFile (file);
        // Read after loadFile, since it depends on the loaded file. With 144,000 samples and
        // 512-sample blocks the reload below comes at position 142,976, two blocks before the end.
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
            // The error ends this benchmark with a message while the others still run; the return
            // has to come before the loop over state.
            state.SkipWithError ("no encoder for the fixture");
            return;
        }
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::AudioBuffer<float> out;
        for (auto _ : state)
        {
            // The file is opened anew in each iteration, so the time covers finding the format and
            // reading the header as well as decoding.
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
        // Interpolation leaves an image of the 15 kHz tone at 48 - 15 = 33 kHz, which folds at
        // 44.1 kHz to 11.1 kHz, well inside the audible range.
        const auto t = tone (15000.0, (int) (3 * fileRate));
        const auto out = lagrange (t);
        state.counters["spurious_15k_dB"] = test::spuriousDb (out.getReadPointer (0), out.getNumSamples(), outRate, 15000.0);
    }

    void BM_PreviewConvertSincFastest (benchmark::State& state)
    {
        const auto in = tone (1000.0, (int) (3 * fileRate));
        for (auto _ : state)
        {
            auto out = sincFastest (in);
            benchmark::DoNotOptimize (out.getReadPointer (0)[100]);
        }
        // The same tone and counter name as in the Lagrange run, so the two figures can be read
        // side by side.
        const auto t = tone (15000.0, (int) (3 * fileRate));
        const auto out = sincFastest (t);
        state.counters["spurious_15k_dB"] = test::spuriousDb (out.getReadPointer (0), out.getNumSamples(), outRate, 15000.0);
    }
}

// Manual time counts just the seconds reported through the state, not the whole loop with its
// reloads and set-up.
BENCHMARK (BM_PreviewBlock)->UseManualTime();
// The second argument names the run, BM_PreviewDecode/wav, and the third is passed on as ext.
BENCHMARK_CAPTURE (BM_PreviewDecode, wav, "wav")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_PreviewDecode, mp3, "mp3")->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PreviewConvertLagrange)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PreviewConvertSincFastest)->Unit (benchmark::kMillisecond);
// Argument 1: 48 -> 44.1 kHz, 0: 44.1 -> 48 kHz.
BENCHMARK (BM_ClipConvertOurs)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
// The arguments have to match those of BM_ClipConvertOurs, or the rows no longer pair up.
BENCHMARK (BM_ClipConvertSincFastest)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

} // namespace preview_bench
