#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One cached layer of the knob face: its vector drawing (SVG text, tinted to the knob's
    colour before parsing), the parsed drawing and the image it was last rendered into.
    0 the track, 1 the body with its pointer, 2 the light ring, 3 the pointer glow.
    Message thread. */
struct KnobLayer
{
    static constexpr int numLayers = 4;

    /** The untinted artwork of a layer (0..3): greys only, so that tinting gives every
        grey the theme's hue at its own brightness. Empty for any other index. */
    static juce::String getArtwork (int layer);

    /** text with every grey "#RRGGBB" of brightness i / 256 replaced by base at that
        brightness, for i = 0 to 256 (and "white" by base at full brightness). */
    static juce::String tint (const juce::String& text, juce::Colour base);

    /** The drawing of a layer for a base colour, its colour white replaced by white, and its
        tinted text in drawingText; copies of one made earlier for the same colours. Message
        thread. */
    static std::unique_ptr<juce::Drawable> createDrawing (int layer, juce::Colour base, juce::Colour white,
                                                         juce::String& drawingText);

    /** The image needs rendering again. */
    bool dirty = true;
    juce::String drawingText;
    std::unique_ptr<juce::Drawable> drawing;
    juce::Image image { juce::Image::ARGB, 50, 50, true };
    /** The part of the image the drawing was last rendered into; the rest is transparent. */
    juce::Rectangle<int> area;
    /** The drawing's outline as last rendered (the track only), in component pixels. */
    juce::Path outline;
    /** The outline's coverage as last rendered (the track only): one byte per component pixel. */
    juce::Image mask;
    /** The drawing unturned, at upright.scale times the component's pixels (the body and the
        pointer glow only): a paint turns it to the pointer angle instead of drawing the
        vector artwork again. */
    struct Upright
    {
        bool dirty = true;
        juce::Image image;
        /** Component position of the image's top-left corner. */
        juce::Point<float> origin;
        float scale = 2.0f;
    } upright;
    /** Renders of the drawing since construction, turned or upright (diagnostics and tests). */
    int renderCount = 0;
};
