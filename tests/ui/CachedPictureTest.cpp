/*
 * Checks a picture cache by drawing the same painter straight and through the cache, then
 * comparing pixels and counting renders. directAndCached makes each pair of images over a fixed
 * backdrop, so any difference comes from the cache. Other tests follow the render count through
 * new keys, sizes, scaled contexts and deleted components. Everything is drawn into software
 * images, so no window is needed.
 */
#include "UiTestKit.h"
#include "ui/widgets/CachedPicture.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

namespace cached_picture_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A busy backdrop, so that blending differences show. */
    void paintBackdrop (Graphics& g, int w, int h)
    {
        // The fixed seed gives the same backdrop on every call. With a varying one, two images
        // painted separately would differ before the picture is drawn.
        Random random (7);
        for (int y = 0; y < h; y += 6)
            for (int x = 0; x < w; x += 6)
            {
                g.setColour (Colour ((uint8) random.nextInt (256), (uint8) random.nextInt (256), (uint8) random.nextInt (256)));
                g.fillRect (x, y, 6, 6);
            }
    }

    // The glow fades from alpha 0x6e at (70, 40) to nothing at the distance of (190, 60), about
    // 122 pixels. fillAll covers whatever the clip region allows, so the caller's clip decides the
    // area painted.
    const auto radialGlow = [] (Graphics& g) {
        g.setGradientFill (ColourGradient (Colour (0x6effffff), 70.0f, 40.0f, Colour (0x00ffffff), 190.0f, 60.0f, true));
        g.fillAll();
    };

    // Clear rows, a translucent strip, an opaque band across the whole width with a
    // translucent mark on it, then clear rows again: each kind of row is drawn its own way.
    const auto bandedPicture = [] (Graphics& g) {
        g.setColour (Colour (0x80ff8000));
        g.fillRect (10, 6, 140, 3);
        g.setColour (Colour (0xff2050a0));
        g.fillRect (0, 12, 160, 60);
        // Half-pixel edges: rows 30 and 40 and columns 20 and 70 are only half covered, so
        // blending on top of the opaque band is tested too.
        g.setColour (Colour (0x40ffffff));
        g.fillRect (20.5f, 30.5f, 50.0f, 10.0f);
        // Runs from y 71.5 to 75.5: it half covers row 71, the last of the opaque band, fills rows
        // 72 to 74 and half covers row 75. The opaque rows therefore border directly on
        // translucent ones.
        g.setColour (Colour (0xc0101010));
        g.fillRect (0.0f, 71.5f, 160.0f, 4.0f);
    };

    // Opaque except at the corners, where the radius of 4 leaves clear and partly covered pixels.
    const auto roundedPanel = [] (Graphics& g) {
        g.setGradientFill (ColourGradient (Colour (0xff405060), 0, 0, Colour (0xff203050), 160.0f, 0, false));
        g.fillRoundedRectangle (0, 0, 160.0f, 90.0f, 4.0f);
    };

    /** What drawing the picture straight onto the backdrop gives, and what the cache gives,
        at an integer offset (as a child component is drawn). */
    std::pair<Image, Image> directAndCached (CachedPicture& cache, const std::function<void (Graphics&)>& picture)
    {
        // The first pass runs the painter itself and the second goes through the cache, each on a
        // fresh image with the same backdrop, origin and clip.
        std::pair<Image, Image> out;
        for (int pass = 0; pass < 2; ++pass)
        {
            Image image (Image::ARGB, 200, 120, true, SoftwareImageType());
            Graphics g (image);
            paintBackdrop (g, 200, 120);
            // The 160 x 90 picture then lies at 13..172 by 17..106, wholly inside the 200 x 120
            // image, and a cache that ignored the origin would show up as differences.
            g.setOrigin (13, 17);
            // The cache covers w x h, so the picture drawn straight gets the same area.
            g.reduceClipRegion (0, 0, 160, 90);
            // A view's own translucent fill just before must not dim the picture.
            g.setColour (Colour (0xa8101010));
            if (pass == 0)
                picture (g);
            else
                cache.draw (g, 160, 90, CachedPicture::Key().add (1), picture);
            (pass == 0 ? out.first : out.second) = image;
        }
        return out;
    }
}

// Two calls per picture cover both ways through the cache: the first has to render, the second can
// use the kept image.
TEST (CachedPicture, DrawsTheSamePixelsAsThePictureItselfForBlendedAndOpaquePictures)
{
    const std::pair<const char*, std::function<void (Graphics&)>> pictures[] = { { "glow", radialGlow }, { "panel", roundedPanel },
                                                                                   { "banded", bandedPicture } };
    for (auto& [name, picture] : pictures)
    {
        SCOPED_TRACE (name);
        // Each picture needs its own cache, because directAndCached uses the same key and size
        // every time and a shared one could return the previous picture.
        CachedPicture cache;
        auto [direct, cached] = directAndCached (cache, picture);
        EXPECT_EQ (countDifferences (direct, cached), 0);
        auto [direct2, cachedAgain] = directAndCached (cache, picture);
        EXPECT_EQ (countDifferences (direct2, cachedAgain), 0) << "drawn from the image";
        EXPECT_EQ (cache.getRenderCount(), 1);
        writeArtefact (cached, String ("cached-picture-") + name);
    }

    // An opaque picture kept without alpha is copied, with the same result.
    CachedPicture opaque (Image::RGB);
    // Fills the whole area with opaque colours, which an RGB image needs since it cannot hold
    // transparency.
    const auto fill = [] (Graphics& g) {
        g.setGradientFill (ColourGradient (Colour (0xff336699), 0, 15.0f, Colour (0xff112233), 0, 90.0f, false));
        g.fillAll();
    };
    auto [direct, cached] = directAndCached (opaque, fill);
    EXPECT_EQ (countDifferences (direct, cached), 0);
}

