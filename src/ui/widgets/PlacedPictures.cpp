#include "PlacedPictures.h"
#include "ui/widgets/FastImageDraw.h"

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
        if (scratch.getWidth() < right || scratch.getHeight() < bottom)
        {
            const auto round = [] (int v) { return (v + 63) & ~63; };
            scratch = Image (Image::ARGB, round (jmax (right, scratch.getWidth())), round (jmax (bottom, scratch.getHeight())),
                             false, SoftwareImageType());
        }
        return scratch;
    }
}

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
    }
    entry->lastUse = ++useClock;

    const auto at = *origin;
    entry->picture.draw (g, w, h, placed, [&] (Graphics& picture) {
        ++renders;
        auto area = scratchCovering (at.x + w, at.y + h).getClippedImage ({ at.x, at.y, w, h });
        area.clear (area.getBounds());
        {
            Graphics scratch (area);
            paintLayer (scratch);
        }
        // The picture starts clear: blending onto it copies the premultiplied pixels.
        picture.drawImageAt (area, 0, 0);
    });
}
