#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <functional>

/** Small audio files made by the tests themselves. */
namespace fixtures
{
    using Signal = std::function<float (int channel, int index)>;

    inline Signal constant (float v)
    {
        return [v] (int, int) { return v; };
    }

    inline Signal sine (double hz, double rate, float amplitude = 0.5f)
    {
        return [=] (int, int i) { return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate); };
    }

    /** Writes a WAV (16-bit unless told) or, for ".flac" and ".ogg", a FLAC or Ogg Vorbis file. Metadata goes into the
        file's chunks: "Loop0Start"/"Loop0End" with "NumSampleLoops" make a "smpl" loop,
        "INAM"/"IART"/"IPRD" a RIFF INFO title, artist and album. */
    inline juce::File writeAudio (const juce::File& file, double rate, int n, Signal signal, int channels = 2,
                                  const juce::StringPairArray& metadata = {}, int bits = 16)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else if (file.hasFileExtension ("ogg"))
            format = std::make_unique<juce::OggVorbisAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return {};
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, metadata, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        juce::AudioBuffer<float> b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, signal (ch, i));
        writer->writeFromAudioSampleBuffer (b, 0, n);
        return file;
    }

    /** Encodes a WAV into an MP3 with an ID3v2 title using the lame encoder; an empty file
        when lame is not installed. */
    inline juce::File encodeMp3 (const juce::File& wav, const juce::File& mp3, const juce::String& title)
    {
        const juce::File lame ("/usr/bin/lame");
        if (! lame.existsAsFile())
            return {};
        mp3.deleteFile();
        juce::ChildProcess p;
        juce::StringArray args { lame.getFullPathName(), "--quiet", "--add-id3v2", "--tt", title,
                                 wav.getFullPathName(), mp3.getFullPathName() };
        if (! p.start (args) || ! p.waitForProcessToFinish (30000) || p.getExitCode() != 0)
            return {};
        return mp3.existsAsFile() ? mp3 : juce::File();
    }

    inline juce::MemoryBlock fileBytes (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }
}
