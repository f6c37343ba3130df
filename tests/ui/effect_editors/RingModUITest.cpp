/*
 * Drives the ring modulator's editor and its circle scope from outside: each test builds a fresh
 * RingModProcessor, puts a RingModUI or a bare CircleScope on it and reads back bounds, knob
 * states or pixels. Scope tests push values into the processor's queue and then call renderGraph
 * themselves, since a render reads the queue and fades the picture left by the render before it.
 * State set on the processor reaches the editor through change messages, so those tests pump the
 * message loop before they check.
 */
#include "EffectEditorKit.h"
#include "effects/time_colour/RingModProcessor.h"
#include "ui/effect_editors/RingModUI.h"
#include <cmath>

namespace ring_mod_ui_test
{

using namespace juce;
using namespace test::ui;
using namespace test::fxui;

namespace
{
    class RingModEditor : public EditorTest {};

    using R = Rectangle<int>;

    /** Pushes n values of a slow sine into the processor's scope queue. */
    void feedScope (RingModProcessor& ring, int n, float amplitude = 1.5f)
    {
        // A step of 0.05 radians makes a period of about 126 values, so 40 values cover roughly a
        // third of a turn. Every call starts again at phase 0.
        for (int i = 0; i < n; ++i)
            ring.getScopeQueue().pushValue (amplitude * std::sin ((float) i * 0.05f));
    }

    /** Pixels whose stored (premultiplied) channels differ by more than tolerance. */
    int premultipliedDifferences (const Image& a, const Image& b, int tolerance)
    {
        // Both images need the same size and four bytes per pixel, because the loop bounds come
        // from the first image alone and four channels are read at each position. Comparing the
        // stored bytes avoids undoing the premultiplication, which would magnify rounding at low
        // alpha.
        const Image::BitmapData da (a, Image::BitmapData::readOnly), db (b, Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto* p = da.getPixelPointer (x, y);
                const auto* q = db.getPixelPointer (x, y);
                for (int c = 0; c < 4; ++c)
                    if (std::abs ((int) p[c] - (int) q[c]) > tolerance)
                    {
                        ++n;
                        // Leaving the channel loop here counts a pixel once, however many of its
                        // channels differ.
                        break;
                    }
            }
        return n;
    }

    /** Highest alpha in the scope's picture. */
    int peakAlpha (const Image& picture)
    {
        // Starting from zero makes a fully transparent picture and one without pixels both give 0.
        int peak = 0;
        const Image::BitmapData data (picture, Image::BitmapData::readOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                peak = jmax (peak, (int) data.getPixelColour (x, y).getAlpha());
        return peak;
    }
}

TEST_F (RingModEditor, TheNaturalLayoutPlacesTheScopeTheWaveTheBarsAndTheThreeSectionColumns)
{
    // The processor is declared before the editor so that it is destroyed after it; the editor is
    // built on a pointer to it.
    RingModProcessor ring;
    RingModUI ui (&ring);
    EXPECT_EQ (ui.getBounds(), R (0, 0, 620, 400));
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);

    // The left bar takes 13 pixels and the lower bar another 13, so the scope ends at x = 426 and
    // y = 387. Four pixels of gap then lead to the right column at 430, which runs to 620.
    EXPECT_EQ (ui.getScope().getBounds(), R (13, 0, 413, 387));
    EXPECT_EQ (ui.getWaveGraph().getBounds(), R (430, 0, 190, 100));
    // Scope and wave graph share their two parameters. The bar along each edge of the scope
    // carries the index of that axis: knob 2 lies below it for x, knob 1 stands to its left for y.
    EXPECT_EQ (ui.getScope().paramX.get(), ring.getParam (2));
    EXPECT_EQ (ui.getScope().paramY.get(), ring.getParam (1));
    EXPECT_EQ (ui.getWaveGraph().paramX.get(), ring.getParam (2));
    EXPECT_EQ (ui.getWaveGraph().paramY.get(), ring.getParam (1));

