#include "ui/pads/LooperSpacePad.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace looper_space_pad_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    constexpr int ringWidth = 100;

    /** A stereo clip: silent bars, then loud ones (a 0.5 sine), each part a whole number of samples. */
    AudioBuffer<float> silentThenLoud (int silent, int loud)
    {
        auto b = padtest::sineClip (silent + loud, 440.0);
        b.clear (0, silent);
        return b;
    }

    struct Rig
    {
        Rig()
        {
            bar = rig.pad.getSharedData().getSamplesPerBar();
        }

        padtest::PadRig rig;
        int bar = 0;
    };

    /** Points v in [from, to) of the ring all satisfy test. */
    ::testing::AssertionResult pointsAre (const std::vector<float>& levels, int from, int to,
                                          const std::function<bool (float)>& test, const char* what)
    {
        for (int v = from; v < to; ++v)
            if (! test (levels[(size_t) v]))
                return ::testing::AssertionFailure() << "point " << v << " is " << levels[(size_t) v] << ", not " << what;
        return ::testing::AssertionSuccess();
    }

    bool loud (float m) { return m > 0.5f; }
    bool silent (float m) { return m == 0.0f; }

    /** Radius in pixels from the centre of a square snapshot at an angle of 0 (to the right). */
    Colour pixelAtRadius (const Image& image, int radius)
    {
        return image.getPixelAt (image.getWidth() / 2 + radius, image.getHeight() / 2);
    }
}

