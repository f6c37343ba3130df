/*
 * Checks the editor parts of a three-band compressor: a strip with one threshold bar per band, the
 * editor that holds this strip and three knobs, and a small panel that draws a frame. The tests
 * share one fixture-owned processor and drive it from both sides, writing parameters to check bars
 * and pixels, and dragging over the strip to read the parameters back. Bands count from low to
 * high but rows count from the top, so row 0 belongs to band 2.
 */
#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"
#include "ui/effect_editors/IR_Histogram.h"
#include "ui/widgets/OB_Slider.h"

namespace band_strip_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class BandStrip : public test::fxui::EditorTest
    {
    protected:
        // Three parameters come before the bands and each band has seven, its threshold first:
        // bands 0, 1 and 2 give indices 3, 10 and 17. The ratio follows directly, at 4, 11 and 18.
        MidiParam& threshold (int band) { return *compressor.getParam (3 + 7 * band); }
        MidiParam& ratio (int band) { return *compressor.getParam (4 + 7 * band); }

        // As a fixture member it outlives the strips and editors, which are locals of the tests
        // and are handed its address.
        MBandCompressorProcessor compressor;
    };
}

TEST_F (BandStrip, TheBandParametersAreTheOnesTheStripReads)
{
    // 3 + 3 * 7 = 24. A parameter added or moved would shift the index arithmetic of the two
    // accessors, and the names below would then fail first.
    EXPECT_EQ (compressor.getNumParams(), 24);
    EXPECT_EQ (threshold (0).getName (32), "Lo Threshold");
    EXPECT_EQ (ratio (0).getName (32), "Lo Ratio");
    EXPECT_EQ (threshold (1).getName (32), "Mid Threshold");
    EXPECT_EQ (threshold (2).getName (32), "Hi Threshold");
    EXPECT_EQ (ratio (2).getName (32), "Hi Ratio");
}

TEST_F (BandStrip, AThresholdAtItsTopDrawsNoBarAndAtItsBottomTheFullWidth)
{
    BandedAudioLevelIndicators strip (&compressor);
    test::fxui::OnScreen screen (strip, 300, 120);

    threshold (2).applyValue (1.0f, false); // high band: the top row
    threshold (1).applyValue (0.0f, false);
    threshold (0).applyValue (0.5f, false);
    ratio (1).applyValue (0.0f, false); // the longest gradient
    EXPECT_FLOAT_EQ (strip.barBounds (2).getWidth(), 0.0f);
    // Rows are 120 / 3 = 40 px high and a bar leaves 5 px above and below, so the middle one
    // starts at 40 + 5. A bar is (1 - value) * width wide and ends at the right edge: value 0.5
    // gives x = 150 and width 150.
    EXPECT_EQ (strip.barBounds (1), Rectangle<float> (0.0f, 45.0f, 300.0f, 30.0f));
    EXPECT_EQ (strip.barBounds (0), Rectangle<float> (150.0f, 85.0f, 150.0f, 30.0f));

    const auto image = screen.snapshot();
    writeArtefact (image, "band-strip");
    const auto widget = strip.findColour (StyleSheet::widgetColourId);
    // Sampled in the top row, whose bar has no width, so this is the plain background at the left
    // edge.
    const auto background = averageColour (image, { 20, 10, 5, 20 });
    // The empty top row shows the background gradient; the full mid bar starts in colour 10020.
    EXPECT_LE (channelDistance (averageColour (image, { 20, 50, 5, 20 }), widget), 12);
    EXPECT_LE (channelDistance (averageColour (image, { 20, 90, 5, 20 }), background), 3) << "left of the half bar";
    EXPECT_GT (channelDistance (averageColour (image, { 280, 50, 10, 20 }), averageColour (image, { 280, 10, 10, 20 })), 3);
}

