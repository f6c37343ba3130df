/*
 * Keeps the rendered pictures of a paint callback and draws them again instead of running the
 * callback. A picture is stored per key, device position and size; on a miss the layer is rendered
 * in a shared scratch image, trimmed to what it drew and stored, replacing the least recently used
 * entry when full. Cases the scratch cannot reproduce are painted directly. The scratch image is
 * static and unlocked, so drawing must stay on one thread.
 */
#include "PlacedPictures.h"
#include "FastImageDraw.h"
#include <cstring>

using namespace juce;

namespace
{
    /** Positions beyond this draw directly rather than grow the shared scratch image. */
    constexpr int maxPlacedExtent = 2048;

    /** The scratch image pictures are drawn in at their device position: a sub-image's
        context is its parent's, clipped and moved, so it rounds as the shown one does. */
    Image scratchCovering (int right, int bottom)
    {
        static Image scratch;
        // Sizes round up to multiples of 64, so 130 becomes 192 and small moves do not reallocate.
        // Taking the larger of old and new keeps one dimension from shrinking while the other
        // grows.
        if (scratch.getWidth() < right || scratch.getHeight() < bottom)
        {
            const auto round = [] (int v) { return (v + 63) & ~63; };
            scratch = Image (Image::ARGB, round (jmax (right, scratch.getWidth())), round (jmax (bottom, scratch.getHeight())),
                             false, SoftwareImageType());
        }
        return scratch;
    }
}

// At least one entry is needed: with a capacity of 0 the search for one to replace would find
// none.
PlacedPictures::PlacedPictures (int n) : capacity (jmax (1, n)) {}

bool& PlacedPictures::keepsPictures()
{
    static bool keeps = true;
    return keeps;
}

void PlacedPictures::clear()
{
    entries.clear();
}

void PlacedPictures::draw (Graphics& g, int w, int h, const CachedPicture::Key& key,
                           const std::function<void (Graphics&)>& paintLayer)
{
    if (w <= 0 || h <= 0)
        return;
    const auto origin = FastImageDraw::getDeviceOrigin (g);
    // A clip inside the layer would bound its edges elsewhere than the picture's.
    if (! keepsPictures() || ! origin.has_value() || origin->x < 0 || origin->y < 0 || origin->x + w > maxPlacedExtent
        || origin->y + h > maxPlacedExtent || g.getClipBounds() != Rectangle<int> (w, h))
        return paintLayer (g);

    auto placed = key;
    // Position is part of the key because edges can round differently there: the same layer at x =
    // 10 and x = 11 gets two entries.
    placed.add (origin->x).add (origin->y).add (w).add (h);

    Entry* entry = nullptr;
    for (auto& e : entries)
        if (e->key == placed)
            entry = e.get();
    if (entry == nullptr)
    {
        if ((int) entries.size() < capacity)
            entry = entries.emplace_back (std::make_unique<Entry>()).get();
        else
            for (auto& e : entries)
                if (entry == nullptr || e->lastUse < entry->lastUse)
                    entry = e.get();
        entry->key = placed;
        render (*entry, *origin, w, h, paintLayer);
    }
    entry->lastUse = ++useClock;
    // A layer that drew nothing keeps its entry with a null picture, so it is not rendered again
    // on the next paint.
    if (entry->picture.isNull())
        return;
    if (FastImageDraw::canDrawFast (g, entry->picture))
        return FastImageDraw::drawAt (g, entry->picture, entry->at.x, entry->at.y);
    // JUCE draws images at the current colour's opacity.
    const Graphics::ScopedSaveState save (g);
    g.setColour (Colours::black);
    g.drawImageAt (entry->picture, entry->at.x, entry->at.y);
}

void PlacedPictures::render (Entry& entry, Point<int> origin, int w, int h, const std::function<void (Graphics&)>& paintLayer)
{
    ++renders;
    auto area = scratchCovering (origin.x + w, origin.y + h).getClippedImage ({ origin.x, origin.y, w, h });
    // The sub-image shares the scratch's pixels, which still hold the previous layer.
    area.clear (area.getBounds());
    {
        Graphics scratch (area);
        paintLayer (scratch);
    }

    // Only the rows and columns the layer drew in are kept.
    Rectangle<int> drawn;
    {
        const Image::BitmapData data (area, Image::BitmapData::readOnly);
        // The bounds start inverted, so right > left holds once a pixel is found. Pixels at x = 3
        // and x = 7 give left 3 and right 8, a width of 5.
        int left = w, right = 0, top = h, bottom = 0;
        for (int y = 0; y < h; ++y)
        {
            const auto* row = reinterpret_cast<const uint32*> (data.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                if (row[x] != 0)
                {
                    left = jmin (left, x);
                    right = jmax (right, x + 1);
                    top = jmin (top, y);
                    bottom = y + 1;
                }
        }
        if (right > left)
            drawn = { left, top, right - left, bottom - top };
    }
    entry.at = drawn.getPosition();
    entry.picture = {};
    if (drawn.isEmpty())
        return;
    entry.picture = Image (Image::ARGB, drawn.getWidth(), drawn.getHeight(), false, SoftwareImageType());
    const Image::BitmapData in (area, drawn.getX(), drawn.getY(), drawn.getWidth(), drawn.getHeight(), Image::BitmapData::readOnly);
    const Image::BitmapData out (entry.picture, Image::BitmapData::writeOnly);
    // Copies row by row because the two images can have different line strides. This fills the
    // whole new picture, which was created uncleared.
    for (int y = 0; y < drawn.getHeight(); ++y)
        std::memcpy (out.getLinePointer (y), in.getLinePointer (y), (size_t) drawn.getWidth() * sizeof (uint32));
}
