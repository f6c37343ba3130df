/*
 * Turns queued stereo samples into a picture that feeds back into itself: each render fades the
 * old picture, plots the new samples as pixels and one glowing line, then turns and zooms the
 * result for the next render. With too few samples waiting, the picture is shown again unchanged.
 * The level carries over between frames and colours the line, while rotation, zoom and fade drift
 * at random during one beat of the bar.
 */
#include "Goniometer.h"
#include "AfterimageFade.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    // Subtracting the floor wraps the hue into 0..1: 0.9 raised by 0.3 gives 0.2.
    Colour withHueRaised (Colour c, float by)
    {
        float h = c.getHue() + by;
        return c.withHue (h - std::floor (h));
    }
}

Goniometer::Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right)
    : XY_Graph (nullptr, -1, -1), leftQueue (std::move (left)), rightQueue (std::move (right))
{
    hueShift = 0.01f;
    saturationFactor = 1.4f;
    brightnessFactor = 0.95f;
    baseHueOffset = 0.5f;
    leftSamples.insertMultiple (0, 0.0f, 200);
    rightSamples.insertMultiple (0, 0.0f, 200);
}

Goniometer::~Goniometer() = default;

void Goniometer::resized()
{
    XY_Graph::resized();
    // Rescaling keeps the trails through a resize. Below 100 pixels either way the picture keeps
    // its last size, and showPicture() stretches it to the base's image.
    if (getWidth() >= 100 && getHeight() >= 100)
        picture = picture.rescaled (getWidth(), getHeight());
}

bool Goniometer::graphChanged()
{
    return leftQueue != nullptr && rightQueue != nullptr && leftQueue->getNumReady() >= minSamplesPerFrame;
}

void Goniometer::renderGraph()
{
    // The base clears its image before each render; the picture itself persists.
    const auto showPicture = [this]
    {
        Graphics out (graphImage);
        out.drawImage (picture, graphImage.getBounds().toFloat());
    };
    if (leftQueue == nullptr || rightQueue == nullptr || leftQueue->getNumReady() < minSamplesPerFrame)
    {
        showPicture();
        return;
    }
    // One count serves both queues, so left and right are asked for equally many samples. The
    // buffers only ever grow, so a later frame with fewer samples allocates nothing.
    const int n = leftQueue->getNumReady();

    if (leftSamples.size() < n)
        leftSamples.resize (n);
    if (rightSamples.size() < n)
        rightSamples.resize (n);
    const int got = leftQueue->readLatest (leftSamples.getRawDataPointer(), n, 0);
    rightQueue->readLatest (rightSamples.getRawDataPointer(), n, 0);

    if (sharedData->playHead.getBeatInBar() == 1)
    {
        // A bounded random walk, one step per render while the beat lasts: for rotation and zoom a
        // random 0 adds 0.01, 0.5 adds nothing and values near 1 take almost 0.01 away.
        auto& r = Random::getSystemRandom();
        rotation = jlimit (-0.05f, 0.05f, rotation + 0.01f - 0.02f * r.nextFloat());
        zoom = jlimit (0.95f, 1.5f, zoom + 0.01f - 0.02f * r.nextFloat());
        fade = jlimit (0.5f, 0.99f, fade + 0.05f - 0.1f * r.nextFloat());
    }

    fadeAfterimage (picture, fade);

    const int W = picture.getWidth(), H = picture.getHeight();
    const auto text = findColour (StyleSheet::textColourId);
    Path path;
    for (int i = 0; i < got; ++i)
    {
        const float L = leftSamples.getUnchecked (i), R = rightSamples.getUnchecked (i);
        // Full scale reaches a quarter of the picture from its centre: with W = 600, L = 1 gives x
        // = 450. L = 2 gives 600, just outside, hence the bounds check before the pixel is set.
        const int x = W / 2 + (int) ((float) (W / 4) * L);
        const int y = H / 2 + (int) ((float) (H / 4) * R);
        if (i == 0)
            path.startNewSubPath ((float) x, (float) y);
        else
            path.lineTo ((float) x, (float) y);

        const float mean = 0.5f * std::abs (L) + 0.5f * std::abs (R);
        // The logarithm of 0 is not finite, so silence counts as -100 dB. A mean of 0.1 is -20 dB
        // and gives g = 0.8.
        const float db = mean > 0.0f ? 20.0f * std::log10 (mean) : -100.0f;
        const float g = jlimit (0.0f, 1.0f, (db + 100.0f) / 100.0f);
        if (isPositiveAndBelow (x, W) && isPositiveAndBelow (y, H))
            picture.setPixelAt (x, y, withHueRaised (text, 0.5f * g).withSaturation (0.6f * std::sqrt (g) + 0.4f).withAlpha ((uint8) 255));
        // Each sample moves the level 0.4 % of the way towards g, so the smoothing follows the
        // number of samples, not the frame rate.
        level = 0.996f * level + 0.004f * g;
    }

    const auto c = withHueRaised (text, 0.6f * level + 0.05f).withBrightness (0.75f * level + 0.25f).withSaturation (level);
    ColourGradient gradient (c.withAlpha ((uint8) 128), (float) (W / 2), (float) (H / 2),
                             withHueRaised (c, 0.1f).withAlpha ((uint8) 26), 0.0f, 0.0f, true);
    gradient.addColour (0.4 + 0.2 * level, withHueRaised (c, 0.1f).withAlpha ((uint8) 76));

    {
        Graphics g (picture);
        g.setGradientFill (gradient);
        g.strokePath (path, PathStrokeType (2.4f));
    }
    // The zoomed copy replaces the picture: drawn over it, each render would add back the
    // alpha the fade took, and the trail would fill the scope instead of fading. The spare
    // image is reused, so a frame allocates no image.
    if (spare.getBounds() != picture.getBounds())
        spare = Image (Image::ARGB, W, H, true);
    std::swap (spare, picture);
    // The swapped-in image still holds older content, which would show through the transparent
    // parts of the new frame.
    picture.clear (picture.getBounds());
    {
        Graphics g (picture);
        const auto centre = Point<float> ((float) W * 0.5f, (float) H * 0.5f);
        g.drawImageTransformed (spare, AffineTransform::rotation (rotation * MathConstants<float>::halfPi, centre.x, centre.y)
                                           .scaled (zoom, zoom, centre.x, centre.y));
    }
    showPicture();
}
