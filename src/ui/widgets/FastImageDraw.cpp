/*
 * Draws images, flat fills and gradient fills with direct pixel loops in place of JUCE's software
 * renderer, using SSE2 where the build has it. The drawing functions first check that the context
 * is that renderer, is only translated, targets an ARGB image and is clipped by plain rectangles.
 * When a check fails, images and flat fills go to JUCE's own call, while the gradient fills return
 * false and leave the drawing to the caller. The row blends work on premultiplied pixels with the
 * arithmetic of JUCE's pixel blend. Gradient colours come from a ready-made picture whose top left
 * pixel lies at the graphics context's origin.
 */
#include "FastImageDraw.h"
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using namespace juce;

namespace
{
    using State = RenderingHelpers::SoftwareRendererSavedState;
    using RectangleListClip = State::RectangleListRegionType;

    /** The software renderer keeps its current state in a protected member; a pointer to that
        member, formed through a subclass, reads it without copying anything. */
    struct StateAccess : LowLevelGraphicsSoftwareRenderer
    {
        // Naming stack through the subclass satisfies the rule for protected members, while the
        // pointer's type remains that of the declaring base, so it can be applied to any such
        // renderer. The reference must not be kept past a restoreState, which replaces the current
        // state.
        static State& current (LowLevelGraphicsSoftwareRenderer& r) { return *(r.*(&StateAccess::stack)); }
    };

    LowLevelGraphicsSoftwareRenderer* softwareContext (Graphics& g)
    {
        // Gives null for any other kind of renderer, such as a native or OpenGL one.
        return dynamic_cast<LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    }

    inline uint32 blendPixel (uint32 d, uint32 s) noexcept
    {
        // juce::PixelARGB::blend on the packed value.
        const auto mask = [] (uint32 v) { return (v >> 8) & 0x00ff00ffu; };
        // Each 16-bit lane holds a sum of up to 9 bits, and mask extracts its carry. For 0x120 the
        // carry is 1, so 0x100 - 1 = 0xff is or-ed in and the lane ends as 0xff. For 0x80 only bit
        // 8 is set, which the final mask removes.
        const auto clamp = [&] (uint32 v) { return (v | (0x01000100u - mask (v))) & 0x00ff00ffu; };
        auto rb = s & 0x00ff00ffu;
        auto ag = (s >> 8) & 0x00ff00ffu;
        // Counting from 0x100 makes both ends exact: alpha 0 leaves the destination unchanged, and
        // alpha 255 leaves a factor of 1, which the shift by 8 turns into nothing. With alpha 128
        // a destination component of 200 contributes 100. Two components share each word; a
        // product is at most 0xff00, so it does not spill into its neighbour.
        const auto alpha = 0x100u - (ag >> 16);
        rb += mask ((d & 0x00ff00ffu) * alpha);
        ag += mask (((d >> 8) & 0x00ff00ffu) * alpha);
        return clamp (rb) | (clamp (ag) << 8);
    }

    void copyRgbRow (uint32* dest, const uint8* src, int width) noexcept
    {
        // juce::PixelRGB is stored b, g, r; set() on an ARGB pixel makes it opaque.
        for (int i = 0; i < width; ++i, src += 3)
            dest[i] = 0xff000000u | ((uint32) src[2] << 16) | ((uint32) src[1] << 8) | (uint32) src[0];
    }
}

