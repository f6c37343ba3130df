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

    /** The row loops, exposed for tests: dest = src over dest for premultiplied ARGB pixels,
        the same arithmetic as juce::PixelARGB::blend. */
    static void blendRow (juce::uint32* dest, const juce::uint32* src, int width) noexcept;
    /** dest = colour over dest, colour premultiplied ARGB. */
    static void blendRow (juce::uint32* dest, juce::uint32 colour, int width) noexcept;
};
