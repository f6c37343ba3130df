#pragma once

#include <juce_graphics/juce_graphics.h>

/** The picture of a fading trail (the ring modulator's scope, the transfer-curve view): at
    each step its alpha is multiplied by a fade and it is replaced by itself drawn through a
    transform, so earlier drawings fade out while they move. It keeps the areas that can hold
    visible pixels (what was drawn, and after each step what the copy left visible); outside
    them every pixel is transparent and a step would leave it so, so a step fades, clears
    and copies only those areas. Message thread. */
class FadingTrail
{
public:
    /** Gives the picture a new size: cleared, or the old picture rescaled (which may then
        hold anything anywhere). */
    void setSize (int width, int height, bool keepPicture);

    /** Multiplies every alpha by fade (0..1) as Image::multiplyAllAlphas does, then replaces
        the picture by itself drawn through transform with high resampling quality. */
    void step (float fade, const juce::AffineTransform& transform);

    /** Where the next step through transform may change pixels: the content and where the
        copy takes it. */
    juce::RectangleList<int> getStepReach (const juce::AffineTransform& transform) const;

    /** Notes that something was drawn into the picture inside area (picture pixels). */
    void addDrawn (juce::Rectangle<float> area);

    /** The picture; draw into it, then tell addDrawn where. */
    juce::Image& getPicture() noexcept { return picture; }
    const juce::Image& getPicture() const noexcept { return picture; }
    /** Where the picture may hold anything but transparent pixels. */
    const juce::RectangleList<int>& getContent() const noexcept { return content; }
    juce::Rectangle<int> getContentArea() const noexcept { return content.getBounds(); }

    /** Draws the picture at the origin, unscaled, leaving out its transparent rest. */
    void drawAtOrigin (juce::Graphics& g) const;

private:
    juce::Image picture { juce::Image::ARGB, 1, 1, true };
    /** The previous step's picture while the next one is drawn from it. */
    juce::Image spare;
    /** Disjoint areas outside which the picture (and the spare image) is transparent. */
    juce::RectangleList<int> content, spareContent;
};