void FastImageDraw::blendRow (uint32* dest, const uint32* src, int width) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (0x100);
    const auto alphaMask = _mm_set1_epi32 ((int) 0xff000000u);
    // Whole groups of four are done here and the remainder one by one below: a width of 10 makes
    // two groups and two single pixels. Without SSE2 the lower loop does the entire row.
    for (; i + 4 <= width; i += 4)
    {
        // The unaligned load is needed because a row may start at any pixel of the clip.
        const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + i));
        const auto alphas = _mm_and_si128 (s, alphaMask);
        // Four opaque pixels replace the destination; four empty ones leave it.
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (alphas, alphaMask)) == 0xffff)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), s);
            continue;
        }
        // The whole pixel is compared with zero, not just its alpha: a premultiplied pixel with
        // alpha 0 but some colour still adds light to the destination.
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (s, zero)) == 0xffff)
            continue;

        const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
        // Widens the bytes to 16 bits, two pixels in each half. The shuffles below use 0xff to
        // select lane 3, the alpha, for all lanes of a pixel.
        const auto sLo = _mm_unpacklo_epi8 (s, zero), sHi = _mm_unpackhi_epi8 (s, zero);
        // Each pixel's 0x100 - alpha in all four of its 16-bit lanes.
        const auto aLo = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sLo, 0xff), 0xff));
        const auto aHi = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sHi, 0xff), 0xff));
        // A component times at most 0x100 fits 16 bits; the sum saturates as the clamp does.
        const auto dLo = _mm_add_epi16 (sLo, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), aLo), 8));
        const auto dHi = _mm_add_epi16 (sHi, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), aHi), 8));
        // Packs the two halves back into four pixels, limiting each sum to 255 as it goes.
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (dLo, dHi));
    }
#endif
    for (; i < width; ++i)
        dest[i] = blendPixel (dest[i], src[i]);
}

// The colour must be premultiplied, like the pixels of a row.
void FastImageDraw::blendRow (uint32* dest, uint32 colour, int width) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    // c holds the pixel twice in 16-bit lanes, so the same c and a serve both halves of every
    // group and are worked out just once.
    const auto c = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) colour), zero);
    const auto a = _mm_sub_epi16 (_mm_set1_epi16 (0x100), _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (c, 0xff), 0xff));
    for (; i + 4 <= width; i += 4)
    {
        const auto d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
        const auto lo = _mm_add_epi16 (c, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), a), 8));
        const auto hi = _mm_add_epi16 (c, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), a), 8));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (lo, hi));
    }
#endif
    for (; i < width; ++i)
        dest[i] = blendPixel (dest[i], colour);
}

namespace
{
    /** The software state when it draws at unit scale onto ARGB through rectangles. */
    State* fastState (Graphics& g)
    {
        auto* context = softwareContext (g);
        if (context == nullptr)
            return nullptr;
        auto& state = StateAccess::current (*context);
        // Unit scale lets a local position become a device position by adding a whole-pixel
        // offset.
        if (! state.transform.isOnlyTranslated || state.image.getFormat() != Image::ARGB)
            return nullptr;
        // A clip cut by a path has partly covered edges that rectangles can't express, so it is
        // refused. A null clip means that nothing is visible and passes, so callers have to test
        // for it before using the clip.
        if (state.clip != nullptr && dynamic_cast<const RectangleListClip*> (state.clip.get()) == nullptr)
            return nullptr;
        return &state;
    }
}

void FastImageDraw::fillRect (Graphics& g, Rectangle<int> area, Colour colour)
{
    // Set before the checks because the fallback to g.fillRect draws with it; g keeps this colour
    // afterwards.
    g.setColour (colour);
    auto* state = fastState (g);
    // Opaque fills are copies JUCE does well.
    if (state == nullptr || colour.isOpaque() || state->fillType.colour.getAlpha() != colour.getAlpha())
        return g.fillRect (area);
    if (state->clip == nullptr || colour.isTransparent())
        return;
    // With an offset of (100, 40) an area at (10, 5) starts at device pixel (110, 45). Cutting it
    // to the image here keeps the pixel window below within bounds.
    const auto device = (area + state->transform.offset).getIntersection (state->image.getBounds());
    if (device.isEmpty())
        return;
    auto target = state->image;
    const Image::BitmapData out (target, device.getX(), device.getY(), device.getWidth(), device.getHeight(),
                                 Image::BitmapData::readWrite);
    // Tested before any pixel is written, so the fallback does not draw over a half-finished fill.
    if (out.pixelStride != 4)
        return g.fillRect (area);
    const auto pixel = colour.getPixelARGB().getNativeARGB();
    // This relies on the clip's rectangles not overlapping, since a translucent colour blended
    // twice would come out too dense. A rectangle outside the area becomes empty and its loop does
    // not run.
    for (auto r : static_cast<const RectangleListClip&> (*state->clip).clip)
    {
        r = r.getIntersection (device);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            blendRow (reinterpret_cast<uint32*> (out.getPixelPointer (r.getX() - device.getX(), y - device.getY())), pixel, r.getWidth());
    }
}

