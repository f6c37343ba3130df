/*
 * Runs ImageDrift beside a plain JUCE version of the same fade and transform and requires
 * identical pixels after each frame. Both pictures start empty, receive the same marks every
 * fourth frame and feed their own result into the next frame, so a small error has time to build
 * up and show. The cases vary the picture's shape, its content and the transform.
 */
#include "ui/UiTestKit.h"
#include "ui/effect_editors/ImageDrift.h"
#include <gtest/gtest.h>

namespace image_drift_test
{

using namespace juce;

namespace
{
    /** What the drift stands for: JUCE's alpha multiply, a copy, a clear and a transformed
        draw at high quality. */
    void driftWithJuce (Image& image, float alpha, const AffineTransform& t)
    {
        // The fade comes before the copy, so the transformed draw reads pixels that are already
        // faded.
        image.multiplyAllAlphas (alpha);
        // Has to be a deep copy: a plain assignment would share the pixels, and the clear below
        // would wipe the source as well.
        const auto copy = image.createCopy();
        image.clear (image.getBounds());
        Graphics g (image);
        // Resampling quality changes the resulting pixels, so it is set before the draw.
        g.setImageResamplingQuality (Graphics::highResamplingQuality);
        g.drawImageTransformed (copy, t);
    }

    using Painter = std::function<void (Graphics&, int w, int h)>;
}

// Frame after frame, with new marks drawn in between, the drift gives JUCE's pixels: sparse
// dots, marks at every edge, a dense picture, for pictures of several shapes and transforms.
TEST (ImageDrift, GivesThePixelsOfJucesFadeAndTransformedDraw)
{
    const Painter dots = [] (Graphics& g, int w, int h) {
        // The fixed seed gives both pictures the same dots; a different sequence for each would
        // make the comparison meaningless.
        Random random (3);
        for (int i = 0; i < 6; ++i)
        {
            g.setColour (Colour ((uint8) random.nextInt (256), (uint8) random.nextInt (256), (uint8) random.nextInt (256), 0.33f));
            g.fillEllipse (random.nextFloat() * (float) w, random.nextFloat() * (float) h, 4.0f, 4.0f);
        }
    };
    const Painter edges = [] (Graphics& g, int w, int h) {
        g.setColour (Colour (0xc040a0f0));
        g.fillRect (0.0f, 0.0f, 4.0f, (float) h);
        g.fillRect ((float) w - 4.0f, 0.0f, 4.0f, (float) h);
        g.setColour (Colour (0x80ffffff));
        // The height of 1.5 leaves the second row half covered, which adds a softer alpha at the
        // edge.
        g.fillRect (0.0f, 0.0f, (float) w, 1.5f);
        g.fillRect (0.0f, (float) h - 1.0f, (float) w, 1.0f);
    };
    const Painter dense = [] (Graphics& g, int w, int h) {
        g.setGradientFill (ColourGradient (Colour (0xf0ff8000), 0.0f, 0.0f, Colour (0x100040ff), (float) w, (float) h, true));
        g.fillAll();
    };
    struct Case
    {
        const char* name;
        int w, h;
        Painter paint;
        AffineTransform (*transform) (float w, float h);
    };
    // Shrinks by half a percent towards a point low in the middle. At a width of 240 the centre is
    // x = 120, so x = 0 moves to 120 - 120 * 0.995 = 0.6, a fraction that needs resampling.
    const auto towardsLowerCentre = [] (float w, float h) { return AffineTransform::scale (0.995f, 0.995f, w * 0.5f, h * 0.9f); };
    // Unequal scales and a fractional shift, so that the two axes cannot be mixed up unnoticed.
    const auto shrinkAndShift = [] (float w, float h) { return AffineTransform::scale (0.9f, 0.97f, w * 0.2f, h).translated (1.3f, -0.4f); };
    const Case cases[] = {
        { "dots", 240, 240, dots, towardsLowerCentre },
        { "edges", 173, 97, edges, towardsLowerCentre },
        { "dense", 64, 150, dense, towardsLowerCentre },
        { "dots, another transform", 120, 80, dots, shrinkAndShift },
        { "edges, another transform", 90, 90, edges, shrinkAndShift },
    };

    for (const auto& c : cases)
    {
        const auto t = c.transform ((float) c.w, (float) c.h);
        Image expected (Image::ARGB, c.w, c.h, true, SoftwareImageType());
        Image got (Image::ARGB, c.w, c.h, true, SoftwareImageType());
        // One object serves the 12 frames of a case, so anything it keeps between calls is
        // exercised too.
        ImageDrift drift;
        for (int frame = 0; frame < 12; ++frame)
        {
            // Marks are added at frames 0, 4 and 8; the frames between drift what is already
            // there.
            if (frame % 4 == 0)
                for (auto* image : { &expected, &got })
                {
                    Graphics g (*image);
                    c.paint (g, c.w, c.h);
                }
            driftWithJuce (expected, 0.98f, t);
            drift.apply (got, 0.98f, t);
            // Stops at the first difference, since later frames are built on this one.
            ASSERT_EQ (test::ui::countDifferences (expected, got), 0) << c.name << ", frame " << frame;
        }
    }
}

}
