#include "UiTestKit.h"
#include "ui/widgets/PlacedPictures.h"

namespace placed_pictures_test
{

using namespace juce;

namespace
{
    struct Layer
    {
        const char* name;
        std::function<void (Graphics&)> paint;
    };

    /** Single fills whose edges and gradients JUCE rounds by device position. */
    std::vector<Layer> layers()
    {
        Path ring;
        PathStrokeType (1.5f).createStrokedPath (ring, [] { Path p; p.addRoundedRectangle (1.0f, 1.0f, 28.0f, 28.0f, 4.0f); return p; }());
        Path star;
        star.addStar ({ 11.3f, 9.7f }, 5, 3.1f, 8.4f, 0.3f);
        return {
            { "radial rounded face", [] (Graphics& g) {
                  g.setGradientFill (ColourGradient (Colour (0xff3a7d21), { 17.3f, 12.9f }, Colour (0xff081422), { 32.3f, 27.9f }, true));
                  g.fillRoundedRectangle (0.0f, 0.0f, 30.0f, 30.0f, 4.0f);
              } },
            { "radial frame outline", [ring] (Graphics& g) {
                  g.setGradientFill (ColourGradient (Colour (0xff90a0ff), 15.0f, 15.0f, Colour (0xffd0ffe0), 30.0f, 30.0f, true));
                  g.fillPath (ring);
              } },
            { "translucent linear star", [star] (Graphics& g) {
                  g.setGradientFill (ColourGradient (Colour (0x80ff2000), 2.0f, 1.0f, Colour (0x2000ffff), 27.0f, 21.0f, false));
                  g.fillPath (star);
              } },
            { "solid star", [star] (Graphics& g) {
                  g.setColour (Colour (0xc0ffe000));
                  g.fillPath (star);
              } },
        };
    }
}

// A kept picture, drawn where it is shown, blends to the very pixels of drawing the layer
// there directly, onto translucent and opaque targets at small and large offsets; it is
// drawn once and then reused. A layer whose area the clip cuts is drawn directly.
TEST (PlacedPictures, AKeptLayerBlendsToThePixelsOfDrawingItDirectlyWhereverItIsShown)
{
    const Point<int> offsets[] = { { 0, 0 }, { 37, 3 }, { 613, 411 }, { 1201, 77 } };
    for (const auto& layer : layers())
        for (auto format : { Image::ARGB, Image::RGB })
            for (auto at : offsets)
            {
                SCOPED_TRACE (String (layer.name) + (format == Image::ARGB ? " ARGB " : " RGB ") + at.toString());
                const Rectangle<int> area (at.x, at.y, 30, 30);
                const auto base = test::ui::noiseImage (format, at.x + 40, at.y + 40, area.expanded (2), at.x + 7 * at.y);
                auto direct = base.createCopy();
                {
                    Graphics g (direct);
                    g.setOrigin (at);
                    g.reduceClipRegion (0, 0, 30, 30);
                    layer.paint (g);
                }
                PlacedPictures pictures (4);
                CachedPicture::Key key;
                key.add (1);
                for (int round = 0; round < 2; ++round)
                {
                    auto kept = base.createCopy();
                    {
                        Graphics g (kept);
                        g.setOrigin (at);
                        g.reduceClipRegion (0, 0, 30, 30);
                        // Whatever colour the context holds, the picture is blended whole.
                        g.setColour (Colour (0x40ffffff));
                        pictures.draw (g, 30, 30, key, layer.paint);
                    }
                    EXPECT_EQ (test::ui::countDifferences (kept, direct), 0) << "round " << round;
                }
                EXPECT_EQ (pictures.getRenderCount(), 1);

                auto cut = base.createCopy(), cutDirect = base.createCopy();
                for (auto* image : { &cut, &cutDirect })
                {
                    Graphics g (*image);
                    g.setOrigin (at);
                    g.reduceClipRegion (0, 0, 21, 30);
                    if (image == &cut)
                        pictures.draw (g, 30, 30, key, layer.paint);
                    else
                        layer.paint (g);
                }
                EXPECT_EQ (test::ui::countDifferences (cut, cutDirect), 0);
                EXPECT_EQ (pictures.getRenderCount(), 1);
            }
}

// Each key and each position has its own picture; the least recently used one makes room.
TEST (PlacedPictures, KeepsAPicturePerKeyAndPositionAndDropsTheLeastRecentlyUsed)
{
    const auto layer = layers().front();
    Image target (Image::ARGB, 200, 100, true, SoftwareImageType());
    PlacedPictures pictures (2);
    const auto drawAt = [&] (int key, Point<int> at) {
        Graphics g (target);
        g.setOrigin (at);
        g.reduceClipRegion (0, 0, 30, 30);
        CachedPicture::Key k;
        k.add (key);
        pictures.draw (g, 30, 30, k, layer.paint);
        return pictures.getRenderCount();
    };
    EXPECT_EQ (drawAt (1, { 0, 0 }), 1);
    EXPECT_EQ (drawAt (1, { 31, 0 }), 2);  // the same key elsewhere
    EXPECT_EQ (drawAt (1, { 0, 0 }), 2);   // both kept
    EXPECT_EQ (drawAt (2, { 0, 0 }), 3);   // drops (1 at 31, 0)
    EXPECT_EQ (drawAt (1, { 0, 0 }), 3);
    EXPECT_EQ (drawAt (1, { 31, 0 }), 4);
}

}