TEST_F (BandStrip, ADragAcrossTheRowsSetsEachRowsThreshold)
{
    BandedAudioLevelIndicators strip (&compressor);
    test::fxui::OnScreen screen (strip, 300, 120);
    for (int b = 0; b < 3; ++b)
        threshold (b).applyValue (0.9f, false);

    // On a straight path the pointer leaves the top row (y = 40) at x = 93 and the middle one (y =
    // 80) at x = 177. The high band therefore ends at 0.31 or less and the mid band at 0.59 or
    // less, well away from the starting 0.9.
    ASSERT_TRUE (dragOnScreen (strip, { 30, 10 }, { 240, 110 }, 10));
    // Each row got the horizontal position the pointer had while it crossed it.
    const auto hi = threshold (2).getValue(), mid = threshold (1).getValue(), lo = threshold (0).getValue();
    EXPECT_LT (hi, 0.5f);
    EXPECT_GT (mid, hi);
    EXPECT_GT (lo, mid);
    EXPECT_NEAR (lo, 240.0f / 300.0f, 0.02f);
    EXPECT_EQ (compressor.hiBand.getParam (3)->getValue(), hi) << "the row writes the inner compressor's threshold";

    // Below the view and far above it no row is defined; a third of the height above still is row 0.
    EXPECT_EQ (strip.rowAt (120.0f), -1);
    // With 40 px rows, -41 / 40 truncates to -1 but -39 / 40 truncates to 0, which is why the top
    // row reaches almost one row height above the view.
    EXPECT_EQ (strip.rowAt (-41.0f), -1);
    EXPECT_EQ (strip.rowAt (-39.0f), 0);
    EXPECT_EQ (strip.rowAt (79.9f), 1);
    const auto before = lo;
    // y = 130 is below the 120 px strip, so no row is hit and the low band keeps the value of the
    // last drag.
    sendMouseDrag (strip, { 60, 130 });
    EXPECT_EQ (threshold (0).getValue(), before);
}

TEST_F (BandStrip, AViewUnderThreePixelsHighIgnoresDrags)
{
    BandedAudioLevelIndicators strip (&compressor);
    // Two pixels shared by three rows leave no whole pixel for a row, so even a y inside the view
    // has none.
    strip.setSize (300, 2);
    threshold (2).applyValue (0.9f, false);
    EXPECT_EQ (strip.rowAt (0.0f), -1);
    EXPECT_EQ (strip.rowAt (1.0f), -1);
    sendMouseDrag (strip, { 30, 1 });
    EXPECT_FLOAT_EQ (threshold (2).getValue(), 0.9f);
    snapshot (strip); // paints without rows to speak of
}

TEST_F (BandStrip, TheEditorPlacesTheMetersAndThreeSmallKnobs)
{
    // createUI() hands over a raw pointer, which the unique_ptr owns; the cast result below is
    // just a typed view of the same object.
    std::unique_ptr<Component> made (compressor.createUI());
    auto* ui = dynamic_cast<MBandCompressorUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (ui->getMeters().getBounds(), Rectangle<int> (50, 20, 260, 120));
    const char* names[] = { "Mid Mix", "Hi Mix", "Lo Ratio" };
    for (int i = 0; i < 3; ++i)
    {
        auto& knob = ui->getSlider (i);
        EXPECT_EQ (knob.getBounds(), Rectangle<int> (10, 20 + 40 * i, 35, 35));
        EXPECT_TRUE (knob.isVisible());
        ASSERT_NE (knob.getMidiParam(), nullptr);
        EXPECT_EQ (knob.getMidiParam(), compressor.getParam (MBandCompressorUI::sliderParams[i]));
        EXPECT_EQ (knob.getMidiParam()->getName (32), names[i]);
    }

    // The meters take the width less 140, none below 140.
    struct Case { int width, metersWidth; };
    // 141 and 140 sit on either side of the point where the width runs out; at 139 the difference
    // would be -1 and has to be held at 0.
    for (const auto& c : { Case { 400, 260 }, Case { 500, 360 }, Case { 141, 1 }, Case { 140, 0 }, Case { 139, 0 }, Case { 20, 0 } })
    {
        ui->setSize (c.width, 200);
        EXPECT_EQ (ui->getMeters().getWidth(), c.metersWidth) << c.width;
        EXPECT_EQ (ui->getMeters().getPosition(), Point<int> (50, 20)) << c.width;
    }

    // Without a processor the knobs are unbound and the editor still paints.
    MBandCompressorUI orphan (nullptr);
    EXPECT_EQ (orphan.getSlider (2).getMidiParam(), nullptr);
    snapshot (orphan);
}

