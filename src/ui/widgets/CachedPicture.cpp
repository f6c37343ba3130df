/*
 * Renders a costly picture once into an image and copies that image on later draws until the size
 * or the key changes. Control enters through draw, which renders when needed, has splitRows sort a
 * blended picture into opaque, translucent and empty rows, and then draws either one prepared
 * image or up to three strips. The strips and the prepared image are derived from the rendered
 * image, so they are renewed after a render. A table shared by the whole program keeps such
 * pictures for components that own none themselves.
 */
#include "CachedPicture.h"
#include "FastImageDraw.h"
#include <array>
#include <memory>
#include <vector>

void CachedPicture::draw (juce::Graphics& g, int w, int h, const Key& key, const std::function<void (juce::Graphics&)>& paintPicture)
{
    if (w <= 0 || h <= 0)
        return;
    // Scaled drawing of the image would blur it: such contexts draw the picture itself.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        paintPicture (g);
        return;
    }
    // The size is compared apart from the key, so callers need not add w and h to it. An RGB image
    // is neither cleared when created nor before it is painted again: paintPicture has to cover
    // all of its pixels, or stale ones stay visible.
    if (image.isNull() || image.getWidth() != w || image.getHeight() != h || key != imageKey)
    {
        if (image.isNull() || image.getWidth() != w || image.getHeight() != h)
            image = juce::Image (pixelFormat, w, h, pixelFormat != juce::Image::RGB, juce::SoftwareImageType());
        else if (pixelFormat != juce::Image::RGB)
            image.clear (image.getBounds());
        {
            juce::Graphics ig (image);
            paintPicture (ig);
        }
        imageKey = key;
        ++renders;
        splitRows();
        // The prepared image is only marked stale here; it is built when a context that can use it
        // comes along.
        fastValid = false;
    }
    // Drawn directly, the picture's own fills set their colours: the caller's current
    // translucent colour must not dim the image either.
    g.setOpacity (1.0f);
    if (FastImageDraw::canDrawFast (g, image))
    {
        if (! fastValid)
            makeFastImage();
        return FastImageDraw::drawAt (g, fastImage, 0, fastTop);
    }
    if (opaqueRows.isNull())
        return FastImageDraw::drawAt (g, image, 0, 0);
    // Copying an opaque pixel and blending it give the same pixel.
    if (rowsAbove.isValid())
        FastImageDraw::drawAt (g, rowsAbove, 0, aboveTop);
    FastImageDraw::drawAt (g, opaqueRows, 0, opaqueTop);
    if (rowsBelow.isValid())
        FastImageDraw::drawAt (g, rowsBelow, 0, belowTop);
}

// Works on the finished image, so it has to run after the painting. Example with 20 rows: 0-1
// empty, 2-4 translucent, 5-14 opaque, 15-17 translucent, 18-19 empty. The opaque run gives
// opaqueTop 5 and belowTop 15, rowsAbove takes rows 2-4 with aboveTop 2, rowsBelow takes rows
// 15-17, and the empty edges are left out. With fewer than four opaque rows in a run opaqueRows
// stays null, which tells draw to blend the whole image.
void CachedPicture::splitRows()
{
    opaqueRows = rowsAbove = rowsBelow = {};
    if (pixelFormat == juce::Image::RGB)
        return;

    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto rowIs = [&] (int y, auto&& test) {
        auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < w; ++x)
            if (! test (p[x]))
                return false;
        return true;
    };
    const auto opaque = [] (juce::PixelARGB p) { return p.getAlpha() == 255; };
    // Blending a pixel of all zeros changes nothing.
    const auto empty = [] (juce::PixelARGB p) { return p.getNativeARGB() == 0; };

    int bestTop = 0, bestLength = 0;
    for (int y = 0; y < h;)
    {
        if (! rowIs (y, opaque))
        {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < h && rowIs (end, opaque))
            ++end;
        // Only a longer run replaces the best one, so of two equal runs the upper one is kept.
        if (end - y > bestLength)
        {
            bestTop = y;
            bestLength = end - y;
        }
        y = end;
    }
    // A few opaque rows are not worth three draws.
    if (bestLength < 4)
        return;

    opaqueTop = bestTop;
    belowTop = bestTop + bestLength;
    opaqueRows = juce::Image (juce::Image::RGB, w, bestLength, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData out (opaqueRows, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < bestLength; ++y)
        {
            auto* src = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (bestTop + y));
            auto* dst = reinterpret_cast<juce::PixelRGB*> (out.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                dst[x].set (src[x]);
        }
    }

    int firstShown = 0;
    while (firstShown < opaqueTop && rowIs (firstShown, empty))
        ++firstShown;
    int lastShown = h;
    while (lastShown > belowTop && rowIs (lastShown - 1, empty))
        --lastShown;
    aboveTop = firstShown;
    // A clipped image refers to the pixels of the whole one instead of copying them, unlike
    // opaqueRows, which needs its own store because its format differs.
    if (firstShown < opaqueTop)
        rowsAbove = image.getClippedImage ({ 0, firstShown, w, opaqueTop - firstShown });
    if (lastShown > belowTop)
        rowsBelow = image.getClippedImage ({ 0, belowTop, w, lastShown - belowTop });
}

// A blended picture is only clipped to its shown rows: with rows 2-17 shown of 20, fastTop is 2
// and the height 18 - 2 = 16. An opaque one is converted to ARGB. That copy's store is reused
// while size and format fit and nobody else holds it; otherwise a new one is made, so that another
// holder's pixels are not overwritten.
void CachedPicture::makeFastImage()
{
    fastValid = true;
    fastTop = 0;
    if (pixelFormat != juce::Image::RGB)
    {
        fastImage = image;
        if (opaqueRows.isValid())
        {
            const int bottom = rowsBelow.isValid() ? belowTop + rowsBelow.getHeight() : belowTop;
            fastTop = rowsAbove.isValid() ? aboveTop : opaqueTop;
            fastImage = image.getClippedImage ({ 0, fastTop, image.getWidth(), bottom - fastTop });
        }
        return;
    }
    // An opaque pixel set and the same pixel blended are one: the copy carries alpha 255.
    if (fastImage.getBounds() != image.getBounds() || fastImage.getFormat() != juce::Image::ARGB || fastImage.getReferenceCount() > 1)
        fastImage = juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (fastImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < in.height; ++y)
    {
        auto* src = reinterpret_cast<const juce::PixelRGB*> (in.getLinePointer (y));
        auto* dst = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        for (int x = 0; x < in.width; ++x)
            dst[x].set (src[x]);
    }
}

// Searches the entries for the component and takes a dead entry, or a new one, when it has none.
// Entries are held by pointer so that references handed out earlier stay valid when the vector
// grows. Since an entry is added only when no dead one was found, the table grows no larger than
// the number of its components alive at one time.
CachedPicture& CachedPicture::of (juce::Component& c, Slot slot)
{
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> owner;
        std::array<CachedPicture, numSlots> pictures;
    };
    static std::vector<std::unique_ptr<Entry>> entries;
    Entry* free = nullptr;
    for (auto& e : entries)
    {
        if (e->owner.getComponent() == &c)
            return e->pictures[(size_t) slot];
        if (e->owner == nullptr)
        {
            // Frees the dead owner's pixels and makes the next owner's first draw render anew.
            for (auto& p : e->pictures)
                p.clear();
            if (free == nullptr)
                free = e.get();
        }
    }
    if (free == nullptr)
    {
        entries.push_back (std::make_unique<Entry>());
        free = entries.back().get();
    }
    free->owner = &c;
    return free->pictures[(size_t) slot];
}
