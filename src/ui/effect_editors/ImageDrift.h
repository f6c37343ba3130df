#pragma once

#include <juce_graphics/juce_graphics.h>
#include <memory>
#include <vector>

/** Fades a picture and draws it back into itself through a transform, as multiplying its
    alphas, taking a copy, clearing it and drawing the copy with high resampling quality
    would, pixel for pixel; but rows and pixels that are empty (most of a sparse trail) cost
    next to nothing, and no image is allocated once the sizes settle. Message thread. */
class ImageDrift
{
public:
    /** image must be ARGB; transform maps the old picture onto the new one. */
    void apply (juce::Image& image, float alphaMultiplier, const juce::AffineTransform& transform);

private:
    juce::Image spare;
    /** The pixels the transformed picture covers, with their edge coverage. */
    std::unique_ptr<juce::EdgeTable> coverage;
    juce::Rectangle<int> coverageBounds;
    juce::AffineTransform coverageTransform;
    /** Per row of the faded picture: whether any pixel is not empty. */
    std::vector<juce::uint8> rowUsed;
};