    // A null caption marks a bar whose name is not compared. The captioned knobs stand in columns
    // 63 wide at 430, 493 and 556, and in rows 76 high at 170, 246 and 322.
    struct Case { int knob; R bounds; const char* caption; };
    for (const auto& c : { Case { 1, R (0, 0, 13, 387), nullptr }, Case { 2, R (13, 387, 413, 13), nullptr },
                           Case { 3, R (430, 100, 93, 20), nullptr }, Case { 4, R (523, 100, 93, 20), nullptr },
                           Case { 5, R (430, 122, 93, 20), nullptr }, Case { 6, R (523, 122, 93, 20), nullptr },
                           Case { 8, R (430, 170, 63, 76), "Mix" }, Case { 9, R (430, 246, 63, 76), "Freq" },
                           Case { 10, R (430, 322, 63, 76), "Feedback" }, Case { 13, R (493, 246, 63, 76), "Freq" },
                           Case { 14, R (493, 322, 63, 76), "Depth" }, Case { 16, R (556, 170, 63, 76), "Mix" },
                           Case { 18, R (556, 322, 63, 76), "Res" } })
    {
        EXPECT_EQ (ui.getKnob (c.knob)->getBounds(), c.bounds) << c.knob;
        EXPECT_TRUE (ui.getKnob (c.knob)->isVisible()) << c.knob;
        if (c.caption != nullptr)
            EXPECT_EQ (ui.getKnob (c.knob)->getName(), c.caption) << c.knob;
    }
    for (int unplaced : { 0, 7, 11, 15 })
        EXPECT_FALSE (ui.getKnob (unplaced)->isVisible()) << unplaced << ": its switch is a button";