TEST_F (BandStrip, TheEditorCaptionsTheMetersInBothThemes)
{
    const auto images = test::modui::artefactsInBothThemes ("mband-compressor-ui", 400, 200,
                                                            [&] { return std::unique_ptr<Component> (compressor.createUI()); });
    MBandCompressorUI probe (&compressor);
    for (const auto& image : images)
    {
        ASSERT_TRUE (image.isValid());
        // This pixel lies to the right of the meters (they end at x = 310) and below them (y =
        // 140), so it gives each theme's own background to compare with.
        const auto background = image.getPixelAt (380, 190);
        const auto differs = [&] (Colour c) { return channelDistance (c, background) > 40; };
        // "slope" centred in (300, 10, 70, 17), "thres" in (330, 10, 70, 17): ink in both halves.
        EXPECT_GT (countPixels (image, { 300, 10, 30, 17 }, differs), 5);
        // This strip begins where the "slope" box ends (300 + 70), so its ink belongs to "thres";
        // the strip before it stops at 330, where the "thres" box begins.
        EXPECT_GT (countPixels (image, { 370, 10, 30, 17 }, differs), 5);
        EXPECT_EQ (countPixels (image, { 320, 150, 80, 40 }, differs), 0) << "plain background below the captions";
        // The last knob starts at 20 + 2 * 40 = 100 and is 35 high, so the column ends at 135,
        // which is 20 + 115.
        EXPECT_GT (countPixels (image, { 10, 20, 35, 115 }, differs), 20) << "the three knobs";
    }
}

TEST_F (BandStrip, TheImpulsePanelDrawsTheSharedFrameAndNothingUnder8Pixels)
{
    struct Parent : Component
    {
        void paint (Graphics& g) override { g.fillAll (Colours::darkgreen); }
        void resized() override { panel.setBounds (getLocalBounds()); }
        IR_Histogram panel { nullptr };
    };
    for (const auto size : { 7, 8, 60 })
    {
        Parent parent;
        parent.addAndMakeVisible (parent.panel);
        // The height is 5 more than the width: at size 7 the panel is 12 high, so the width alone
        // puts it under the limit.
        parent.setSize (size, 5 + size);
        const auto image = snapshot (parent);
        const auto green = [] (Colour c) { return channelDistance (c, Colours::darkgreen) <= 2; };
        const auto all = image.getWidth() * image.getHeight();
        if (size < 8)
        {
            EXPECT_EQ (countPixels (image, image.getBounds(), green), all) << "a panel under 8 px paints nothing";
            continue;
        }
        // The frame is a thin rim (its antialiased line touches two pixels); the parent shows through inside it.
        EXPECT_FALSE (green (image.getPixelAt (0, 0))) << size;
        EXPECT_FALSE (green (image.getPixelAt (size - 1, size + 4))) << size;
        // Taking 2 px off every side leaves (size - 4) by (size + 5 - 4) pixels, for example 56 *
        // 61 = 3416 at size 60.
        EXPECT_EQ (countPixels (image, image.getBounds().reduced (2), green), (size - 4) * (size + 1)) << size;
    }
    // An opaque component would keep the parent from painting behind it, and the green inside the
    // frame would be lost.
    EXPECT_FALSE (IR_Histogram (nullptr).isOpaque());
}

} // namespace band_strip_test
