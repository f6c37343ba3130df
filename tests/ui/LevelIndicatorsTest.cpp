/*
 * Tests the audio and MIDI level meters through their pixels, their held peaks and their requests
 * for frames. The audio tests share one strip with two channel meters; a test feeds a level,
 * paints the indicator and then looks at the image or the state. Painting changes state: it lets
 * the peak marker fall and records what has been shown, so the number and order of paints matter.
 */
#include "UiTestKit.h"
#include "support/TestProcessors.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/MidiLevelIndicator.h"
#include "ui/widgets/StyleSheet.h"

namespace level_indicators_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LevelMeters : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            // The window is as long as the 64 samples that feed pushes, so one feed replaces
            // everything measured before.
            strip.getMeter (0).setWindowSize (64);
            strip.getMeter (1).setWindowSize (64);
        }

        /** Fills both meters' windows with a constant level. */
        void feed (float level)
        {
            std::vector<float> samples (64, level);
            for (int ch = 0; ch < 2; ++ch)
                strip.getMeter (ch).push (samples.data(), (int) samples.size());
        }

        /** The meter's own drawing (without its fader), while it is on screen. */
        Image paintMeter (AudioLevelIndicator& m)
        {
            return render (m.getWidth(), m.getHeight(), [&] (Graphics& g) { m.paint (g); });
        }

        AudioNode strip { "strip" };
    };
}

TEST_F (LevelMeters, SilenceShowsAnEmptyBarWithTheMarkerAtTheBottom)
{
    AudioLevelIndicator m (&strip, "Volume");
    m.setBounds (100, 100, 20, 200);
    m.addToDesktop (0);
    m.setVisible (true);
    feed (0.0f);
    const auto image = paintMeter (m);
    // The bottom three of the 200 rows are left out because the fallen marker rests there.
    EXPECT_TRUE (regionIs (image, { 0, 0, 20, 197 }, Colours::transparentBlack, 0));
    EXPECT_FLOAT_EQ (m.heldPeak[0], 0.0f);
}

TEST_F (LevelMeters, FullScaleLightsTheTopAndTintsTheBarRedThenFallsBack)
{
    AudioLevelIndicator m (&strip, "Volume");
    m.setBounds (100, 100, 20, 200);
    m.addToDesktop (0);
    m.setVisible (true);
    // With the top of the scale at 0 dB instead of the default 6, a level of 1.0 reaches exactly
    // full height.
    m.topDb = 0.0f;

    feed (1.0f);
    const auto image = paintMeter (m);
    EXPECT_FLOAT_EQ (m.heldPeak[0], 1.0f);
    // The peak marker sits on top; the bar below it is its gradient under red at alpha 84.
    const auto bar = m.meterGradient.getColourAtPosition (0.5).overlaidWith (Colours::red.withAlpha ((uint8) 84));
    EXPECT_TRUE (pixelIs (image, 5, 100, bar, 3));
    EXPECT_GT (image.getPixelAt (5, 1).getAlpha(), 200);

    feed (0.0f);
    // The marker falls by 5 % with each paint, so after 20 paints 0.95 to the power 20, or 0.358,
    // is left. The fall goes by paints and not by time, which makes the figure repeatable.
    for (int i = 0; i < 20; ++i)
        paintMeter (m);
    EXPECT_NEAR (m.heldPeak[0], 0.358f, 0.005f);
    EXPECT_NEAR (m.heldPeak[1], 0.358f, 0.005f);
}

// A meter at silence costs nothing at the vertical blanks once its marker has fallen, and
// asks again as soon as a level arrives.
TEST_F (LevelMeters, AMeterAsksForFramesOnlyWhileItsPictureMoves)
{
    AudioLevelIndicator m (&strip, "Volume");
    m.setBounds (100, 100, 20, 200);
    m.addToDesktop (0);
    m.setVisible (true);
    feed (0.0f);
    EXPECT_TRUE (m.hasNewFrame()) << "never drawn";
    paintMeter (m);
    EXPECT_FALSE (m.hasNewFrame()) << "silence drawn, nothing moves";

    feed (1.0f);
    EXPECT_TRUE (m.hasNewFrame());
    paintMeter (m);
    EXPECT_FALSE (m.hasNewFrame()) << "a steady level drawn";

    feed (0.0f);
    int frames = 0;
    // The bound of 1000 keeps a marker that never rests from hanging the test. Even from full
    // height, 200 * 0.95^n falls below 0.01 pixel at n = 194, well between the two limits.
    while (m.hasNewFrame() && frames < 1000)
    {
        paintMeter (m);
        ++frames;
    }
    EXPECT_GT (frames, 20) << "the marker falls over many frames";
    EXPECT_LT (frames, 1000) << "and then stops";
    EXPECT_LT (m.heldPeak[0] * 200.0f, 0.01f);
}

