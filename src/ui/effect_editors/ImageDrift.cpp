/*
 * Fades an ARGB image and redraws it through a transform. apply scales the alpha in place and
 * notes which rows still hold anything, then lets an edge table walk the covered pixels of a
 * cleared spare image while DriftFill looks up each one in the source. Finally it swaps the two,
 * so the caller's image holds the result and the old pixels become the next spare. The spare and
 * the edge table are kept between calls; the row marks are made afresh each time.
 */
#include "ImageDrift.h"
#include <cstring>

using namespace juce;

namespace
{
    /** JUCE's fixed-point stepping of a span's source positions (8 fractional bits). */
    struct Stepper
    {
        // Spreads the distance over the steps without drift, by carrying the remainder. From 0 to
        // 10 in 4 steps the offsets are 0, 2, 5 and 7, and a further step would land on 10. steps
        // must be above zero, as it divides.
        void set (int n1, int n2, int steps) noexcept
        {
            numSteps = steps;
            step = (n2 - n1) / numSteps;
            remainder = modulo = (n2 - n1) % numSteps;
            n = n1 - 128; // sample at pixel centres
            // Makes the remainder positive and lowers the step to match, so that next only ever
            // has to correct upwards, also for spans that run backwards.
            if (modulo <= 0)
            {
                modulo += numSteps;
                remainder += numSteps;
                --step;
            }
            modulo -= numSteps;
        }

        void next() noexcept
        {
            modulo += remainder;
            n += step;
            if (modulo > 0)
            {
                modulo -= numSteps;
                ++n;
            }
        }

        int n = 0, numSteps = 1, step = 0, modulo = 0, remainder = 0;
    };

    /** Fills the edge table's pixels of dest (cleared) with the resampled source, as JUCE's
        transformed image fill does at high quality, skipping samples of empty pixels. */
    struct DriftFill
    {
        // The inverse is needed because each target pixel asks where it came from. The bitmaps and
        // row marks are held by reference and must outlive the fill.
        DriftFill (const Image::BitmapData& d, const Image::BitmapData& s, const AffineTransform& t, const std::vector<uint8>& rows)
            : dest (d), src (s), inverse (t.inverted()), rowUsed (rows), maxX (s.width - 1), maxY (s.height - 1)
        {
        }

        void setEdgeTableYPos (int y) noexcept
        {
            // The edge table calls this before the pixels of a row; the other callbacks rely on
            // both values.
            currentY = y;
            line = reinterpret_cast<PixelARGB*> (dest.getLinePointer (y));
        }

        void handleEdgeTablePixel (int x, int alphaLevel) noexcept
        {
            PixelARGB p;
            if (generate (&p, x, 1))
                line[x].blend (p, (uint32) (alphaLevel * 256) >> 8);
        }

        void handleEdgeTablePixelFull (int x) noexcept
        {
            PixelARGB p;
            if (generate (&p, x, 1))
                line[x].blend (p, 256u);
        }

        void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
        {
            // The buffer only grows, so later spans of the same width or less allocate nothing.
            if (width > (int) span.size())
                span.resize ((size_t) width);
            if (! generate (span.data(), x, width))
                return;
            // Here 256 is full opacity, so the level comes out as it went in: 128 * 256 >> 8 is
            // 128.
            alphaLevel = (alphaLevel * 256) >> 8;
            for (int i = 0; i < width; ++i)
            {
                if (span[(size_t) i].getNativeARGB() == 0)
                    continue;
                if (alphaLevel < 0xfe)
                    line[x + i].blend (span[(size_t) i], (uint32) alphaLevel);
                else
                    line[x + i].blend (span[(size_t) i]);
            }
        }

        void handleEdgeTableLineFull (int x, int width) noexcept { handleEdgeTableLine (x, width, 255); }

    private:
        bool rowsEmpty (int y0, int y1) const noexcept
        {
            // Rows outside the picture are clamped because generate reads the edge row in their
            // place.
            for (int y = jlimit (0, maxY, y0); y <= jlimit (0, maxY, y1); ++y)
                if (rowUsed[(size_t) y] != 0)
                    return false;
            return true;
        }