std::optional<Point<int>> FastImageDraw::getDeviceOrigin (Graphics& g)
{
    auto* context = softwareContext (g);
    if (context == nullptr)
        return std::nullopt;
    auto& state = StateAccess::current (*context);
    // Under scaling or rotation no single offset describes where drawing lands, so there is no
    // answer.
    if (! state.transform.isOnlyTranslated)
        return std::nullopt;
    return state.transform.offset;
}

bool FastImageDraw::canDrawFast (Graphics& g, const Image& image)
{
    if (image.isNull() || (image.getFormat() != Image::ARGB && image.getFormat() != Image::RGB))
        return false;
    auto* context = softwareContext (g);
    if (context == nullptr)
        return false;
    auto& state = StateAccess::current (*context);
    // JUCE applies the opacity of the current fill to images as well. The row loops don't, so only
    // a full 255 may take this path.
    if (! state.transform.isOnlyTranslated || state.fillType.colour.getAlpha() != 255 || state.image.getFormat() != Image::ARGB)
        return false;
    // A null clip counts as fast: drawAt then returns without drawing.
    return state.clip == nullptr || dynamic_cast<const RectangleListClip*> (state.clip.get()) != nullptr;
}

void FastImageDraw::drawAt (Graphics& g, const Image& image, int x, int y)
{
    if (! canDrawFast (g, image))
        return g.drawImageAt (image, x, y);

    // The context needs no null test, because canDrawFast has already found it to be the software
    // renderer.
    auto& state = StateAccess::current (*softwareContext (g));
    if (state.clip == nullptr)
        return;
    // A 100 x 50 image drawn at x = -10 without an offset has its origin at -10. The visible area
    // is then 90 wide from device column 0, and the source window below starts at image column 10.
    const Point<int> origin (x + state.transform.offset.x, y + state.transform.offset.y);
    const auto area = Rectangle<int> (origin.x, origin.y, image.getWidth(), image.getHeight()).getIntersection (state.image.getBounds());
    if (area.isEmpty())
        return;

    // BitmapData wants non-const images: these share the pixels.
    auto target = state.image;
    auto source = image;
    const Image::BitmapData out (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(), Image::BitmapData::readWrite);
    const Image::BitmapData in (source, area.getX() - origin.x, area.getY() - origin.y, area.getWidth(), area.getHeight(),
                                Image::BitmapData::readOnly);
    // The row loops assume 4 bytes for an ARGB pixel and 3 for an RGB one. Storage laid out
    // otherwise goes to JUCE before anything has been drawn.
    if (out.pixelStride != 4 || in.pixelStride != (image.getFormat() == Image::ARGB ? 4 : 3))
        return g.drawImageAt (image, x, y);

    // RGB pixels have no alpha, so their rows are converted and copied without reading the
    // destination.
    const bool opaque = image.getFormat() == Image::RGB;
    for (auto r : static_cast<const RectangleListClip&> (*state.clip).clip)
    {
        r = r.getIntersection (area);
        if (r.isEmpty())
            continue;
        // Both pixel windows begin at the top left of area, so the same dx and row address
        // matching pixels in the source and the target.
        const int dx = r.getX() - area.getX(), w = r.getWidth();
        for (int row = r.getY() - area.getY(); row < r.getBottom() - area.getY(); ++row)
        {
            auto* d = reinterpret_cast<uint32*> (out.getPixelPointer (dx, row));
            const auto* s = in.getPixelPointer (dx, row);
            if (opaque)
                copyRgbRow (d, s, w);
            else
                blendRow (d, reinterpret_cast<const uint32*> (s), w);
        }
    }
}

namespace
{
    /** The gradient filler's blends (juce::RenderingHelpers::EdgeTableFillers::Gradient), with
        each pixel read from the picture in place of being computed. */
    struct PictureFiller
    {
        const Image::BitmapData& dest;
        const Image::BitmapData& src;
        // Device position of the picture's top left pixel.
        Point<int> origin;
        PixelARGB* line = nullptr;
        const PixelARGB* srcLine = nullptr;