// The window spans two bars centred on the play position (0 here): its left half lies before
// the clip's start. A loop shows the clip's end there, however many clip lengths the window
// reaches back; a one-shot shows nothing outside its clip.
TEST (LooperSpacePad, aWindowBeforeTheStartWrapsForALoopAndIsSilentForAOneShot)
{
    struct Case
    {
        const char* name;
        int mode;
        bool shortLoop;
        int loudFrom, loudTo, silentFrom, silentTo;
    };
    // Point v stands for the window's sample (v / 100 - 1/2) x 2 bars from the play position.
    const Case cases[] = {
        // two bars, the second loud: before the start lies the loud end
        { "loop, two bars", SamplePlayer::loopMode, false, 0, 45, 55, 95 },
        { "one-shot, two bars", SamplePlayer::oneShotMode, false, 0, 0, 0, 95 },
        // a quarter bar, loud throughout: the window covers it eight times over
        { "loop, a quarter bar", SamplePlayer::loopMode, true, 0, 100, 0, 0 },
        { "one-shot, a quarter bar", SamplePlayer::oneShotMode, true, 51, 62, 0, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.rig.setClip (c.shortLoop ? padtest::sineClip (r.bar / 4, 440.0) : silentThenLoud (r.bar, r.bar));
        r.rig.pad.setPlayMode (c.mode);
        ASSERT_EQ (r.rig.pad.getPlayMode(), c.mode);
        ASSERT_EQ (r.rig.pad.getPosition(), 0.0);

        LooperSpacePad pad (&r.rig.pad);
        const auto levels = pad.computeRingLevels (ringWidth);
        ASSERT_EQ ((int) levels.size(), ringWidth);
        EXPECT_TRUE (pointsAre (levels, c.loudFrom, c.loudTo, loud, "loud"));
        EXPECT_TRUE (pointsAre (levels, c.silentFrom, c.silentTo, silent, "silent"));
        if (c.shortLoop && c.mode != SamplePlayer::loopMode)
            EXPECT_TRUE (pointsAre (levels, 63, ringWidth, silent, "silent"));
    }
}

TEST (LooperSpacePad, withoutALoadedClipTheRingIsPlainAndWithoutAPlayerNothingIsDrawn)
{
    auto rig = std::make_unique<padtest::PadRig>();
    LooperSpacePad pad (&rig->pad);
    pad.setSize (200, 200);

    const auto levels = pad.computeRingLevels (200);
    ASSERT_EQ (levels.size(), 200u);
    EXPECT_TRUE (pointsAre (levels, 0, 200, silent, "silent"));

    // Outer and inner radius 0.15 W = 30 pixels: a black disc inside the outline, nothing beyond.
    const auto image = snapshot (pad);
    writeArtefact (image, "loop_pad_empty");
    EXPECT_TRUE (pixelIs (image, 100, 100, Colours::black));
    EXPECT_TRUE (pixelIs (image, 126, 100, Colours::black));
    EXPECT_EQ (pixelAtRadius (image, 40).getAlpha(), 0);
    EXPECT_EQ (pixelAtRadius (image, -40).getAlpha(), 0);
    EXPECT_GT (pixelAtRadius (image, 30).getAlpha(), 100);
    EXPECT_GT (channelDistance (pixelAtRadius (image, 30), Colours::black), 10);

    // The player goes: the pad draws nothing and a click does nothing.
    auto* chain = rig->pad.getEffectsHost();
    const auto focus = rig->pad.getSharedFocusScope();
    rig.reset();
    EXPECT_EQ (pad.getSamplePlayer(), nullptr);
    EXPECT_TRUE (pad.computeRingLevels (200).empty());
    EXPECT_TRUE (isBlank (snapshot (pad)));
    sendMouseDown (pad, { 100, 100 });
    EXPECT_NE (focus->chain.load(), chain);
}

TEST (LooperSpacePad, aLoudLoopThickensTheRingAndPlayingDrawsThePlayLine)
{
    Rig r;
    r.rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
    r.rig.setClip (padtest::sineClip (2 * r.bar, 440.0));
    r.rig.pad.setPlayMode (SamplePlayer::loopMode);

    LooperSpacePad pad (&r.rig.pad);
    pad.setSize (200, 200);
    const auto stopped = snapshot (pad);

    // m = 0.83 for a 0.5 sine: outer radius (0.15 + 0.35 m) W = 88, inner (0.15 - 0.1 m) W = 13.
    const auto m = pad.computeRingLevels (200)[100];
    ASSERT_GT (m, 0.7f);
    const int outer = (int) ((0.15f + 0.35f * m) * 200.0f), inner = (int) ((0.15f - 0.1f * m) * 200.0f);
    EXPECT_EQ (pixelAtRadius (stopped, outer + 4).getAlpha(), 0);
    EXPECT_GT (pixelAtRadius (stopped, outer - 6).getAlpha(), 200);
    EXPECT_NE (pixelAtRadius (stopped, (inner + outer) / 2), Colours::black);
    EXPECT_TRUE (pixelIs (stopped, 100 + inner - 3, 100, Colours::black));

    r.rig.pad.startPlayback (-1, 1.0f);
    for (int i = 0; i < 4 && ! r.rig.pad.isPlaying(); ++i)
        r.rig.runBlock();
    ASSERT_TRUE (r.rig.pad.isPlaying());
    const auto playing = snapshot (pad);
    writeArtefact (playing, "loop_pad_playing");

    // The play line runs from the inner to the outer radius at the pad's angle + pi, which a
    // negative radius turns to the right at angle 0.
    const auto line = pad.findColour (StyleSheet::indicatorColourId);
    const auto lineArea = Rectangle<int> (100 + inner + 4, 99, outer - inner - 10, 2);
    auto isLine = [line] (Colour c) { return channelDistance (c, line) < 40; };
    EXPECT_GT (countPixels (playing, lineArea, isLine), lineArea.getWidth());
    EXPECT_EQ (countPixels (stopped, lineArea, isLine), 0);
}

TEST (LooperSpacePad, aRingDrawnAgainFromItsKeptStrokeDrawsWhatStrokingItAnewDraws)
{
    Rig r;
    r.rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
    r.rig.setClip (silentThenLoud (r.bar, r.bar));
    r.rig.pad.setPlayMode (SamplePlayer::loopMode);
    LooperSpacePad pad (&r.rig.pad);
    pad.setSize (120, 120);
    // A paint at another size strokes another ring, so the next one at 120 strokes anew.
    const auto strokedAnew = [&] {
        pad.setSize (121, 121);
        snapshot (pad);
        pad.setSize (120, 120);
        return snapshot (pad);
    };
    const auto keptMatchesAnew = [&] {
        const auto kept = snapshot (pad);
        return countDifferences (kept, strokedAnew()) == 0 && countDifferences (kept, snapshot (pad)) == 0;
    };

    snapshot (pad);
    EXPECT_TRUE (keptMatchesAnew()) << "stopped";
    r.rig.pad.startPlayback (-1, 1.0f);
    // The ring turns and its levels move as the loop plays: each new ring is stroked again.
    for (int block = 0; block < 40; ++block)
    {
        r.rig.runBlock();
        if (block % 8 == 0)
        {
            const auto now = snapshot (pad);
            EXPECT_EQ (countDifferences (now, strokedAnew()), 0) << "block " << block;
            EXPECT_TRUE (keptMatchesAnew()) << "block " << block;
        }
    }
}

// The ring and its rim are filled through their gradients kept as pictures: the pixels are
// those of filling them directly, for a turning ring, a focused one, a stopped one and one
// turned by the display, on translucent ground at three origins, in both pixel formats.
TEST (LooperSpacePad, KeptRingFillsShowThePixelsOfFillingThemDirectly)
{
    std::vector<std::unique_ptr<Rig>> rigs;
    std::vector<std::unique_ptr<LooperSpacePad>> pads;
    Component row;
    row.setSize (3 * 71 + 3, 74);
    for (int i = 0; i < 3; ++i)
    {
        auto& r = *rigs.emplace_back (std::make_unique<Rig>());
        r.rig.pad.getParam (SamplePlayer::syncLockParam)->setRealValue (0.0f);
        r.rig.setClip (padtest::sineClip (2 * r.bar, 110.0 * (i + 1), 0.3f * (float) (i + 1)));
        r.rig.pad.setPlayMode (SamplePlayer::loopMode);
        if (i < 2)
            r.rig.pad.startPlayback (-1, 1.0f);
        if (i == 1)
            r.rig.pad.grabFocus();
        auto& pad = *pads.emplace_back (std::make_unique<LooperSpacePad> (&r.rig.pad));
        pad.angle = i == 2 ? -1.5707964f : 0.0f;
        pad.setBounds (3 + 71 * i, 3, 70, 68);
        row.addAndMakeVisible (pad);
    }
    // Frames follow each other at one origin, so a ring that moved on meets the shapes kept
    // from the ring before it.
    const Point<int> offsets[] = { { 0, 0 }, { 41, 7 }, { 517, 389 } };
    for (auto format : { Image::ARGB, Image::RGB })
        for (auto at : offsets)
            for (int frame = 0; frame < 3; ++frame)
            {
                for (auto& r : rigs)
                    for (int b = 0; b < 5; ++b)
                        r->rig.runBlock();
                const auto shown = paintDirectAndKept (row, format, at, at.x + frame);
                EXPECT_EQ (countDifferences (shown[0], shown[1]), 0)
                    << (format == Image::ARGB ? "ARGB " : "RGB ") << at.toString() << ", frame " << frame;
                if (frame == 1 && format == Image::ARGB && at == offsets[1])
                {
                    Image board (Image::ARGB, row.getWidth(), 2 * row.getHeight() + 4, true);
                    Graphics g (board);
                    for (int k = 0; k < 2; ++k)
                        g.drawImageAt (shown[(size_t) k].getClippedImage ({ at.x, at.y, row.getWidth(), row.getHeight() }), 0,
                                       k * (row.getHeight() + 4));
                    writeArtefact (board, "loop_rings_drawn_above_kept_below");
                }
            }
}

} // namespace looper_space_pad_test
