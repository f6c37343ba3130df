#include "ui/pads/PadPainters.h"
#include "ui/UiTestKit.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace pad_painters_test
{

TEST (PadPainters, IndicesOutsideTheClipWrapForALoopAndReadNothingForAOneShot)
{
    struct Case { int index, length; bool loop; int expected; };
    const Case cases[] = {
        { 0, 100, true, 0 },     { 99, 100, false, 99 },  // inside: as is
        { -1, 100, true, 99 },   { 100, 100, true, 0 },   // one step outside either end
        { -250, 100, true, 50 }, { -100, 100, true, 0 },  // more than a clip before the start
        { 370, 100, true, 70 },                           // several clips after the end
        { -1, 100, false, -1 },  { 100, 100, false, -1 }, { -250, 100, false, -1 },
        { 0, 0, true, -1 },      { 5, 0, false, -1 },     // an empty clip reads nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (wrapPadSampleIndex (c.index, c.length, c.loop), c.expected)
            << c.index << " of " << c.length << (c.loop ? " loop" : " one-shot");
}

TEST (PadPainters, AWindowWiderThanAShortLoopReadsOnlyInsideTheClip)
{
    // A 2-bar window over a loop a quarter of that long, centred on its start: the window
    // starts more than one clip before the clip.
    constexpr int length = 1000, window = 4000;
    for (bool loop : { true, false })
    {
        std::vector<int> starts;
        const auto path = makePadWaveformPath (30.0f, 30.0f, 0.0, window, length, loop, [&] (int start, int count) {
            starts.push_back (start);
            EXPECT_EQ (count, window / 30);
            return 0.5f;
        });
        ASSERT_FALSE (starts.empty());
        for (int s : starts)
        {
            EXPECT_GE (s, 0) << (loop ? "loop" : "one-shot");
            EXPECT_LT (s, length) << (loop ? "loop" : "one-shot");
        }
        // x runs from 30 down to 0 in steps of 2: 16 points; the loop reads at every one of
        // them, the one-shot only where the window overlaps the clip (the window's middle).
        if (loop)
            EXPECT_EQ (starts.size(), 16u);
        else
            EXPECT_EQ (starts.size(), 4u);
    }
}

TEST (PadPainters, FullScaleReachesHalfHeightAndItsMirrorSevenEighths)
{
    struct Case { float level; float top; };
    // Full scale: the band's top at H/2. -30 dB: half way up the H/4 band (m = 0.5).
    for (auto c : { Case { 1.0f, 40.0f }, Case { 0.0316228f, 50.0f } })
    {
        const auto path = makePadWaveformPath (80.0f, 80.0f, 2000.0, 4000, 8000, true, [&] (int, int) { return c.level; });
        const auto bounds = path.getBounds();
        EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
        EXPECT_FLOAT_EQ (bounds.getRight(), 80.0f);
        EXPECT_NEAR (bounds.getBottom(), 70.0f, 0.01f) << "the mirror ends at 7H/8";

        // The topmost point of the outline that is not one of the two bound-fixing points.
        float top = 1.0e9f;
        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo)
                top = juce::jmin (top, it.y1);
        EXPECT_NEAR (top, c.top, 0.05f) << c.level;
    }
}

TEST (PadPainters, APlayPositionBeyondTheClipCentresTheWindowOnItsStart)
{
    std::vector<int> beyond, atStart;
    makePadWaveformPath (30.0f, 30.0f, 5000.0, 600, 1000, false, [&] (int s, int) { beyond.push_back (s); return 0.1f; });
    makePadWaveformPath (30.0f, 30.0f, 0.0, 600, 1000, false, [&] (int s, int) { atStart.push_back (s); return 0.1f; });
    EXPECT_EQ (beyond, atStart);
    EXPECT_FALSE (beyond.empty());
}

} // namespace pad_painters_test

