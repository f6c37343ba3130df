#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

/** Opens a clip file for reading with the basic formats, guarding against damaged files:
    an MP3 in which no run of valid frames can be found is refused (the decoder would play
    junk as noise), and a WAV's oversized marker chunks (thousands of cue points or labels)
    are hidden from the reader, whose metadata parsing would otherwise take minutes. Any
    thread but the audio thread. */
class ClipFileReader
{
public:
    /** A reader for the file, or null when no format can read it. */
    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file);

    /** True for formats whose every frame takes the same bytes in the file. */
    static bool isUncompressed (const juce::AudioFormatReader& reader);

    /** The reader's claimed length, but for an uncompressed format no more frames than a
        file of fileBytes can hold. */
    static juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes);

    /** A "cue " chunk larger than this, or a "LIST" chunk larger than maxListChunkBytes, is
        hidden from the WAV reader. 4096 cue points; labels and texts to match. */
    static constexpr juce::uint32 maxCueChunkBytes = 4 + 24 * 4096;
    static constexpr juce::uint32 maxListChunkBytes = 256 * 1024;
};