        // Has to run before the other handlers of a row, because it sets the line pointers they
        // use; EdgeTable::iterate calls it in that order.
        void setEdgeTableYPos (int y) noexcept
        {
            line = reinterpret_cast<PixelARGB*> (dest.getLinePointer (y));
            // Shifting the pointer back by origin.x lets device x index it directly: with origin.x
            // 30, device column 42 reads picture column 12. Only columns within the picture may be
            // read, which the clip check in pictureFillTarget ensures.
            srcLine = reinterpret_cast<const PixelARGB*> (src.getLinePointer (y - origin.y)) - origin.x;
        }
        void handleEdgeTablePixel (int x, int alpha) const noexcept { line[x].blend (srcLine[x], (uint32) alpha); }
        void handleEdgeTablePixelFull (int x) const noexcept { line[x].blend (srcLine[x]); }
        void handleEdgeTableLine (int x, int width, int alpha) const noexcept
        {
            // Partial coverage scales every source pixel by alpha, one at a time; full coverage
            // can go to the faster row blend.
            if (alpha < 0xff)
                for (int i = x; i < x + width; ++i)
                    line[i].blend (srcLine[i], (uint32) alpha);
            else
                handleEdgeTableLineFull (x, width);
        }
        void handleEdgeTableLineFull (int x, int width) const noexcept
        {
            FastImageDraw::blendRow (reinterpret_cast<uint32*> (line + x), reinterpret_cast<const uint32*> (srcLine + x), width);
        }
    };
}

namespace
{
    bool sameRectangles (const RectangleList<int>& a, const RectangleList<int>& b) noexcept
    {
        // The comparison follows the order of the rectangles. The same region split in another way
        // counts as different, which only costs a rebuild of the cached shape.
        if (a.getNumRectangles() != b.getNumRectangles())
            return false;
        for (int i = 0; i < a.getNumRectangles(); ++i)
            if (a.getRectangle (i) != b.getRectangle (i))
                return false;
        return true;
    }
}

namespace
{
    /** Where a fill from a gradient picture draws: served is false where the fast path does
        not serve g or g's clip reaches beyond the picture; state is null where the clip is
        empty (nothing to draw). */
    struct PictureFillTarget
    {
        State* state = nullptr;
        bool served = false;
        Point<int> origin;
        const RectangleList<int>* clip = nullptr;
    };

    PictureFillTarget pictureFillTarget (Graphics& g, const Image& gradientPicture)
    {
        if (gradientPicture.getFormat() != Image::ARGB)
            return {};
        auto* state = fastState (g);
        if (state == nullptr)
            return {};
        // Served with nothing to draw: the caller gets true and does not try a slower way.
        if (state->clip == nullptr)
            return { nullptr, true, {}, nullptr };
        const auto& clip = static_cast<const RectangleListClip&> (*state->clip).clip;
        const auto origin = state->transform.offset;
        const auto clipBounds = clip.getBounds();
        // The fill loops read and write without bounds checks of their own, so the entire clip has
        // to lie within both images. A 200 wide picture at origin x 30 covers device columns 30 up
        // to 230; a clip that ends at 235 is refused.
        if (! (gradientPicture.getBounds() + origin).contains (clipBounds) || ! state->image.getBounds().contains (clipBounds))
            return {};
        // The clip is passed as a pointer into the graphics state, so it holds only until g's clip
        // changes or is restored.
        return { state, true, origin, &clip };
    }
}

