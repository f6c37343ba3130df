/*
 * Turns picture bytes, or a file's contents, into a JUCE image, choosing the path by how the bytes
 * begin. PNG data goes to libpng alone and is converted pixel by pixel, JPEG data without an end
 * marker is refused, and the rest goes to JUCE's format readers. A failure on these paths gives an
 * invalid image, and no state is kept between calls.
 */
#include "SafeImageDecoder.h"
#include <png.h>

namespace SafeImageDecoder
{
    bool isPng (const juce::MemoryBlock& data)
    {
        static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        return data.getSize() >= sizeof (signature) && std::memcmp (data.getData(), signature, sizeof (signature)) == 0;
    }

    namespace
    {
        juce::Image decodePng (const juce::MemoryBlock& data)
        {
            png_image png {};
            png.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_memory (&png, data.getData(), data.getSize()) == 0)
                return {};

            // Bounds the allocation below before any pixel is unpacked: at four bytes a pixel,
            // 16384 x 16384 comes to 1 GiB, which still fits libpng's 32-bit sizes.
            constexpr juce::uint32 maxSide = 16384;
            if (png.width == 0 || png.height == 0 || png.width > maxSide || png.height > maxSide)
            {
                // The header read succeeded, so libpng holds state that must be released when the
                // finishing read is not reached.
                png_image_free (&png);
                return {};
            }

            // JUCE's ARGB pixels lie in memory as B, G, R, A.
            png.format = PNG_FORMAT_BGRA;
            // The size macro reads png.format, so the format has to be set first.
            juce::HeapBlock<png_byte> pixels ((size_t) PNG_IMAGE_SIZE (png));
            if (png_image_finish_read (&png, nullptr, pixels.get(), 0, nullptr) == 0)
            {
                png_image_free (&png);
                return {};
            }

            // Left uncleared because the loops below write every pixel.
            juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
            const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
            const auto rowBytes = (size_t) PNG_IMAGE_ROW_STRIDE (png);
            for (int y = 0; y < image.getHeight(); ++y)
            {
                const auto* source = pixels.get() + (size_t) y * rowBytes;
                auto* line = bitmap.getLinePointer (y);
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    auto* pixel = reinterpret_cast<juce::PixelARGB*> (line + x * bitmap.pixelStride);
                    pixel->setARGB (source[4 * x + 3], source[4 * x + 2], source[4 * x + 1], source[4 * x]);
                    // libpng delivers straight alpha here, while JUCE's ARGB images hold
                    // premultiplied colour: red 255 at alpha 128 becomes about half.
                    pixel->premultiply();
                }
            }
            return image;
        }
    }

    bool isCutJpeg (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        const auto size = data.getSize();
        if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8)
            return false;
        // A whole JPEG ends with its end-of-image marker (a few padding bytes may follow);
        // the system's decoder would fill a cut one with grey and call it good.
        for (size_t i = size - 1; i >= 1 && i + 32 >= size; --i)
            if (bytes[i - 1] == 0xff && bytes[i] == 0xd9)
                return false;
        // In 100 bytes, the marker's second byte was sought from index 99 down to 68, so at most
        // 31 bytes may follow it.
        return true;
    }

    juce::Image decode (const juce::MemoryBlock& data)
    {
        if (data.isEmpty())
            return {};
        // A PNG that fails to decode is not retried with JUCE's reader.
        if (isPng (data))
            return decodePng (data);
        if (isCutJpeg (data))
            return {};
        return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    }

    juce::Image loadFrom (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.existsAsFile() || ! file.loadFileAsData (data))
            return {};
        return decode (data);
    }
}