TEST_F (LevelMeters, TheFaderTakesTheStripsRangeAndHidesOnSmallMeters)
{
    // An empty name falls back to the volume parameter, which the first check confirms.
    AudioLevelIndicator m (&strip, "");
    EXPECT_EQ (m.getName(), "Volume");
    EXPECT_FLOAT_EQ (m.floorDb, -80.0f);
    EXPECT_FLOAT_EQ (m.topDb, 6.0f);
    auto* fader = m.getFader();
    ASSERT_NE (fader, nullptr);
    EXPECT_EQ (fader->sliderStyle, 1);

    // The fader needs more than 10 pixels of width and more than 30 of height. 11 x 31 just
    // passes, and each of the others fails on one side.
    for (auto [w, h, visible] : { std::tuple { 11, 31, true }, { 10, 200, false }, { 40, 30, false } })
    {
        m.setSize (w, h);
        EXPECT_EQ (fader->isVisible(), visible) << w << " x " << h;
    }

    strip.getVolume().setRealValue (-20.0f);
    // A double click puts the volume back to 0 dB from the -20 dB set above.
    fader->mouseDoubleClick (makeMouseEvent (*fader, { 5, 5 }, ModifierKeys::leftButtonModifier, 2));
    EXPECT_NEAR (strip.getVolume().getRealValue(), 0.0f, 0.01f);
}

TEST (MidiMeter, LampCountFollowsTheShape)
{
    // The count follows height over width, held between 4 and 12: 70 / 10 gives 7, 30 / 10 is
    // raised to 4 and 200 / 10 is cut to 12. A width of 0 gives the minimum.
    for (auto [w, h, lamps] : { std::tuple { 10, 30, 4 }, { 10, 40, 4 }, { 10, 70, 7 }, { 10, 200, 12 }, { 0, 10, 4 } })
        EXPECT_EQ (MidiLevelIndicator::lampCount (w, h), lamps) << w << " x " << h;
}

TEST (MidiMeter, HalfTheLevelLightsTheLowerHalf)
{
    test::PassThroughProcessor processor (0);
    MidiLevelIndicator m (&processor);
    m.setSize (10, 30);
    processor.midiInLevel = 0.5f;
    const auto image = snapshot (m);
    const auto d = 30.0f / 4.0f;
    for (int k = 0; k < 4; ++k)
    {
        // Lamps count from the bottom, each 7.5 pixels high. Their middles fall on rows 26, 18, 11
        // and 3, and a level of 0.5 lights the first two of the four.
        const auto y = (int) (30.0f - d * ((float) k + 0.5f));
        const auto lit = k < 2;
        EXPECT_TRUE (pixelIs (image, 5, y, lit ? Colour (0xffffff00) : Colours::black, 8)) << "lamp " << k;
    }

    m.showOutput = true;
    processor.midiOutLevel = 1.0f;
    const auto all = snapshot (m);
    EXPECT_TRUE (pixelIs (all, 5, 3, Colour (0xffffff00), 8));
}

// The lamps ask for frames only while the level they show moves, input or output.
TEST (MidiMeter, AsksForFramesOnlyForAnotherLevel)
{
    test::PassThroughProcessor processor (0);
    MidiLevelIndicator m (&processor);
    m.setSize (10, 30);
    EXPECT_TRUE (m.hasNewFrame()) << "never drawn";
    snapshot (m);
    EXPECT_FALSE (m.hasNewFrame()) << "no activity drawn, nothing moves";
    processor.midiInLevel = 0.7f;
    EXPECT_TRUE (m.hasNewFrame());
    snapshot (m);
    EXPECT_FALSE (m.hasNewFrame());
    // The last drawing showed an input of 0.7, so switching to the silent output changes the level
    // shown although no level itself has moved.
    m.showOutput = true;
    EXPECT_TRUE (m.hasNewFrame()) << "the output shows 0";
    snapshot (m);
    EXPECT_FALSE (m.hasNewFrame());
}

TEST_F (LevelMeters, ArtefactsOfBothMetersInBothThemes)
{
    // The default sheet is shared by everything drawn in this process. The new seed therefore
    // reaches the meters without being handed to them, and has to be put back at the end.
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    test::PassThroughProcessor processor (0);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        // The board is declared before its meters, so they are destroyed first and leave it while
        // it still exists.
        Component board;
        board.setBounds (100, 100, 80, 220);
        AudioLevelIndicator meter (&strip, "Volume");
        meter.setBounds (10, 10, 24, 200);
        MidiLevelIndicator midi (&processor);
        midi.setBounds (50, 10, 10, 200);
        board.addAndMakeVisible (meter);
        board.addAndMakeVisible (midi);
        board.addToDesktop (0);
        board.setVisible (true);
        feed (0.7f);
        processor.midiInLevel = 0.6f;
        const auto image = snapshot (board);
        writeArtefact (image, String ("level_meters_") + name);
        EXPECT_FALSE (isBlank (image));
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace level_indicators_test
