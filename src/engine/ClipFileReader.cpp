/*
 * Opens audio files through the JUCE formats with two checks of its own. A RIFF WAVE file is first
 * walked chunk by chunk, and if it has oversized marker chunks the WAV reader gets a stream in
 * which their ids are replaced, so it steps over them. Whatever has no reader after that goes
 * through normal format detection, and a reader reporting MP3 is kept only if the file shows a run
 * of matching MPEG frames. framesTheFileCanHold() limits the length an uncompressed file's header
 * claims to what its bytes allow.
 */
#include "engine/ClipFileReader.h"

namespace
{
    /** Length in bytes of the MPEG audio frame whose header starts at h (4 bytes), or 0
        when those bytes are no valid header. Free-format streams count as invalid. */
    int mpegFrameLength (const juce::uint8* h) noexcept
    {
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
            return 0;
        const int version = (h[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
        const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
        const int bitrateIndex = h[2] >> 4;
        const int rateIndex = (h[2] >> 2) & 3;
        // These tests also keep the table lookups in range: bitrate index 15, rate index 3 and
        // layer 0 would all read past the tables below. Bitrate index 0 is the free format, whose
        // header does not give the length.
        if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
            return 0;

        static constexpr int kbps[2][3][15] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
        };
        static constexpr int rates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

        const bool mpeg1 = version == 3;
        const int layerRow = 3 - layer; // 0: I, 1: II, 2: III
        const int bitrate = kbps[mpeg1 ? 0 : 1][layerRow][bitrateIndex] * 1000;
        const int rate = rates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
        const int padding = (h[2] >> 1) & 1;
        if (layerRow == 0)
            return (12 * bitrate / rate + padding) * 4;
        // A Layer III frame of the lower-rate versions holds 576 samples instead of 1152, hence
        // half the factor.
        if (layerRow == 2 && ! mpeg1)
            return 72 * bitrate / rate + padding;
        // The bytes FF FB 90 00 mean MPEG 1 Layer III at 128 kbps and 44100 Hz without padding:
        // 144 * 128000 / 44100 gives 417.
        return 144 * bitrate / rate + padding;
    }

    /** True when the file holds, within its first 64 KB of audio (after an ID3v2 tag), a run
        of consecutive MPEG frames whose headers agree. A decoder syncs on anything; junk
        holds no such run. */
    bool hasMpegFrameRun (const juce::File& file)
    {
        // The largest frame the tables allow is Layer II at 160 kbps and 8000 Hz: 144 * 160000 /
        // 8000 + 1 = 2881 bytes.
        constexpr int runNeeded = 4, searchBytes = 65536, maxFrameBytes = 2881;
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return false;

        juce::int64 start = 0;
        juce::uint8 tag[10] = {};
        if (in.read (tag, 10) == 10 && tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3')
        {
            // The tag size holds 7 bits per byte and leaves out the 10-byte header. Size bytes 0,
            // 0, 2, 1 give 257, so the audio starts at 267, or at 277 when the flag announces a
            // footer.
            const auto size = ((juce::int64) (tag[6] & 0x7f) << 21) | ((tag[7] & 0x7f) << 14) | ((tag[8] & 0x7f) << 7) | (tag[9] & 0x7f);
            start = 10 + size + ((tag[5] & 0x10) != 0 ? 10 : 0);
        }
        in.setPosition (start);
        juce::MemoryBlock block;
        // The extra bytes let a run that begins at the end of the search range still be followed
        // through all its frames.
        in.readIntoMemoryBlock (block, searchBytes + runNeeded * maxFrameBytes);
        const auto* bytes = static_cast<const juce::uint8*> (block.getData());
        const int size = (int) block.getSize();

        for (int first = 0; first + 4 <= juce::jmin (size, searchBytes); ++first)
        {
            int at = first, run = 0;
            while (at + 4 <= size && run < runNeeded)
            {
                const int length = mpegFrameLength (bytes + at);
                // Every frame of one stream has the first frame's version, layer and rate.
                const bool sameStream = run == 0
                                        || (((bytes[at + 1] ^ bytes[first + 1]) & 0xfe) == 0
                                            && ((bytes[at + 2] ^ bytes[first + 2]) & 0x0c) == 0);
                // Bitrate, padding and the checksum bit are not compared, so a variable-bitrate
                // stream still counts as one stream.
                if (length == 0 || ! sameStream)
                    break;
                ++run;
                at += length;
            }
            // A file with fewer than four frames in a row does not pass, however valid each one
            // is.
            if (run >= runNeeded)
                return true;
        }
        return false;
    }

    /** The file's stream with the ids of some chunks read as "JUNK", which a WAV reader
        steps over; every offset stays as it is. */
    class MaskedChunkStream : public juce::InputStream
    {
    public:
        MaskedChunkStream (std::unique_ptr<juce::InputStream> s, juce::Array<juce::int64> ids)
            : source (std::move (s)), maskedIds (std::move (ids)) {}

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 p) override { return source->setPosition (p); }

        int read (void* dest, int n) override
        {
            // Taken before the read, which moves the position. A read may begin or end inside an
            // id: with an id at 100 and a read from 102, only its last two letters are replaced,
            // at offsets 0 and 1.
            const auto start = source->getPosition();
            const int got = source->read (dest, n);
            for (auto at : maskedIds)
                for (int k = 0; k < 4; ++k)
                    if (const auto offset = at + k - start; offset >= 0 && offset < got)
                        static_cast<char*> (dest)[offset] = "JUNK"[k];
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        juce::Array<juce::int64> maskedIds;
    };

    // Compares exactly four bytes, as chunk ids carry no terminator; the space in "cue " is part
    // of the id.
    bool hasId (const char* bytes, const char* id) { return memcmp (bytes, id, 4) == 0; }

    /** Offsets of the ids of a RIFF WAVE file's oversized marker chunks; empty for a file
        that is no RIFF WAVE file or holds none. */
    juce::Array<juce::int64> oversizedMarkerChunks (juce::InputStream& in, bool& isWave)
    {
        juce::Array<juce::int64> found;
        char header[12] = {};
        isWave = in.read (header, 12) == 12 && (hasId (header, "RIFF") || hasId (header, "RF64")) && hasId (header + 8, "WAVE");
        if (! isWave)
            return found;

        const auto total = in.getTotalLength();
        juce::int64 at = 12;
        // Each pass moves on by at least the 8-byte chunk header, so the walk ends even on zero
        // sizes; the count bounds the work on a file full of tiny chunks.
        for (int chunks = 0; at + 8 <= total && chunks < 100000; ++chunks)
        {
            char id[8] = {};
            if (! in.setPosition (at) || in.read (id, 8) != 8)
                break;
            const auto size = (juce::uint32) juce::ByteOrder::littleEndianInt (id + 4);
            char listType[4] = {};
            if (hasId (id, "cue ") && size > ClipFileReader::maxCueChunkBytes)
                found.add (at);
            else if (hasId (id, "LIST") && size > ClipFileReader::maxListChunkBytes && in.read (listType, 4) == 4
                     && (hasId (listType, "adtl") || hasId (listType, "INFO") || hasId (listType, "info")))
                found.add (at);
            // Chunks are padded to an even length: a size of 5 advances by 14. The 64-bit sum
            // keeps a size near 4 GiB from wrapping.
            at += 8 + (juce::int64) size + (size & 1);
        }
        return found;
    }
}

std::unique_ptr<juce::AudioFormatReader> ClipFileReader::open (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto probe = file.createInputStream())
    {
        bool isWave = false;
        const auto masked = oversizedMarkerChunks (*probe, isWave);
        if (isWave && ! masked.isEmpty())
            if (auto stream = file.createInputStream())
                reader.reset (juce::WavAudioFormat().createReaderFor (new MaskedChunkStream (std::move (stream), masked), true));
    }

    if (reader == nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (file));
    }
    if (reader != nullptr && reader->getFormatName() == "MP3 file" && ! hasMpegFrameRun (file))
        reader.reset();
    return reader;
}

bool ClipFileReader::isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

juce::int64 ClipFileReader::framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (! isUncompressed (reader))
        return reader.lengthInSamples;
    // At least 1, so a reader reporting no channels or no bits cannot cause a division by zero.
    // 16-bit stereo takes 4 bytes per frame, so 1000044 bytes allow at most 250011 frames, headers
    // counted in.
    const auto bytesPerFrame = std::max<juce::int64> (1, (juce::int64) reader.numChannels * reader.bitsPerSample / 8);
    return juce::jmin (reader.lengthInSamples, fileBytes / bytesPerFrame);
}
