#include "ui/effect_editors/EffectEditorKit.h"
#include "ui/effect_editors/MBandCompressorUI.h"
#include "effects/dynamics_eq/MBandCompressorProcessor.h"

namespace band_strip_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class BandStrip : public test::fxui::EditorTest
    {
    protected:
        MidiParam& threshold (int band) { return *compressor.getParam (3 + 7 * band); }
        MidiParam& ratio (int band) { return *compressor.getParam (4 + 7 * band); }

        MBandCompressorProcessor compressor;
    };
}

TEST_F (BandStrip, TheBandParametersAreTheOnesTheStripReads)
{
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
    EXPECT_EQ (strip.barBounds (1), Rectangle<float> (0.0f, 45.0f, 300.0f, 30.0f));
    EXPECT_EQ (strip.barBounds (0), Rectangle<float> (150.0f, 85.0f, 150.0f, 30.0f));

    const auto image = screen.snapshot();
    writeArtefact (image, "band-strip");
    const auto widget = strip.findColour (StyleSheet::widgetColourId);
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
    EXPECT_EQ (strip.rowAt (-41.0f), -1);
    EXPECT_EQ (strip.rowAt (-39.0f), 0);
    EXPECT_EQ (strip.rowAt (79.9f), 1);
    const auto before = lo;
    sendMouseDrag (strip, { 60, 130 });
    EXPECT_EQ (threshold (0).getValue(), before);
}

TEST_F (BandStrip, AViewUnderThreePixelsHighIgnoresDrags)
{
    BandedAudioLevelIndicators strip (&compressor);
    strip.setSize (300, 2);
    threshold (2).applyValue (0.9f, false);
    EXPECT_EQ (strip.rowAt (0.0f), -1);
    EXPECT_EQ (strip.rowAt (1.0f), -1);
    sendMouseDrag (strip, { 30, 1 });
    EXPECT_FLOAT_EQ (threshold (2).getValue(), 0.9f);
    snapshot (strip); // paints without rows to speak of
}

TEST_F (BandStrip, TheEditorPlacesTheStripAndTheBandMixes)
{
    std::unique_ptr<Component> made (compressor.createUI());
    auto* ui = dynamic_cast<MBandCompressorUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (ui->getBandStrip().getBounds(), Rectangle<int> (0, 0, 340, 120));
    EXPECT_EQ (ui->getKnob (2)->getY(), 7) << "Hi Mix beside the top row";
    EXPECT_EQ (ui->getKnob (0)->getY(), 87);
    EXPECT_FALSE (ui->getKnob (5)->isVisible());
    test::modui::artefactsInBothThemes ("mband-compressor-ui", 400, 200,
                                        [&] { return std::unique_ptr<Component> (compressor.createUI()); });
}

} // namespace band_strip_test