    const char* names[] { "Flanger", "Chorus", "Filter" };
    const uint32 colours[] { 0xff8b0000, 0xff006400, 0xff00008b };
    for (int s = 0; s < 3; ++s)
    {
        auto& b = ui.getSectionButton (s);
        EXPECT_EQ (b.getButtonText(), names[s]);
        // Each button heads its column: s = 2 gives 430 + 126 = 556, and 150 + 20 ends where the
        // first knob row starts.
        EXPECT_EQ (b.getBounds(), R (430 + 63 * s, 150, 63, 20)) << names[s];
        EXPECT_TRUE (b.getClickingTogglesState());
        EXPECT_EQ (b.findColour (TextButton::buttonColourId), Colour (colours[s]));
        EXPECT_EQ (b.findColour (StyleSheet::widgetColourId), Colour (colours[s]));
    }
}

TEST_F (RingModEditor, BelowTheNaturalSizeOnlyTheScopeShows)
{
    RingModProcessor ring;
    RingModUI ui (&ring);
    // One pixel less than the natural width, at full height, is enough to drop the full layout.
    OnScreen screen (ui, 619, 400);
    EXPECT_EQ (ui.getScope().getBounds(), R (0, 0, 619, 400));
    for (int y = 5; y < 400; y += 37)
        for (int x = 5; x < 619; x += 41)
        {
            // The search returns the deepest component at the point, so a child of the scope
            // counts as the scope.
            auto* hit = ui.getComponentAt (x, y);
            ASSERT_TRUE (hit == &ui.getScope() || ui.getScope().isParentOf (hit)) << x << ", " << y;
        }

    ui.setSize (620, 400);
    EXPECT_EQ (ui.getScope().getBounds(), R (13, 0, 413, 387)) << "the full layout returns";
}

TEST_F (RingModEditor, TheScopeDrawsATraceOnlyFromTenNewValuesAndItsTrailFadesAcrossRenders)
{
    RingModProcessor ring;
    CircleScope scope (&ring);
    scope.setSize (300, 300);

    // Nine is one below the threshold. These values must leave the queue although nothing is
    // drawn, or the next render would count 49 points instead of 40.
    feedScope (ring, 9);
    scope.renderGraph();
    EXPECT_EQ (scope.getLastPointCount(), 0);
    EXPECT_TRUE (isBlank (scope.getPicture())) << "nine values draw nothing";
    EXPECT_EQ (ring.getScopeQueue().getNumReady(), 0) << "but they are read";

    feedScope (ring, 40);
    scope.renderGraph();
    EXPECT_EQ (scope.getLastPointCount(), 40);
    // The peak is kept as a number because the next render changes the picture.
    const int drawn = peakAlpha (scope.getPicture());
    EXPECT_GT (drawn, 100);

    // With no new values the picture stays, faded: the trail outlives the trace.
    scope.renderGraph();
    const int once = peakAlpha (scope.getPicture());
    EXPECT_GT (once, 0);
    EXPECT_LT (once, drawn);
    // Even at 0.9, the slowest fade accepted below, sixty renders leave about 0.0018 of the alpha,
    // less than half a level of 255.
    for (int i = 0; i < 60; ++i)
        scope.renderGraph();
    EXPECT_TRUE (isBlank (scope.getPicture())) << "the trail fades out instead of filling the scope";

    // A full queue draws a point every n / 150 values.
    feedScope (ring, 511);
    scope.renderGraph();
    // Here 511 / 150 gives a step of 3 in whole numbers, and the points round up: 513 / 3 = 171.
    // For the 40 values above the quotient is 0, yet every value got its point, so the step is at
    // least 1.
    EXPECT_EQ (scope.getLastPointCount(), (511 + 2) / 3);
    EXPECT_GE (scope.getFade(), 0.6f);
    EXPECT_LE (scope.getFade(), 0.9f);
    // The zoom is an offset from 1, so this range scales a frame by 0.98 to 1.1.
    EXPECT_GE (scope.getZoom(), -0.02f);
    EXPECT_LE (scope.getZoom(), 0.1f);
}

TEST_F (RingModEditor, ARenderWithoutTraceGivesTheWholePictureFadedAndTurned)
{
    // The scope fades and turns only the area its trail covers; the reference does both to
    // the whole picture, as the trail's rule says. Large traces and zooms reach the edges.
    RingModProcessor ring;
    CircleScope scope (&ring);
    // The picture is not square, so swapping width and height in the centre of the turn would
    // shift the result and fail the comparison.
    scope.setSize (300, 240);
    int compared = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        // Frames 0, 4 and so on up to 88 get a trace, 23 in all. The 31 frames after the last of
        // them only fade what is left.
        if (frame % 4 == 0 && frame < 90)
        {
            // The count stays between 40 and 439, always enough for a trace, and the amplitude
            // between 0.3 and 1.9. Frame 4, for example, pushes 40 + 148 = 188 values at 1.1.
            feedScope (ring, 40 + (frame * 37) % 400, 0.3f + 0.2f * (float) (frame % 9));
            scope.renderGraph();
            // Frames with a trace are not compared, as the reference holds the old trail only.
            continue;
        }
        // A deep copy is needed: assigning a juce Image shares its pixels, and the render would
        // then change this one too.
        const auto before = scope.getPicture().createCopy();
        scope.renderGraph();

        Image reference (Image::ARGB, before.getWidth(), before.getHeight(), true);
        auto faded = before.createCopy();
        // Fade, rotation and zoom are read after the render, so that the reference uses the values
        // belonging to the frame just drawn.
        faded.multiplyAllAlphas (scope.getFade());
        const Point<float> centre ((float) before.getWidth() * 0.5f, (float) before.getHeight() * 0.5f);
        {
            // The block ends the Graphics before the pixels are compared, so that all drawing has
            // reached the image.
            Graphics g (reference);
            g.setImageResamplingQuality (Graphics::highResamplingQuality);
            // Rotation is counted in quarter turns, so 1.0 means 90 degrees. Turn and zoom share
            // one centre and the zoom is uniform, so their order does not change the picture.
            g.drawImageTransformed (faded, AffineTransform::rotation (scope.getRotation() * MathConstants<float>::halfPi, centre.x, centre.y)
                                               .scaled (1.0f + scope.getZoom(), 1.0f + scope.getZoom(), centre.x, centre.y));
        }
        // Spans of the resampled copy that start elsewhere may round a level apart.
        ASSERT_EQ (premultipliedDifferences (reference, scope.getPicture(), 2), 0) << "frame " << frame;
        // Whatever lies outside the content area must already be blank: a pixel left there would
        // miss the later fades and stay for good.
        RectangleList<int> outside (scope.getPicture().getBounds());
        outside.subtract (scope.getContentArea());
        for (auto r : outside)
            ASSERT_TRUE (isBlank (scope.getPicture().getClippedImage (r))) << "frame " << frame;
        ++compared;
    }
    // This guards against a loop that skips its comparisons; with the pattern above 97 frames are
    // compared.
    EXPECT_GT (compared, 50);
    EXPECT_TRUE (scope.getContentArea().isEmpty()) << "the faded trail leaves nothing to touch";
}

