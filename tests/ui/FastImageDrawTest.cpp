/*
 * Checks that the FastImageDraw shortcuts give exactly the pixels that JUCE's own drawing gives.
 * Pictures and fills are drawn twice onto identical noisy destinations, once through JUCE and once
 * through the shortcut, and not one pixel may differ. Below that level, the row blend is compared
 * with JUCE's pixel blend on random values, and the reported device origin with known offsets. All
 * random data comes from fixed seeds, so a failure can be repeated.
 */
#include "UiTestKit.h"
#include "ui/widgets/FastImageDraw.h"

namespace fast_image_draw_test
{

using namespace juce;

namespace
{
    /** Random premultiplied pixels with runs of clear, opaque and translucent ones, so that
        every branch of the row loop meets every neighbour. */
    Image noisyPicture (Image::PixelFormat format, int w, int h, int seed)
    {
        // The software image type is requested explicitly, so the pixels lie in ordinary memory
        // and not in a native image of the platform.
        Image image (format, w, h, true, SoftwareImageType());
        Random random (seed);
        // The inner loop advances x, which is why the outer one has no step. Runs are 1 to 9
        // pixels long and are cut off at the end of the row.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w;)
            {
                const int run = 1 + random.nextInt (9);
                const int kind = random.nextInt (3);
                for (int i = 0; i < run && x < w; ++i, ++x)
                {
                    // Kind 0 is clear, 1 is opaque and 2 takes a random alpha, which may also turn
                    // out as 0 or 255.
                    const auto a = (uint8) (kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt (256));
                    image.setPixelAt (x, y, Colour ((uint8) random.nextInt (256), (uint8) random.nextInt (256),
                                                    (uint8) random.nextInt (256), a));
                }
            }
        return image;
    }


    // One drawing situation. The fast flag is the answer expected from canDrawFast, not a switch:
    // where it is false, drawAt must still give the right pixels by the slower way.
    struct Case
    {
        const char* name;
        Image::PixelFormat sourceFormat;
        Point<int> origin, at;
        std::function<void (Graphics&)> clip;
        float opacity = 1.0f;
        bool fast = true;
    };

