#pragma once

#include "AudioFixtures.h"
#include <algorithm>
#include <limits>

/** Damaged and odd clip files as a musician's library holds them. */
namespace damaged_clips
{
    /** A 1 KB WAV whose header claims 2 GiB of data. */
    inline juce::File lyingHeaderWav (const juce::File& file, double rate = 48000.0)
    {
        fixtures::writeAudio (file, rate, 240, fixtures::sine (440.0, rate));
        juce::MemoryBlock bytes = fixtures::fileBytes (file);
        auto* b = static_cast<juce::uint8*> (bytes.getData());
        const juce::uint8 tag[] = { 'd', 'a', 't', 'a' };
        const auto at = (int) (std::search (b, b + bytes.getSize(), tag, tag + 4) - b);
        const juce::uint32 claim = 0x7ffffff0u;
        for (int k = 0; k < 4; ++k)
            b[at + 4 + k] = (juce::uint8) (claim >> (8 * k));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** A WAV's 44-byte header with no data after it. */
    inline juce::File headerOnlyWav (const juce::File& file, double rate = 48000.0)
    {
        fixtures::writeAudio (file, rate, 240, fixtures::sine (440.0, rate));
        juce::MemoryBlock bytes = fixtures::fileBytes (file);
        file.replaceWithData (bytes.getData(), juce::jmin ((size_t) 44, bytes.getSize()));
        return file;
    }

    inline juce::File randomBytes (const juce::File& file, int size)
    {
        juce::Random random (1234);
        juce::MemoryBlock bytes ((size_t) size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    /** A float WAV whose sine is broken by NaN, +Inf and -Inf. */
    inline juce::File nonFiniteWav (const juce::File& file, double rate = 48000.0)
    {
        const auto tone = fixtures::sine (440.0, rate);
        return fixtures::writeAudio (file, rate, (int) rate, [tone] (int ch, int i) {
            if (i % 997 == 5)
                return std::numeric_limits<float>::quiet_NaN();
            if (i % 991 == 7)
                return (ch == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
            return tone (ch, i);
        }, 2, {}, 32);
    }
}