bool FastImageDraw::fillPathFromGradientPicture (Graphics& g, const Path& path, uint64 pathKey, const Image& gradientPicture,
                                                 PathShape& shape)
{
    const auto fillTarget = pictureFillTarget (g, gradientPicture);
    // A null state covers two cases, which served tells apart: an empty clip returns true and an
    // unsuitable context or picture false.
    if (fillTarget.state == nullptr)
        return fillTarget.served;
    const auto origin = fillTarget.origin;
    const auto& clip = *fillTarget.clip;
    const auto clipBounds = clip.getBounds();

    // The rasterised shape is reused while key, origin and clip all match. The path itself is not
    // compared, so the caller must give a changed path a new key, or the old outline is drawn.
    if (! shape.valid || shape.pathKey != pathKey || shape.origin != origin || ! sameRectangles (shape.clip, clip))
    {
        // As SavedStateBase::fillPath and fillShape make it.
        const auto trans = AffineTransform().translated (origin);
        if (path.getBoundsTransformed (trans).getSmallestIntegerContainer().intersects (clipBounds))
            shape.table = EdgeTable (clipBounds, path, trans);
        else
            shape.table = EdgeTable (Rectangle<int>());
        // Starts with the table's full bounds and takes the clip away; what remains is cut out of
        // the shape. After that the table covers just the part of the path inside the clip. When
        // the clip fills the bounds nothing remains and the step is skipped.
        RectangleList<int> inverse (shape.table.getMaximumBounds());
        if (inverse.subtract (clip))
            for (auto& r : inverse)
                shape.table.excludeRectangle (r);
        shape.pathKey = pathKey;
        shape.origin = origin;
        // A copy, because the original belongs to the graphics state and may change before the
        // next call.
        shape.clip = clip;
        shape.valid = true;
    }
    if (shape.table.isEmpty())
        return true;

    auto target = fillTarget.state->image;
    auto source = gradientPicture;
    // Both images are mapped whole, so the device coordinates of the edge table index the target's
    // lines without conversion.
    const Image::BitmapData out (target, Image::BitmapData::readWrite);
    const Image::BitmapData in (source, Image::BitmapData::readOnly);
    // Nothing has been drawn at this point, so the caller can still paint the path another way.
    // The shape stays cached.
    if (out.pixelStride != 4 || in.pixelStride != 4)
        return false;
    PictureFiller filler { out, in, origin };
    shape.table.iterate (filler);
    return true;
}

// Does for a ready-made coverage mask what the path version does with an edge table. The mask and
// shaded use the same local coordinates as the picture.
bool FastImageDraw::fillMaskFromGradientPicture (Graphics& g, const Image& mask, Rectangle<int> shaded, const Image& gradientPicture)
{
    if (mask.getFormat() != Image::SingleChannel)
        return false;
    const auto fillTarget = pictureFillTarget (g, gradientPicture);
    if (fillTarget.state == nullptr)
        return fillTarget.served;
    const auto origin = fillTarget.origin;
    const auto& clip = *fillTarget.clip;

    auto target = fillTarget.state->image;
    auto source = gradientPicture;
    auto coverage = mask;
    const Image::BitmapData out (target, Image::BitmapData::readWrite);
    const Image::BitmapData in (source, Image::BitmapData::readOnly);
    const Image::BitmapData cover (coverage, Image::BitmapData::readOnly);
    if (out.pixelStride != 4 || in.pixelStride != 4 || cover.pixelStride != 1)
        return false;
    // Unlike the picture, the mask need not cover the clip: limiting the loops to the part of
    // shaded inside the mask keeps its reads within bounds.
    const auto maskArea = shaded.getIntersection (mask.getBounds()) + origin;
    for (auto r : clip)
    {
        r = r.getIntersection (maskArea);
        for (int y = r.getY(); y < r.getBottom(); ++y)
        {
            auto* d = reinterpret_cast<PixelARGB*> (out.getLinePointer (y));
            // Colour and coverage are both shifted to device columns. With an origin of (30, 40),
            // device pixel (35, 42) takes its colour from picture pixel (5, 2) and its coverage
            // from the same place in the mask.
            const auto* s = reinterpret_cast<const PixelARGB*> (in.getLinePointer (y - origin.y)) - origin.x;
            const auto* a = cover.getLinePointer (y - origin.y) - origin.x;
            // As the edge table of the mask's alpha hands its levels to the gradient filler.
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (const auto alpha = a[x]; alpha == 0xff)
                    d[x].blend (s[x]);
                else if (alpha != 0)
                    d[x].blend (s[x], (uint32) alpha);
        }
    }
    return true;
}
