#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace test
{
    /** A picture file's name and bytes. */
    struct PictureFile
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    /** The bytes of a 40 x 40 picture of one colour in format. */
    inline juce::MemoryBlock encodePlainPicture (juce::Colour colour, juce::ImageFileFormat&& format)
    {
        juce::Image image (juce::Image::RGB, 40, 40, true);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** Pictures as a cut download or a broken disk leaves them, each named with the extension
        that makes it look readable: none of them holds a picture. */
    inline std::vector<PictureFile> damagedPictures()
    {
        const auto png = encodePlainPicture (juce::Colours::red, juce::PNGImageFormat());
        const auto jpeg = encodePlainPicture (juce::Colours::blue, juce::JPEGImageFormat());

        // Signature (8), then the header chunk: length (4), type (4), 13 data bytes, its CRC.
        auto badHeaderCrc = png;
        static_cast<juce::uint8*> (badHeaderCrc.getData())[8 + 4 + 4 + 13] ^= 0xff;

        // The last chunk before the end chunk (12 bytes) is the pixel data: its CRC ends there.
        auto badDataCrc = png;
        static_cast<juce::uint8*> (badDataCrc.getData())[png.getSize() - 12 - 1] ^= 0xff;

        return {
            { "bad-header-crc.png", badHeaderCrc },
            { "bad-data-crc.png", badDataCrc },
            { "truncated.png", juce::MemoryBlock (png.getData(), png.getSize() / 2) },
            { "half.jpg", juce::MemoryBlock (jpeg.getData(), jpeg.getSize() / 2) },
            { "junk.png", juce::MemoryBlock ("\x01\x02 no picture in here at all", 28) },
            { "empty.jpg", juce::MemoryBlock() },
        };
    }
}
