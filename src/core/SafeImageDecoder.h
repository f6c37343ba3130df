#pragma once

#include <juce_graphics/juce_graphics.h>

/** Decoding of picture files that come from outside (the user's choice, downloads). JUCE's PNG
    reader crashes on a damaged PNG when built against the system's libpng (its error handler
    returns into a dead frame), so PNG data is decoded here through libpng's simplified reader,
    which reports errors instead; a cut JPEG is refused rather than filled with grey. Any thread. */
namespace SafeImageDecoder
{
    /** The picture in data: PNG through libpng's simplified reader, anything else through
        JUCE's formats. Invalid when the data is no readable picture. */
    juce::Image decode (const juce::MemoryBlock& data);
    /** decode of a file's bytes; invalid for a missing or unreadable file. */
    juce::Image loadFrom (const juce::File& file);
    /** True when data starts with the PNG signature. */
    bool isPng (const juce::MemoryBlock& data);
    /** True for JPEG data without its end-of-image marker (a cut download or file). */
    bool isCutJpeg (const juce::MemoryBlock& data);
}