        /** Resamples a span into out; false when every sample is empty (out untouched). */
        bool generate (PixelARGB* out, int x, int numPixels) noexcept
        {
            // Only the two ends of the span are transformed; the steppers interpolate between
            // them, which is exact enough because the transform is affine.
            auto sx = (float) x + 0.5f, sy = (float) currentY + 0.5f;
            auto x1 = sx, y1 = sy;
            sx += (float) numPixels;
            inverse.transformPoints (x1, y1, sx, sy);
            Stepper xs, ys;
            xs.set ((int) (x1 * 256.0f), (int) (sx * 256.0f), numPixels);
            ys.set ((int) (y1 * 256.0f), (int) (sy * 256.0f), numPixels);

            // The rows the span reads (each sample reads its row and the next).
            if (rowsEmpty (jmin (ys.n, (int) (sy * 256.0f) - 128) >> 8, (jmax (ys.n, (int) (sy * 256.0f) - 128) >> 8) + 1))
                return false;

            for (int i = 0; i < numPixels; ++i, ++out)
            {
                const int hiResX = xs.n, hiResY = ys.n;
                xs.next();
                ys.next();
                // The shift rounds down for negative positions too, so -1 gives -1 and is treated
                // as outside, where a division would give 0.
                int loResX = hiResX >> 8, loResY = hiResY >> 8;

                // Below maxX, not up to it, so that the neighbour to the right exists; the same
                // holds for rows.
                if (isPositiveAndBelow (loResX, maxX))
                {
                    if (isPositiveAndBelow (loResY, maxY))
                    {
                        if (rowUsed[(size_t) loResY] == 0 && rowUsed[(size_t) loResY + 1] == 0)
                        {
                            out->setARGB (0, 0, 0, 0);
                            continue;
                        }
                        average4 (out, src.getPixelPointer (loResX, loResY), hiResX & 255, hiResY & 255);
                        continue;
                    }
                    // Above or below the picture the edge row is used, blended sideways only.
                    average2 (out, src.getPixelPointer (loResX, loResY < 0 ? 0 : maxY), (uint32) (hiResX & 255), src.pixelStride);
                    continue;
                }
                if (isPositiveAndBelow (loResY, maxY))
                {
                    average2 (out, src.getPixelPointer (loResX < 0 ? 0 : maxX, loResY), (uint32) (hiResY & 255), src.lineStride);
                    continue;
                }
                // Beyond a corner, the corner pixel is taken as it is.
                loResX = jlimit (0, maxX, loResX);
                loResY = jlimit (0, maxY, loResY);
                out->set (*reinterpret_cast<const PixelARGB*> (src.getPixelPointer (loResX, loResY)));
            }
            return true;
        }

        void average4 (PixelARGB* out, const uint8* s, int subX, int subY) const noexcept
        {
            const auto* p = reinterpret_cast<const uint32*> (s);
            const auto* q = reinterpret_cast<const uint32*> (s + src.lineStride);
            if ((p[0] | p[1] | q[0] | q[1]) == 0)
            {
                out->setARGB (0, 0, 0, 0);
                return;
            }
            // Starts at one half of 65536, so the final shift rounds to nearest. The four weights
            // add up to 65536: fractions 64 and 128 give 24576, 8192, 8192 and 24576.
            uint32 c[4] = { 256 * 128, 256 * 128, 256 * 128, 256 * 128 };
            const auto add = [&c] (const uint8* px, uint32 weight) {
                for (int k = 0; k < 4; ++k)
                    c[k] += weight * px[k];
            };
            add (s, (uint32) ((256 - subX) * (256 - subY)));
            add (s + src.pixelStride, (uint32) (subX * (256 - subY)));
            add (s + src.pixelStride + src.lineStride, (uint32) (subX * subY));
            add (s + src.lineStride, (uint32) ((256 - subX) * subY));
            out->setARGB ((uint8) (c[PixelARGB::indexA] >> 16), (uint8) (c[PixelARGB::indexR] >> 16),
                          (uint8) (c[PixelARGB::indexG] >> 16), (uint8) (c[PixelARGB::indexB] >> 16));
        }

