/*
 * Feeds left and right sample queues to a scope and checks the picture it keeps between renders. A
 * snapshot is what makes the scope render: with at least twenty samples waiting it empties the
 * queues, fades and moves the old picture and draws the new samples. The order is therefore feed,
 * snapshot, then look. The trail's movement also depends on the shared transport, so tests that
 * need a steady trail first stop it on beat 2. Queues and transport belong to the fixture, while
 * the scope is made inside each test.
 */
#include "EffectEditorKit.h"
#include "core/LockFreeQueue.h"
#include "ui/effect_editors/Goniometer.h"
#include <vector>

namespace goniometer_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    /** A scope on screen over two queues, with the shared transport restored afterwards. */
    class GoniometerScope : public test::fxui::EditorTest
    {
    protected:
        // Both vectors should have the same length, because the scope pairs the two queues sample
        // by sample.
        void feed (const std::vector<float>& l, const std::vector<float>& r)
        {
            left->push (l.data(), (int) l.size());
            right->push (r.data(), (int) r.size());
        }

        /** n samples of a stereo sweep (left a rising sine, right its cosine at 1.3 times the phase). */
        static std::pair<std::vector<float>, std::vector<float>> sweep (int n, int offset, float amplitude = 0.8f)
        {
            // The phase grows with the square of t, so the pitch climbs: 40 Hz at t = 0 and 40 +
            // 0.4 * 300 = 160 Hz at t = 300, taken at 48 kHz. Passing the number of samples
            // already sent as offset continues the curve without a jump between blocks.
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (float) (offset + i);
                const auto phase = MathConstants<float>::twoPi * (40.0f + 0.2f * t) * t / 48000.0f;
                l[(size_t) i] = amplitude * std::sin (phase);
                r[(size_t) i] = amplitude * std::cos (1.3f * phase);
            }
            return { l, r };
        }

        // The largest feed between two snapshots is 2048 samples, well within the 8192 asked for
        // here.
        LockFreeQueue::Ptr left { new LockFreeQueue (8192) }, right { new LockFreeQueue (8192) };
        test::ScopedTransport transport;
    };

    /** Pixels of the picture with any alpha outside a centred square of half-size `reach`. */
    int litOutside (const Image& picture, int reach)
    {
        // The right and bottom edges are exclusive: in a 200 px picture a reach of 57 covers
        // pixels 43 to 156.
        const auto c = picture.getBounds().getCentre();
        const auto inside = Rectangle<int> (c.x - reach, c.y - reach, 2 * reach, 2 * reach);
        int lit = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (! inside.contains (x, y) && picture.getPixelAt (x, y).getAlpha() > 0)
                    ++lit;
        return lit;
    }
}

TEST_F (GoniometerScope, FewerThanTwentySamplesLeaveThePictureUntouchedAndWaiting)
{
    transport.set (1.0, false);
    Goniometer scope (left, right);
    test::modui::show (scope, 200, 200);
    const auto [l, r] = sweep (300, 0);
    feed (l, r);
    snapshot (scope);
    // A juce Image shares its pixels when copied by value. Without createCopy, before would change
    // along with the scope's picture and the comparisons below would find no difference.
    const auto before = scope.getPicture().createCopy();
    ASSERT_FALSE (isBlank (before));

    for (int waiting : { 1, 19 })
    {
        const auto [fl, fr] = sweep (waiting, 300);
        feed (fl, fr);
        snapshot (scope);
        EXPECT_EQ (countDifferences (scope.getPicture(), before), 0) << waiting << " samples: not even faded";
        EXPECT_EQ (left->getNumReady(), waiting) << "left for the next render";
        EXPECT_FALSE (scope.hasNewFrame()) << waiting << " samples: the same picture is not repainted";
        // The scope left these samples queued, so they are taken out by hand. Otherwise the 1 of
        // the first round and the 19 of the second would add up to 20 and trigger a render.
        left->read (std::vector<float> ((size_t) waiting).data(), waiting);
        right->read (std::vector<float> ((size_t) waiting).data(), waiting);
    }

    // Twenty samples are enough: the picture fades and moves.
    const auto [tl, tr] = sweep (20, 400);
    feed (tl, tr);
    // Asked before the snapshot, since rendering uses up the samples that make a new frame due.
    EXPECT_TRUE (scope.hasNewFrame());
    snapshot (scope);
    EXPECT_GT (countDifferences (scope.getPicture(), before), 0);
    EXPECT_EQ (left->getNumReady(), 0);
    scope.removeFromDesktop();
}

