#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstring>
#include <functional>

/** A picture drawn once into an image and drawn again from it while what it depends on
    (summed up in a key) stays the same. Used for backgrounds, gradients and overlays that
    cost far more to draw than to copy. The image is used only where the context draws at
    unit scale, so the pixels are those of drawing the picture directly; scaled contexts
    draw directly. Message thread. */
class CachedPicture
{
public:
    /** What a picture depends on, hashed as it is built. */
    class Key
    {
    public:
        Key& add (juce::uint64 v) noexcept
        {
            for (int i = 0; i < 8; ++i)
            {
                hash ^= (v >> (8 * i)) & 0xff;
                hash *= 1099511628211ull;
            }
            return *this;
        }
        Key& add (int v) noexcept { return add ((juce::uint64) (juce::uint32) v); }
        Key& add (juce::int64 v) noexcept { return add ((juce::uint64) v); }
        Key& add (float v) noexcept
        {
            juce::uint32 bits;
            std::memcpy (&bits, &v, sizeof (bits));
            return add ((juce::uint64) bits);
        }
        Key& add (juce::Colour c) noexcept { return add ((juce::uint64) c.getARGB()); }
        Key& add (juce::Point<float> p) noexcept { return add (p.x).add (p.y); }
        Key& add (juce::Rectangle<int> r) noexcept { return add (r.getX()).add (r.getY()).add (r.getWidth()).add (r.getHeight()); }

        bool operator== (const Key& other) const noexcept { return hash == other.hash; }
        bool operator!= (const Key& other) const noexcept { return hash != other.hash; }

    private:
        juce::uint64 hash = 14695981039346656037ull;
    };

    /** format: RGB for an opaque picture (copied), ARGB for one with transparency (blended). */
    explicit CachedPicture (juce::Image::PixelFormat format = juce::Image::ARGB) : pixelFormat (format) {}

    /** Draws the picture of size w x h at the context's origin: from the image when the key
        matches the one it was drawn with, after drawing it anew otherwise. The image is drawn
        at full opacity, so the context's colour is left opaque. */
    void draw (juce::Graphics& g, int w, int h, const Key& key, const std::function<void (juce::Graphics&)>& paintPicture);

    /** Counts the different images a view has shown, for its key: the image last seen is held,
        so its pixels cannot be freed and another image take their address. */
    class ImageGeneration
    {
    public:
        juce::uint64 operator() (const juce::Image& current)
        {
            if (current != seen)
            {
                seen = current;
                ++generation;
            }
            return generation;
        }

    private:
        juce::Image seen;
        juce::uint64 generation = 0;
    };

    /** The shared painters' pictures kept for a component, one per slot; the picture of a
        deleted component is forgotten and its place reused. */
    enum Slot { glowSlot, twoTonePanelSlot, raisedFaceSlot, numSlots };
    static CachedPicture& of (juce::Component& c, Slot slot);

    /** Forgets the image (the next draw paints it anew). */
    void clear()
    {
        image = {};
        opaqueRows = {};
        fastImage = {};
        fastValid = false;
    }

    /** How often the picture was drawn into the image; tests read it. */
    int getRenderCount() const noexcept { return renders; }

private:
    /** Splits a blended picture into its rows: the longest run of fully opaque rows is copied
        from an image without alpha, fully transparent rows at the edges are skipped and only
        the rest is blended, with the pixels blending the whole image would give. */
    void splitRows();
    void makeFastImage();

    juce::Image::PixelFormat pixelFormat;
    juce::Image image;
    /** The opaque run of a blended picture, its rows above and below it (still blended). */
    juce::Image opaqueRows, rowsAbove, rowsBelow;
    int aboveTop = 0, opaqueTop = 0, belowTop = 0;
    /** What the four-pixel loops draw: an opaque picture as ARGB (whole pixels copy fastest),
        a blended one without its empty rows at the edges. */
    juce::Image fastImage;
    int fastTop = 0;
    bool fastValid = false;
    Key imageKey;
    int renders = 0;
};