namespace pad_painters_test
{

TEST (PadPainters, AGradientFillKeptAsAPictureShowsThePixelsOfFillingThePathDirectly)
{
    using namespace juce;
    constexpr int w = 30, h = 30;
    auto wave = [] (float lift) {
        return makePadWaveformPath ((float) w, (float) h, 3000.0, 6000, 9000, true,
                                    [lift] (int start, int) { return lift * (0.2f + 0.15f * std::sin ((float) start * 0.01f)); });
    };
    auto gradientOf = [] (Colour inner, Colour outer) {
        return ColourGradient (inner, w * 0.5f, h * 0.5f, outer, (float) w, h * 0.5f, true);
    };
    struct Frame { Path path; juce::uint64 key; ColourGradient gradient; Point<int> origin; bool splitClip; };
    const Path first = wave (1.0f), second = wave (0.5f);
    // Runs of pixels covered 254 / 256 of their height: JUCE blends them, never copies.
    Path band;
    band.addRectangle (2.0f, 20.0f, 24.0f, 254.0f / 256.0f);
    const auto a = gradientOf (Colour (0x2612301a), Colour (0xff35a04b)), b = gradientOf (Colour (0x26401010), Colour (0x0dd08040));
    // The same path and gradient again, at another place, through a clip of two rectangles,
    // then a new path and a new gradient: each change must reach the pixels.
    const Frame frames[] = { { first, 1, a, { 0, 0 }, false }, { first, 1, a, { 0, 0 }, false }, { first, 1, a, { 13, 5 }, false },
                             { first, 1, a, { 13, 5 }, true }, { second, 2, a, { 13, 5 }, true }, { second, 2, b, { 13, 5 }, false },
                             { band, 3, b, { 13, 5 }, false } };

    PadGradientFill kept;
    int n = 0;
    for (const auto& f : frames)
    {
        Image shown[2];
        for (int way = 0; way < 2; ++way)
        {
            shown[way] = Image (Image::ARGB, 60, 40, true, SoftwareImageType());
            Graphics g (shown[way]);
            g.setColour (Colour (0xff202a40));
            g.fillRect (0, 0, 60, 20); // half on an opaque ground, half on a clear one
            g.setOrigin (f.origin);
            g.reduceClipRegion (0, 0, w, h); // as a pad's paint is clipped
            if (f.splitClip)
                g.excludeClipRegion ({ 9, 0, 3, h });
            if (way == 0)
            {
                g.setGradientFill (f.gradient);
                g.fillPath (f.path);
            }
            else
                kept.fill (g, f.path, f.key, f.gradient, w, h);
        }
        EXPECT_EQ (test::ui::countDifferences (shown[0], shown[1]), 0) << "frame " << n;
        ++n;
    }
    EXPECT_EQ (kept.getPictureRenderCount(), 2) << "one picture per gradient";
}


// The outline's coverage is shaded from each pixel's distance to the levels' lines instead of
// traced by JUCE's curved-joint stroke: the same 1.2 px line with round joints, shaded a little
// differently at its edges and joints. Bounded here on waveforms of every kind and size: no
// pixel more than 72 of 255 off, the differences together within a fifth of the ink.
TEST (PadPainters, TheOutlineCoverageStaysCloseToJucesCurvedStroke)
{
    using namespace juce;
    struct Case { const char* name; int w, h; std::function<float (int)> level; };
    const Case cases[] = {
        { "noise", 30, 30, [] (int s) { return Random (s).nextFloat(); } },
        { "sine", 30, 30, [] (int s) { return 0.2f + 0.15f * std::sin ((float) s * 0.01f); } },
        { "full scale", 60, 45, [] (int) { return 1.0f; } },
        { "silence", 30, 30, [] (int) { return 0.0f; } },
        { "bursts", 80, 80, [] (int s) { return (s / 700) % 3 == 0 ? 0.9f : 0.01f; } },
    };
    Image board (Image::RGB, 80 * 3 * 2 + 12, 90 * 3 * (int) std::size (cases), true);
    Graphics (board).fillAll (Colour (0xff182030));
    int row = 0;
    for (const auto& c : cases)
    {
        const auto path = makePadWaveformPath ((float) c.w, (float) c.h, 3000.0, 6000, 9000, true,
                                               [&] (int start, int) { return c.level (start); });
        Image traced (Image::SingleChannel, c.w, c.h, true, SoftwareImageType());
        {
            Graphics g (traced);
            g.setColour (Colours::white);
            g.strokePath (path, PathStrokeType (1.2f, PathStrokeType::curved));
        }
        Image shaded (Image::SingleChannel, c.w, c.h, true, SoftwareImageType());
        const auto area = drawPadOutlineCoverage (path, 1.2f, shaded);

        int worst = 0;
        double sum = 0.0, inked = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                const int a = traced.getPixelAt (x, y).getAlpha(), b = shaded.getPixelAt (x, y).getAlpha();
                worst = std::max (worst, std::abs (a - b));
                sum += std::abs (a - b);
                inked += a;
                if (b > 0)
                    EXPECT_TRUE (area.contains (x, y)) << c.name << ": " << x << ", " << y << " shaded outside the area";
            }
        // Where the line and its mirror lie on each other (silence), JUCE adds their edges'
        // coverage, the shading takes the nearer line's: the largest part of the difference.
        EXPECT_LE (worst, 72) << c.name;
        EXPECT_LE (sum, 0.2 * inked) << c.name;
        EXPECT_GT (inked, 0.0) << c.name;

        Graphics g (board);
        g.setImageResamplingQuality (Graphics::lowResamplingQuality);
        g.setColour (Colours::white);
        g.drawImage (traced, Rectangle<float> (0.0f, (float) row, (float) c.w * 3.0f, (float) c.h * 3.0f), RectanglePlacement::stretchToFit, true);
        g.drawImage (shaded, Rectangle<float> (80.0f * 3.0f + 12.0f, (float) row, (float) c.w * 3.0f, (float) c.h * 3.0f), RectanglePlacement::stretchToFit, true);
        row += 90 * 3;
    }
    test::ui::writeArtefact (board, "pad_outline_traced_left_shaded_right");
}

} // namespace pad_painters_test