TEST_F (GoniometerScope, ATrailFadesAwayOnceTheSignalFallsSilent)
{
    transport.set (1.0, false);
    Goniometer scope (left, right);
    test::modui::show (scope, 200, 200);
    const auto [l, r] = sweep (2048, 0);
    feed (l, r);
    snapshot (scope);

    // Alpha is summed rather than lit pixels counted, because a fading pixel gets dimmer long
    // before it disappears. The 21 px square in the middle is left out, as silence keeps drawing
    // there.
    const auto alphaOutside = [&scope]
    {
        const auto& picture = scope.getPicture();
        const auto c = picture.getBounds().getCentre();
        double sum = 0.0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (std::abs (x - c.x) > 10 || std::abs (y - c.y) > 10)
                    sum += picture.getPixelAt (x, y).getAlpha();
        return sum;
    };
    const auto afterSweep = alphaOutside();
    ASSERT_GT (afterSweep, 0.0);

    // Silence draws only at the centre; everything else is the old trail, which must fade.
    const std::vector<float> silence (256, 0.0f);
    // Each round needs its own samples: with empty queues the scope would keep its picture and
    // nothing would fade.
    for (int i = 0; i < 40; ++i)
    {
        feed (silence, silence);
        snapshot (scope);
    }
    // Losing a quarter of the alpha is enough, which leaves room for rounding and for the trail
    // spreading as it is zoomed.
    EXPECT_LT (alphaOutside(), 0.75 * afterSweep);
    scope.removeFromDesktop();
}

TEST_F (GoniometerScope, FullScaleSamplesStayInTheMiddleHalf)
{
    transport.set (1.0, false);
    Goniometer scope (left, right);
    test::modui::show (scope, 200, 200);
    // The four corners of the full-scale square, over and over, plus silence at the centre.
    std::vector<float> l, r;
    for (int i = 0; i < 100; ++i)
    {
        // Read in pairs: (1, 1), (-1, 1), (1, -1), (-1, -1) and (0, 0), which makes 500 samples
        // after the loop.
        l.insert (l.end(), { 1.0f, -1.0f, 1.0f, -1.0f, 0.0f });
        r.insert (r.end(), { 1.0f, 1.0f, -1.0f, -1.0f, 0.0f });
    }
    feed (l, r);
    snapshot (scope);
    const auto& picture = scope.getPicture();
    // A quarter of the size from the centre is 50 px; the feedback zoom (1.05) and the 2.4 px
    // stroke add a few pixels, never a quarter more.
    EXPECT_EQ (litOutside (picture, 57), 0);
    // Left moves the point along x and right along y, with positive values going right and down.
    // From the centre at 100, full scale adds or takes 50, so L = R = 1 lands on (150, 150).
    EXPECT_GT (picture.getPixelAt (150, 150).getAlpha(), 0) << "L = R = 1: lower right";
    EXPECT_GT (picture.getPixelAt (50, 150).getAlpha(), 0) << "L = -1, R = 1: lower left";
    EXPECT_GT (picture.getPixelAt (150, 50).getAlpha(), 0) << "L = 1, R = -1: upper right";

    // A louder signal than full scale lands outside the picture's middle half and is drawn
    // clipped to the picture, without a crash.
    std::vector<float> loud (100, 3.0f);
    feed (loud, loud);
    snapshot (scope);
    scope.removeFromDesktop();
}