    /** The destination after drawing src through each way. */
    Image drawnWith (const Case& c, const Image& src, bool fast)
    {
        // The fixed seed gives both ways the same background, which the comparison depends on.
        auto dest = noisyPicture (Image::ARGB, 90, 70, 3);
        Graphics g (dest);
        // The origin is set before the clip function runs, so the rectangles in the cases are
        // relative to it.
        g.setOrigin (c.origin);
        if (c.clip)
            c.clip (g);
        g.setOpacity (c.opacity);
        if (fast)
        {
            // Asked only after origin, clip and opacity are set, since the answer depends on the
            // state of the context.
            EXPECT_EQ (FastImageDraw::canDrawFast (g, src), c.fast) << c.name;
            FastImageDraw::drawAt (g, src, c.at.x, c.at.y);
        }
        else
        {
            g.drawImageAt (src, c.at.x, c.at.y);
        }
        return dest;
    }
}

// Whatever the context, drawAt gives drawImageAt's pixels: on the fast path (rectangle
// clips, offsets, pictures reaching past the destination) and on the ones it leaves to JUCE.
TEST (FastImageDraw, GivesThePixelsOfDrawImageAt)
{
    // The pictures are 61 x 47 and the destination 90 x 70. In the second case the picture starts
    // at 13 - 20 = -7 and 9 + 30 = 39, so it loses 7 columns at the left and runs past the bottom
    // at 39 + 47 = 86. A clip that leaves nothing still counts as fast.
    const Case cases[] = {
        { "plain", Image::ARGB, {}, {}, {} },
        { "offset and clipped by the destination", Image::ARGB, { 13, 9 }, { -20, 30 }, {} },
        { "rectangle list clip", Image::ARGB, { 5, 4 }, { 2, 1 },
          [] (Graphics& g) {
              RectangleList<int> list;
              list.add ({ 0, 0, 17, 11 });
              list.add ({ 30, 20, 33, 7 });
              list.add ({ 3, 40, 50, 3 });
              g.reduceClipRegion (list);
          } },
        { "excluded rectangle", Image::ARGB, {}, { 7, 3 }, [] (Graphics& g) { g.excludeClipRegion ({ 20, 10, 9, 30 }); } },
        { "nothing left to draw", Image::ARGB, {}, {}, [] (Graphics& g) { g.reduceClipRegion ({ 200, 200, 5, 5 }); } },
        { "opaque source without alpha", Image::RGB, { 3, 2 }, { 4, 5 }, [] (Graphics& g) { g.reduceClipRegion ({ 2, 2, 40, 40 }); } },
        { "translucent opacity", Image::ARGB, {}, {}, {}, 0.5f, false },
        { "path clip", Image::ARGB, {}, {},
          [] (Graphics& g) {
              // An ellipse has partly covered edge pixels, which a list of rectangles cannot
              // describe, so this case is left to JUCE.
              Path p;
              p.addEllipse (5.0f, 5.0f, 50.0f, 40.0f);
              g.reduceClipRegion (p);
          },
          1.0f, false },
        { "scaled", Image::ARGB, {}, {}, [] (Graphics& g) { g.addTransform (AffineTransform::scale (1.5f)); }, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto src = noisyPicture (c.sourceFormat, 61, 47, 5);
        const auto expected = drawnWith (c, src, false);
        const auto got = drawnWith (c, src, true);
        EXPECT_EQ (test::ui::countDifferences (expected, got), 0) << c.name;
    }
}

// A translucent fill gives fillRect's pixels, through clips, offsets and the fallbacks.
TEST (FastImageDraw, FillsAsFillRect)
{
    // Has no flag for the fast path: only the resulting pixels are compared.
    struct Fill
    {
        const char* name;
        Colour colour;
        Rectangle<int> area;
        Point<int> origin;
        std::function<void (Graphics&)> clip;
    };
    // In the second case the area moves to -9 + 7 = -2 and -3 + 5 = 2 and ends at 88 and 92, so it
    // passes the left and bottom edges of the destination.
    const Fill fills[] = {
        { "translucent", Colour (0xa8203040), { 3, 4, 70, 50 }, {}, {} },
        { "faint, offset, past the edges", Colour (0x10ffffff), { -9, -3, 90, 90 }, { 7, 5 }, {} },
        { "rectangle clips", Colour (0x7f00ff80), { 0, 0, 90, 70 }, { 2, 1 },
          [] (Graphics& g) {
              g.excludeClipRegion ({ 10, 10, 30, 8 });
              g.reduceClipRegion ({ 0, 5, 60, 60 });
          } },
        { "opaque", Colour (0xff405060), { 5, 5, 40, 40 }, {}, {} },
        { "path clip", Colour (0x80ff0000), { 0, 0, 90, 70 }, {},
          [] (Graphics& g) {
              Path p;
              p.addEllipse (4.0f, 3.0f, 60.0f, 50.0f);
              g.reduceClipRegion (p);
          } },
    };
    for (const auto& f : fills)
    {
        Image expected, got;
        // Both pictures go through the same preparation with the same seed, and only the fill call
        // differs.
        for (auto* image : { &expected, &got })
        {
            *image = noisyPicture (Image::ARGB, 90, 70, 9);
            Graphics g (*image);
            g.setOrigin (f.origin);
            if (f.clip)
                f.clip (g);
            if (image == &got)
            {
                FastImageDraw::fillRect (g, f.area, f.colour);
            }
            else
            {
                g.setColour (f.colour);
                g.fillRect (f.area);
            }
        }
        EXPECT_EQ (test::ui::countDifferences (expected, got), 0) << f.name;
    }
}

// The row loop matches juce::PixelARGB::blend for every alpha over every destination
// value, whatever the row's length leaves to the tail.
TEST (FastImageDraw, BlendRowMatchesJucesPixelBlend)
{
    Random random (11);
    // Covers rows shorter than four pixels, exactly four, four with three left over, and a long
    // multiple of four.
    for (int width : { 1, 3, 4, 7, 64 })
    {
        std::vector<uint32> src ((size_t) width), dest ((size_t) width), expected ((size_t) width);
        for (int round = 0; round < 2000; ++round)
        {
            for (int i = 0; i < width; ++i)
            {
                const auto a = (uint32) random.nextInt (256);
                // Premultiplied mostly, but also components above alpha, which must saturate.
                const auto limit = round % 5 == 0 ? 256 : (int) a + 1;
                // For an alpha of 100 the components usually lie between 0 and 100. In every fifth
                // round they may reach 255, which no valid premultiplied pixel has.
                src[(size_t) i] = (a << 24) | ((uint32) random.nextInt (limit) << 16) | ((uint32) random.nextInt (limit) << 8)
                                  | (uint32) random.nextInt (limit);
                // The destination may be any 32-bit value, including ones that are not validly
                // premultiplied.
                dest[(size_t) i] = (uint32) random.nextInt();
                const auto pixel = [] (uint32 v) { return PixelARGB ((uint8) (v >> 24), (uint8) (v >> 16), (uint8) (v >> 8), (uint8) v); };
                auto p = pixel (dest[(size_t) i]);
                p.blend (pixel (src[(size_t) i]));
                expected[(size_t) i] = p.getNativeARGB();
            }
            FastImageDraw::blendRow (dest.data(), src.data(), width);
            // Stops at the first row that differs, as the remaining rounds would only repeat the
            // message.
            ASSERT_EQ (dest, expected) << "width " << width << ", round " << round;
        }
    }
}

// A software context reports where its origin lies on its image, through origins set in
// the context and on a sub-image; a scaled one reports nothing.
TEST (FastImageDraw, ReportsTheDeviceOriginOfATranslatedSoftwareContext)
{
    Image image (Image::ARGB, 200, 120, true, SoftwareImageType());
    {
        Graphics g (image);
        // An origin of zero is a real answer and differs from the empty optional that a scaled
        // context gives.
        EXPECT_EQ (FastImageDraw::getDeviceOrigin (g), std::optional<Point<int>> (Point<int>()));
        g.setOrigin (30, 7);
        g.setOrigin (5, 1);
        // Successive origins add up: 30 + 5 = 35 and 7 + 1 = 8.
        EXPECT_EQ (FastImageDraw::getDeviceOrigin (g), std::optional<Point<int>> (Point<int> (35, 8)));
        g.addTransform (AffineTransform::scale (2.0f));
        EXPECT_FALSE (FastImageDraw::getDeviceOrigin (g).has_value());
    }
    {
        // The sub-image shares the pixels of the whole one, so its own zero point is reported as
        // (60, 40) there.
        Graphics sub (image.getClippedImage ({ 60, 40, 30, 30 }));
        EXPECT_EQ (FastImageDraw::getDeviceOrigin (sub), std::optional<Point<int>> (Point<int> (60, 40)));
    }
}

}