TEST_F (RingModEditor, ASectionSwitchedOffOutsideTheEditorShowsUntoggledWithItsKnobsDisabled)
{
    RingModProcessor ring;
    // The chorus is switched on before the editor exists, so the first checks cover the state read
    // at construction.
    ring.getChorus().getEnabledParam()->setRealValue (1.0f);
    RingModUI ui (&ring);
    EXPECT_TRUE (ui.getSectionButton (1).getToggleState());
    EXPECT_FALSE (ui.getSectionButton (0).getToggleState());
    EXPECT_TRUE (ui.getKnob (12)->isEnabled());
    EXPECT_FALSE (ui.getKnob (8)->isEnabled());

    // The host automates the chorus's switch off.
    ring.getParam (11)->setValueNotifyingHost (0.0f);
    ring.sendChangeMessage();
    // The change message is asynchronous, so the test pumps until the button follows or three
    // seconds pass.
    ASSERT_TRUE (pumpUntil ([&] { return ! ui.getSectionButton (1).getToggleState(); }, 3000));
    for (int k : { 12, 13, 14 })
        EXPECT_FALSE (ui.getKnob (k)->isEnabled()) << k;

    // A click switches a section on through the editor's own parameter.
    ui.getSectionButton (2).triggerClick();
    // A triggered click is posted rather than run at once, so it has to be delivered before the
    // values are read.
    ASSERT_TRUE (test::deliverPending());
    // The click must arrive in both places, the filter's own switch and the ring modulator's
    // parameter 15.
    EXPECT_EQ (ring.getFilter().getEnabledParam()->getRealValue(), 1.0f);
    EXPECT_EQ (ring.getParam (15)->getRealValue(), 1.0f);
    for (int k : { 16, 17, 18 })
        EXPECT_TRUE (ui.getKnob (k)->isEnabled()) << k;
}

TEST_F (RingModEditor, AWavePickedInTheBoxChangesTheCarrierAndRendersItsTable)
{
    RingModProcessor ring;
    RingModUI ui (&ring);
    auto generator = ring.getCarrier().getGenerator();
    ASSERT_EQ (generator->getWaveType(), 0);
    // The count is taken before the pick, so that a table published earlier cannot satisfy the
    // wait below.
    const int published = generator->getPublishCount();

    // Menu results start at 1 because 0 means a dismissed menu, so result 4 selects index 3.
    ui.getWaveGraph().getWaveBox().handleMenuResult (4); // the triangle
    EXPECT_EQ (ui.getWaveGraph().getWaveBox().getSelectedIndex(), 3);
    const bool picked = pumpUntil ([&] { return generator->getWaveType() == 3 && generator->getPublishCount() > published; }, 5000);
    ASSERT_TRUE (picked) << generator->getWaveType() << " " << generator->getPublishCount() << " " << published << " box " << ui.getWaveGraph().getWaveBox().getSelectedIndex();
    // The table can be published before the box's own change message is delivered; that
    // message carries the pick, so it must land before a type is set elsewhere.
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (generator->getWaveType(), 3);

    // And a type set elsewhere shows in the box at the next change message.
    generator->setWaveType (1);
    ring.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ui.getWaveGraph().getWaveBox().getSelectedIndex() == 1; }, 3000));
}

TEST_F (RingModEditor, ArtefactsInBothThemes)
{
    RingModProcessor ring;
    ring.getFlanger().getEnabledParam()->setRealValue (1.0f);
    const auto images = test::modui::artefactsInBothThemes ("ringmod-editor", 620, 400, [&]
    {
        auto ui = std::make_unique<RingModUI> (&ring);
        // Four renders at amplitudes 1.2 to 1.8 leave three fading traces beneath the newest, so
        // the artefact shows the trail as well.
        for (int i = 0; i < 4; ++i)
        {
            feedScope (ring, 300, 1.2f + 0.2f * (float) i);
            ui->getScope().renderGraph();
        }
        return std::unique_ptr<Component> (std::move (ui));
    });
    for (auto& image : images)
        EXPECT_FALSE (isBlank (image));
    EXPECT_GT (countDifferences (images[0], images[1], 8), 1000) << "the themes differ";
}

}