TEST (CachedPicture, DrawsAgainOnlyForANewKeyOrSizeAndDirectlyWhenScaled)
{
    CachedPicture cache;
    int paints = 0;
    // Counts every run of the painter, whether the cache calls it to render its image or to draw
    // directly.
    const auto picture = [&] (Graphics& g) { ++paints; radialGlow (g); };
    Image image (Image::ARGB, 200, 120, true, SoftwareImageType());
    Graphics g (image);

    struct Step { int key, w, h; int expectedRenders; };
    // Traced: the first draw renders, the repeat does not, key 2 makes it two, width 100 makes it
    // three, and the last repeat adds nothing.
    for (auto s : { Step { 1, 160, 90, 1 }, Step { 1, 160, 90, 1 }, Step { 2, 160, 90, 2 }, Step { 2, 100, 90, 3 }, Step { 2, 100, 90, 3 } })
    {
        cache.draw (g, s.w, s.h, CachedPicture::Key().add (s.key), picture);
        EXPECT_EQ (cache.getRenderCount(), s.expectedRenders) << s.key << " " << s.w;
    }
    EXPECT_EQ (paints, 3);

    Graphics::ScopedSaveState save (g);
    g.addTransform (AffineTransform::scale (1.5f));
    // Key and size match the last step, so only the scale can cause a repaint: paints rises to 4
    // while the render count stays at 3.
    cache.draw (g, 100, 90, CachedPicture::Key().add (2), picture);
    EXPECT_EQ (cache.getRenderCount(), 3) << "a scaled context draws the picture itself";
    EXPECT_EQ (paints, 4);
}

TEST (CachedPicture, KeysDifferForEveryValueTheyHold)
{
    using K = CachedPicture::Key;
    EXPECT_EQ (K().add (3).add (Colours::red), K().add (3).add (Colours::red));
    EXPECT_NE (K().add (3), K().add (4));
    // Floats this close must still give different keys; rounding them would leave an outdated
    // picture on screen after a small change.
    EXPECT_NE (K().add (1.0f), K().add (1.0001f));
    // The order of the values counts, so swapping two of them makes a new key.
    EXPECT_NE (K().add (1).add (2), K().add (2).add (1));
    EXPECT_NE (K().add (Colours::red), K().add (Colours::red.withAlpha (0.5f)));
}

TEST (CachedPicture, EachComponentKeepsItsOwnPicturesAndADeletedOnesPlaceIsReused)
{
    // Held by pointer so that it can be deleted halfway through while b lives on.
    auto a = std::make_unique<Component>();
    Component b;
    auto& glowA = CachedPicture::of (*a, CachedPicture::glowSlot);
    EXPECT_EQ (&glowA, &CachedPicture::of (*a, CachedPicture::glowSlot));
    EXPECT_NE (&glowA, &CachedPicture::of (*a, CachedPicture::twoTonePanelSlot));
    EXPECT_NE (&glowA, &CachedPicture::of (b, CachedPicture::glowSlot));

    Image image (Image::ARGB, 50, 50, true, SoftwareImageType());
    Graphics g (image);
    // Counts are compared with a starting value, since a reused place need not begin at zero.
    const int rendersA = glowA.getRenderCount();
    glowA.draw (g, 50, 50, CachedPicture::Key().add (1), radialGlow);
    glowA.draw (g, 50, 50, CachedPicture::Key().add (1), radialGlow);
    EXPECT_EQ (glowA.getRenderCount(), rendersA + 1);
    // glowA refers to a picture of the deleted component and must not be used from here on.
    a.reset();
    Component c;
    auto& glowC = CachedPicture::of (c, CachedPicture::glowSlot);
    const int rendersC = glowC.getRenderCount();
    // Same key and size as the deleted component's picture, so a leftover image would count as a
    // match and the render count would not rise.
    glowC.draw (g, 50, 50, CachedPicture::Key().add (1), radialGlow);
    EXPECT_EQ (glowC.getRenderCount(), rendersC + 1) << "nothing of the deleted component's picture is shown";
}

// A panel painter's glow drawn twice over the same component gives the same pixels as the
// glow drawn straight, the second time from the image.
TEST (CachedPicture, TheSharedGlowIsDrawnOnceForAnUnchangedComponent)
{
    ensureStyleSheet();
    Component panel;
    panel.setSize (180, 110);
    std::array<Image, 2> images;
    // Taken before painting, from the slot the painter is expected to use; two paints may then add
    // just one render.
    const int renders = CachedPicture::of (panel, CachedPicture::glowSlot).getRenderCount();
    for (auto& image : images)
    {
        image = Image (Image::ARGB, 180, 110, true, SoftwareImageType());
        Graphics g (image);
        paintBackdrop (g, 180, 110);
        paintGlowBackground (g, panel);
    }
    EXPECT_EQ (countDifferences (images[0], images[1]), 0);
    EXPECT_EQ (CachedPicture::of (panel, CachedPicture::glowSlot).getRenderCount(), renders + 1);
}

}