        static void average2 (PixelARGB* out, const uint8* s, uint32 sub, int stride) noexcept
        {
            // The same with two weights adding up to 256. Values 100 and 200 at fraction 64 give
            // 32128 >> 8 = 125. The stride decides whether the neighbour is beside or below.
            uint32 c[4] = { 128, 128, 128, 128 };
            for (int k = 0; k < 4; ++k)
                c[k] += (256 - sub) * s[k] + sub * s[stride + k];
            out->setARGB ((uint8) (c[PixelARGB::indexA] >> 8), (uint8) (c[PixelARGB::indexR] >> 8),
                          (uint8) (c[PixelARGB::indexG] >> 8), (uint8) (c[PixelARGB::indexB] >> 8));
        }

        const Image::BitmapData& dest;
        const Image::BitmapData& src;
        const AffineTransform inverse;
        const std::vector<uint8>& rowUsed;
        const int maxX, maxY;
        int currentY = 0;
        PixelARGB* line = nullptr;
        std::vector<PixelARGB> span;
    };
}

void ImageDrift::apply (Image& image, float alphaMultiplier, const AffineTransform& transform)
{
    // Other formats are left untouched, without even the fade, since the code below reads pixels
    // as PixelARGB.
    if (image.isNull() || image.getFormat() != Image::ARGB)
        return;
    const auto bounds = image.getBounds();
    // A spare shared with anyone else would change their copy.
    if (spare.isNull() || spare.getBounds() != bounds || spare.getReferenceCount() > 1)
        spare = Image (Image::ARGB, bounds.getWidth(), bounds.getHeight(), false, SoftwareImageType());

    if (coverage == nullptr || coverageBounds != bounds || coverageTransform != transform)
    {
        // The clip JUCE draws a transformed image through: its bounds cut to the picture's.
        Path outline;
        outline.addRectangle (bounds);
        // Rebuilt only when the size or the transform changes; a steady drift uses the same table
        // again.
        coverage = std::make_unique<EdgeTable> (RectangleList<int> (bounds));
        coverage->clipToEdgeTable (EdgeTable (coverage->getMaximumBounds(), outline, transform));
        coverageBounds = bounds;
        coverageTransform = transform;
    }

    rowUsed.assign ((size_t) bounds.getHeight(), 0);
    {
        const Image::BitmapData data (image, Image::BitmapData::readWrite);
        for (int y = 0; y < data.height; ++y)
        {
            auto* p = reinterpret_cast<PixelARGB*> (data.getLinePointer (y));
            uint32 any = 0;
            for (int x = 0; x < data.width; ++x)
                if (p[x].getNativeARGB() != 0)
                {
                    p[x].multiplyAlpha (alphaMultiplier);
                    // Collected after the fade, so a row whose last pixels have just faded out
                    // already counts as empty.
                    any |= p[x].getNativeARGB();
                }
            rowUsed[(size_t) y] = any != 0 ? 1 : 0;
        }
    }

    {
        const Image::BitmapData out (spare, Image::BitmapData::writeOnly);
        // The spare still holds an earlier picture or uninitialised memory, and the fill blends
        // onto it and skips empty samples, so it must be cleared first.
        for (int y = 0; y < out.height; ++y)
            std::memset (out.getLinePointer (y), 0, (size_t) out.width * (size_t) out.pixelStride);
        const Image::BitmapData in (image, Image::BitmapData::readOnly);
        DriftFill fill (out, in, transform, rowUsed);
        coverage->iterate (fill);
    }
    // Only the handles change places. Another handle to the image passed in keeps the faded,
    // unmoved pixels, and the reference count check then makes a new spare at the next call.
    std::swap (image, spare);
}