TEST_F (GoniometerScope, TheTrailMovesOnlyOnBeatOneOfTheSharedPlayHead)
{
    Goniometer scope (left, right);
    test::modui::show (scope, 200, 200);
    // Starting values, read before any render. The stopped stretch below must leave them exactly
    // there.
    EXPECT_FLOAT_EQ (scope.getZoom(), 1.05f);
    EXPECT_FLOAT_EQ (scope.getRotation(), 0.0f);
    EXPECT_FLOAT_EQ (scope.getFade(), 0.75f);

    transport.set (1.5, false); // stopped on beat 2
    for (int i = 0; i < 10; ++i)
    {
        const auto [l, r] = sweep (256, 256 * i);
        feed (l, r);
        snapshot (scope);
    }
    EXPECT_FLOAT_EQ (scope.getZoom(), 1.05f);
    EXPECT_FLOAT_EQ (scope.getRotation(), 0.0f);
    EXPECT_FLOAT_EQ (scope.getFade(), 0.75f);

    // In four-beat bars, position 4.25 is a quarter of the way into the first beat of the second
    // bar.
    transport.set (4.25, true); // beat 1 of bar 2
    bool moved = false;
    for (int i = 0; i < 200; ++i)
    {
        const auto [l, r] = sweep (64, 64 * i);
        feed (l, r);
        snapshot (scope);
        // Latched, so that a zoom which wanders back to 1.05 by the last render still counts as
        // moved.
        moved = moved || scope.getZoom() != 1.05f;
        // The limits are checked after each render, since a value could leave its range and return
        // before the loop ends.
        ASSERT_GE (scope.getRotation(), -0.05f);
        ASSERT_LE (scope.getRotation(), 0.05f);
        ASSERT_GE (scope.getZoom(), 0.95f);
        ASSERT_LE (scope.getZoom(), 1.5f);
        ASSERT_GE (scope.getFade(), 0.5f);
        ASSERT_LE (scope.getFade(), 0.99f);
    }
    EXPECT_TRUE (moved);

    // Back on beat 3 the values hold where beat 1 left them.
    transport.set (2.0, true);
    // Read after the transport has moved but before the next render. The comparisons below are
    // exact because off beat 1 the values must not be touched at all.
    const auto zoom = scope.getZoom(), rotation = scope.getRotation(), fade = scope.getFade();
    const auto [l, r] = sweep (256, 0);
    feed (l, r);
    snapshot (scope);
    EXPECT_EQ (scope.getZoom(), zoom);
    EXPECT_EQ (scope.getRotation(), rotation);
    EXPECT_EQ (scope.getFade(), fade);
    scope.removeFromDesktop();
}

TEST_F (GoniometerScope, APictureIsRescaledOnlyToSizesOfAtLeast100)
{
    Goniometer scope (left, right);
    struct Case { int w, h, expectedW, expectedH; };
    // The cases run in order on one scope, and a rejected size expects the picture left by the
    // case before: 60 x 60 keeps the 100 x 100 one. Reordering them changes the expected sizes.
    const Case cases[] = {
        { 200, 200, 200, 200 },
        { 99, 300, 200, 200 },  // too narrow: kept
        { 300, 99, 200, 200 },  // too low: kept
        { 100, 100, 100, 100 },
        { 60, 60, 100, 100 },
        { 320, 180, 320, 180 },
    };
    for (const auto& c : cases)
    {
        scope.setSize (c.w, c.h);
        EXPECT_EQ (scope.getPicture().getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (scope.getPicture().getHeight(), c.expectedH) << c.w << " x " << c.h;
    }

    // A small scope still draws: its kept picture is shown stretched.
    transport.set (1.0, false);
    // 80 x 80 is below the limit, so the 320 x 180 picture from the last case stays, which the
    // width check at the end confirms.
    test::modui::show (scope, 80, 80);
    const auto [l, r] = sweep (400, 0);
    feed (l, r);
    EXPECT_FALSE (isBlank (snapshot (scope)));
    EXPECT_EQ (scope.getPicture().getWidth(), 320);
    scope.removeFromDesktop();
}

TEST_F (GoniometerScope, ArtefactsAfterASweepInBothThemes)
{
    transport.set (1.0, true);
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const std::pair<const char*, Colour> themes[] = { { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } };
    for (const auto& theme : themes)
    {
        sheet->setSeedColour (theme.second);
        // The backdrop takes ownership, and the plain pointer is kept only to read the level. It
        // is valid until the backdrop goes at the end of this pass, and the next theme gets a new
        // scope.
        auto* scope = new Goniometer (left, right);
        test::modui::Backdrop backdrop ((std::unique_ptr<Component> (scope)));
        test::modui::show (backdrop, 300, 300);
        Image image;
        for (int block = 0; block < 40; ++block)
        {
            // The offset joins the 40 blocks into one sweep of 20480 samples, which climbs to
            // about 8.2 kHz.
            const auto [l, r] = sweep (512, 512 * block);
            feed (l, r);
            image = snapshot (backdrop);
        }
        EXPECT_GT (scope->getLevel(), 0.3f) << "a loud sweep raises the level";
        // Pixel (2, 2) serves as the background colour, so the same check works on dark and light.
        EXPECT_GT (countPixels (image, image.getBounds(), [&] (Colour c) { return channelDistance (c, image.getPixelAt (2, 2)) > 40; }), 500)
            << theme.first;
        writeArtefact (image, String ("goniometer-sweep-") + theme.first);
    }
    // The style sheet is the application-wide default, so the light seed would otherwise carry
    // over into later tests.
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace goniometer_test
