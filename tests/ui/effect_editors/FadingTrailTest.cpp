/*
 * Runs a trail beside a plain reference image and compares the two after every step. The reference
 * is faded and transformed as a whole, while the trail limits its work to the area it has been
 * told about, so a drawing must go into both pictures and be reported with addDrawn. After the
 * last drawing the steps go on until the trail has nothing left to work on.
 */
#include "ui/effect_editors/FadingTrail.h"
#include <gtest/gtest.h>

namespace fading_trail_test
{

using namespace juce;

namespace
{
    /** Pixels whose stored (premultiplied) channels differ by more than tolerance. */
    int differences (const Image& a, const Image& b, int tolerance)
    {
        // The loops use a's size and four bytes per pixel, so both images must be ARGB and equally
        // large.
        const Image::BitmapData da (a, Image::BitmapData::readOnly), db (b, Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                for (int c = 0; c < 4; ++c)
                    if (std::abs ((int) da.getPixelPointer (x, y)[c] - (int) db.getPixelPointer (x, y)[c]) > tolerance)
                    {
                        // The break makes a pixel count once, however many of its channels differ.
                        ++n;
                        break;
                    }
        return n;
    }

    bool blankOutside (const Image& image, const RectangleList<int>& area)
    {
        const Image::BitmapData d (image, Image::BitmapData::readOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! area.containsPoint ({ x, y }) && d.getPixelColour (x, y).getAlpha() != 0)
                    return false;
        return true;
    }
}

// The trail steps only the area its drawings can still cover; the reference fades and turns
// the whole picture. Shrinking, growing and turning transforms, drawings at the edges.
TEST (FadingTrail, AStepGivesTheWholePictureFadedAndTurned)
{
    struct Case
    {
        const char* name;
        float fade;
        AffineTransform transform;
    };
    // The first transform leaves the point (150, 180) where it is: 0.995 * 150 + 0.005 * 150 =
    // 150, and likewise 180 for y. The other two turn and scale about the middle of the picture.
    const Case cases[] = {
        { "shrink towards a point", 0.9f, AffineTransform::scale (0.995f).translated (0.005f * 150.0f, 0.005f * 0.9f * 200.0f) },
        { "grow and turn", 0.75f, AffineTransform::rotation (0.04f, 150.0f, 100.0f).scaled (1.08f, 1.08f, 150.0f, 100.0f) },
        { "shrink and turn back", 0.6f, AffineTransform::rotation (-0.06f, 150.0f, 100.0f).scaled (0.98f, 0.98f, 150.0f, 100.0f) },
    };
    for (const auto& c : cases)
    {
        FadingTrail trail;
        trail.setSize (300, 200, false);
        Image reference (Image::ARGB, 300, 200, true);
        // A fixed seed gives the same drawings in each run and for each case, so a failing step
        // can be repeated.
        Random random (42);
        for (int stepIndex = 0; stepIndex < 130; ++stepIndex)
        {
            {
                // A copy is needed because the picture is both source and target; the clear below
                // keeps the old content from showing through under the transformed one.
                auto faded = reference.createCopy();
                faded.multiplyAllAlphas (c.fade);
                reference.clear (reference.getBounds());
                Graphics g (reference);
                g.setImageResamplingQuality (Graphics::highResamplingQuality);
                g.drawImageTransformed (faded, c.transform);
            }
            trail.step (c.fade, c.transform);
            // Compared before anything new is drawn, so a drawing is first tested by the step that
            // follows it. The tolerance of 2 allows for rounding.
            ASSERT_EQ (differences (reference, trail.getPicture(), 2), 0) << c.name << ", step " << stepIndex;
            ASSERT_TRUE (blankOutside (trail.getPicture(), trail.getContent())) << c.name << ", step " << stepIndex;

            // The last drawing is made at step 57, which leaves 72 steps of fading. Even at 0.9
            // per step an alpha of 255 falls to about 0.13, less than one 8-bit level.
            if (stepIndex < 60 && stepIndex % 3 == 0)
            {
                // A dot somewhere, sometimes at an edge, and an edge strip.
                const Rectangle<float> dot (random.nextFloat() * 290.0f, random.nextFloat() * 190.0f, 6.0f, 6.0f);
                // Multiples of 3 are even and odd in turn, so the strips alternate between the
                // left and the right edge.
                const Rectangle<float> strip (stepIndex % 2 == 0 ? 0.0f : 296.0f, 0.0f, 4.0f, 200.0f);
                const auto colour = Colour (0xff40a0ff).withAlpha (0.3f + 0.7f * random.nextFloat());
                for (auto* image : { &reference, &trail.getPicture() })
                {
                    Graphics g (*image);
                    g.setColour (colour);
                    g.fillEllipse (dot);
                    g.fillRect (strip);
                }
                // The dot's antialiased rim can touch neighbouring pixels, so its area is reported
                // 1 px larger. The strip lies on whole pixels and needs no margin.
                trail.addDrawn (dot.expanded (1.0f));
                trail.addDrawn (strip);
            }
        }
        EXPECT_TRUE (trail.getContentArea().isEmpty()) << c.name << ": faded out, nothing left to touch";
    }
}

} // namespace fading_trail_test
