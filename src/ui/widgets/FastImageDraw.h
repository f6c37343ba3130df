#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

/** Draws an image at a whole-pixel position as Graphics::drawImageAt does, pixel for pixel,
    with row loops that blend four pixels at a time where JUCE blends one: a window's repaint
    draws the same full-size pictures (backgrounds, glows, the frame's vignette) many times a
    second. The fast path serves software contexts drawing at unit scale onto ARGB images with
    rectangular clips; everything else is drawn by drawImageAt. Message thread. */
class FastImageDraw
{
public:
    /** Draws image (ARGB or RGB) with its top left at (x, y) of g, as g.drawImageAt would. */
    static void drawAt (juce::Graphics& g, const juce::Image& image, int x, int y);

    /** Fills area of g with colour, as g.fillRect (area) does with that colour set. */
    static void fillRect (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour);

    /** Where g's origin lies on the image it draws onto, when g is a software context that
        draws only translated (at unit scale); nullopt otherwise. A picture drawn at that very
        position rounds its edges and gradients as drawing there directly does. */
    static std::optional<juce::Point<int>> getDeviceOrigin (juce::Graphics& g);

    /** Whether drawAt can take the fast path for this context now; tests read it. */
    static bool canDrawFast (juce::Graphics& g, const juce::Image& image);

    /** A path's edge table on a context's device, clipped as the context clips it: the shape
        Graphics::fillPath fills. Kept by the caller while the path, the origin and the clip
        stay, so an unchanged shape is not traced again. */
    struct PathShape
    {
        juce::EdgeTable table { juce::Rectangle<int>() };
        juce::uint64 pathKey = 0;
        juce::Point<int> origin;
        juce::RectangleList<int> clip;
        bool valid = false;
    };

    /** Fills path (g's coordinates) with the pixels of gradientPicture, each blended as
        g.fillPath blends a gradient fill's pixel: the picture holds that gradient at g's
        origin, as g.fillRect of it onto clear pixels draws it, so the pixels are those of
        filling the path with the gradient. pathKey names the path for shape. False, having
        drawn nothing, where the fast path does not serve g (see above) or g's clip reaches
        beyond the picture: the caller then fills the path itself. */
    static bool fillPathFromGradientPicture (juce::Graphics& g, const juce::Path& path, juce::uint64 pathKey,
                                             const juce::Image& gradientPicture, PathShape& shape);

    /** Fills g's pixels through an 8-bit coverage mask (SingleChannel, its top left at g's
        origin) with the pixels of gradientPicture, as g.setGradientFill and
        g.drawImageAt (mask, 0, 0, true) draw them (gradientPicture as above). False, having
        drawn nothing, where the fast path does not serve g or g's clip reaches beyond the
        picture: the caller then draws the mask itself. Only the mask's pixels in shaded (its
        coordinates) are read: the caller knows the rest to be zero. */
    static bool fillMaskFromGradientPicture (juce::Graphics& g, const juce::Image& mask, juce::Rectangle<int> shaded,
                                             const juce::Image& gradientPicture);

    /** The row loops, exposed for tests: dest = src over dest for premultiplied ARGB pixels,
        the same arithmetic as juce::PixelARGB::blend. */
    static void blendRow (juce::uint32* dest, const juce::uint32* src, int width) noexcept;
    /** dest = colour over dest, colour premultiplied ARGB. */
    static void blendRow (juce::uint32* dest, juce::uint32 colour, int width) noexcept;
};
