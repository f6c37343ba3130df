#pragma once

#include "CachedPicture.h"
#include <memory>
#include <vector>

/** Pictures of one layer of a view (a single fill, drawn over whatever lies below), kept by
    key for the few most recent keys, so a layer whose colour follows a level comes back to
    pictures it has shown. Each picture is drawn at the very device position where it is
    shown: JUCE rounds edges and gradients by absolute position, so a picture drawn elsewhere
    would differ at its anti-aliased edges. Blending a layer's picture gives the pixels of
    drawing the layer directly; the context draws the layer itself when it is scaled, is not
    a software one, or clips the layer's area. Message thread. */
class PlacedPictures
{
public:
    /** capacity: the number of pictures kept. */
    explicit PlacedPictures (int capacity);

    /** Draws the w x h layer at g's origin: paintLayer must draw one fill (or several that do
        not overlap) and nothing outside 0, 0, w, h; key sums up everything it depends on but
        the position. */
    void draw (juce::Graphics& g, int w, int h, const CachedPicture::Key& key,
               const std::function<void (juce::Graphics&)>& paintLayer);

    /** How often a picture was drawn anew; tests read it. */
    int getRenderCount() const noexcept { return renders; }

    /** Forgets every picture. */
    void clear();

    /** While false, every layer is drawn directly; tests compare both ways. */
    static bool& keepsPictures();

private:
    struct Entry
    {
        CachedPicture::Key key;
        /** The drawn part of the layer (blending clear pixels changes nothing) and where it
            lies in the layer. */
        juce::Image picture;
        juce::Point<int> at;
        juce::uint64 lastUse = 0;
    };
    void render (Entry& entry, juce::Point<int> origin, int w, int h, const std::function<void (juce::Graphics&)>& paintLayer);

    std::vector<std::unique_ptr<Entry>> entries;
    int capacity;
    juce::uint64 useClock = 0;
    int renders = 0;
};
