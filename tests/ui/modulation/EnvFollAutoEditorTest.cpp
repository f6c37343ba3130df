/*
 * Tests the envelope follower's editor: the two-thumb range slider with its level bar, and the
 * chart that scrolls as it is painted. The fixture turns sync on and sets a transport of its own,
 * and feed pushes constant blocks through the follower to give the editor something to show.
 * Slider drags are checked through the follower's stored range. Chart tests depend on the number
 * of snapshots taken, since each repaint moves the picture while the transport runs.
 */
#include "ModEditorKit.h"
#include "modulation/EnvFollAutomator.h"
#include "support/TestSignals.h"
#include "ui/modulation/EnvFollAutoEditor.h"

namespace env_foll_auto_editor_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class FollowerEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The style sheet comes first, as the editors look up their colours in it.
            ensureStyleSheet();
            follower->getSyncParam().applyValue (1.0f, false);
            transport.set (0.0);
        }

        void feed (float level, int blocks)
        {
            MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                // A constant block has a peak equal to its level, so the height of the bar can be
                // worked out from the argument.
                auto block = test::constantBuffer (2, 64, level);
                follower->process (block, midi);
            }
        }

        test::modui::ScopedTransport transport;
        AutoMod::Ptr hold { new EnvFollAutomator() };
        EnvFollAutomator* follower = static_cast<EnvFollAutomator*> (hold.get());
    };
}

TEST_F (FollowerEditor, ControlsFollowTheLayoutTable)
{
    EnvFollAutoEditor editor (follower);
    editor.setSize (348, 174);
    EXPECT_EQ (editor.getRangeSlider().getBounds(), Rectangle<int> (5, 22, 20, 134));
    EXPECT_EQ (editor.getChart().getBounds(), Rectangle<int> (45, 0, 303, 87));
    struct Case { int knob; Rectangle<int> bounds; };
    // The large knobs stand 54 pixels apart, and knob 5 is third in the row, not last. The small
    // ones are centred under the first two: 35 + 13 = 48 and 89 + 13 = 102.
    const Case cases[] = { { 0, { 35, 91, 50, 50 } }, { 1, { 89, 91, 50, 50 } }, { 5, { 143, 91, 50, 50 } },
                           { 2, { 48, 145, 24, 24 } }, { 3, { 102, 145, 24, 24 } }, { 4, { 261, 110, 40, 40 } } };
    for (const auto& c : cases)
        EXPECT_EQ (editor.getKnob (c.knob).getBounds(), c.bounds) << editor.getKnob (c.knob).getMidiParam()->getParamName();
}

TEST_F (FollowerEditor, ThumbsThatMeetStoreAOneDecibelWindow)
{
    struct Case { float startLo; bool dragUpper; float toDb; float lo, hi; };
    // The lower thumb up past the top, the upper down past the bottom, the upper onto a lower at -30.
    const Case cases[] = { { -60.0f, false, 20.0f, -1.0f, 0.0f },
                           { -60.0f, true, -90.0f, -60.0f, -59.0f },
                           { -30.0f, true, -30.0f, -30.0f, -29.0f } };
    for (const auto& c : cases)
    {
        // The range is stored before the editor is built, so the thumbs start where the drag
        // expects to pick them up.
        follower->setRange (c.startLo, 0.0f);
        EnvFollAutoEditor editor (follower);
        test::modui::show (editor, 348, 174);
        auto& slider = editor.getRangeSlider();
        // Turns decibels into a y inside the slider. Values beyond the scale are clamped to its
        // end and then pushed 40 pixels further, so 20 dB lies above the top and -90 dB below the
        // bottom.
        const auto y = [&] (float db)
        {
            const auto inside = slider.getPositionOfValue (jlimit (-60.0, 0.0, (double) db));
            return roundToInt (inside + (db > 0.0f ? -40.0f : db < -60.0f ? 40.0f : 0.0f));
        };
        ASSERT_TRUE (dragOnScreen (slider, { 10, y (c.dragUpper ? 0.0f : c.startLo) }, { 10, y (c.toDb) }, 8));
        // 60 dB over 134 pixels is roughly 0.45 dB a pixel, so 0.6 allows for rounding of the
        // mouse position. The one-decibel width is computed, not dragged, and is held to float
        // precision.
        EXPECT_NEAR (follower->getRange().minimum, c.lo, 0.6f) << c.startLo << " " << c.dragUpper;
        EXPECT_FLOAT_EQ (follower->getRange().maximum - follower->getRange().minimum, 1.0f) << c.startLo << " " << c.dragUpper;
        EXPECT_NEAR (follower->getRange().maximum, c.hi, 0.6f) << c.startLo << " " << c.dragUpper;
    }

    struct Rule { float lo, hi, storedLo, storedHi; };
    // When the upper thumb is at or below the lower, the lower one wins and the top becomes lo +
    // 1: -20 and -40 store -20 to -19. At 0 there is no room above, so the window goes down to -1
    // to 0. Thumbs already far enough apart pass unchanged.
    for (const auto& r : { Rule { 0, 0, -1, 0 }, Rule { -60, -60, -60, -59 }, Rule { -30, -30, -30, -29 },
                           Rule { -20, -40, -20, -19 }, Rule { -50, -10, -50, -10 } })
    {
        const auto [lo, hi] = EnvFollAutoEditor::RangeTrigger::windowForThumbs (r.lo, r.hi);
        EXPECT_FLOAT_EQ (lo, r.storedLo);
        EXPECT_FLOAT_EQ (hi, r.storedHi);
    }
}

TEST_F (FollowerEditor, OpeningTheEditorLeavesTheWindowAlone)
{
    follower->setRange (-45.0f, -10.0f);
    EnvFollAutoEditor editor (follower);
    test::modui::show (editor, 348, 174);
    ASSERT_TRUE (test::deliverPending());
    // Gives timers and late slider callbacks time to run, so a range written back by merely
    // opening the editor would show here.
    pumpFor (120);
    EXPECT_FLOAT_EQ (follower->getRange().minimum, -45.0f);
    EXPECT_FLOAT_EQ (follower->getRange().maximum, -10.0f);
    EXPECT_FLOAT_EQ ((float) editor.getRangeSlider().getMinValue(), -45.0f);
    EXPECT_FLOAT_EQ ((float) editor.getRangeSlider().getMaxValue(), -10.0f);
}

TEST_F (FollowerEditor, TheLevelBarShowsThePeakAndSilenceLeavesItEmpty)
{
    EXPECT_EQ (EnvFollAutoEditor::RangeTrigger::levelFraction (0.0f), 0.0f);
    EXPECT_EQ (EnvFollAutoEditor::RangeTrigger::levelFraction (-1.0f), 0.0f);
    // 0.5 is -6.02 dB, and (60 - 6.02) / 60 = 0.8997. Zero and negative levels have no logarithm
    // and give an empty bar, while anything above full scale is cut off at 1.
    EXPECT_NEAR (EnvFollAutoEditor::RangeTrigger::levelFraction (0.5f), 0.8997f, 1.0e-4f);
    EXPECT_EQ (EnvFollAutoEditor::RangeTrigger::levelFraction (2.0f), 1.0f);

    EnvFollAutoEditor editor (follower);
    test::modui::show (editor, 348, 174);
    auto& slider = editor.getRangeSlider();
    // The silent picture is taken first so that it shows an empty bar, with no peak left over from
    // the loud blocks.
    feed (0.0f, 4);
    const auto silent = snapshot (slider);
    feed (0.5f, 4);
    const auto loud = snapshot (slider);
    const auto h = slider.getHeight();
    // The bar fills the lower nine tenths; the top strip stays as it was.
    EXPECT_GT (countDifferences (loud.getClippedImage ({ 0, h / 3, 20, h / 2 }), silent.getClippedImage ({ 0, h / 3, 20, h / 2 }), 8),
               20 * h / 2 / 2);
    // At a fraction of 0.8997 the bar ends about 13 pixels below the top of the 134, so the top
    // 134 / 20 = 6 rows must stay unchanged.
    EXPECT_EQ (countDifferences (loud.getClippedImage ({ 0, 0, 20, h / 20 }), silent.getClippedImage ({ 0, 0, 20, h / 20 }), 8), 0);
    writeArtefact (loud, "follower-range-loud");
}

TEST_F (FollowerEditor, TheChartScrollsTwoPixelsARepaintAndResizingClearsIt)
{
    EnvFollAutoEditor editor (follower);
    test::modui::show (editor, 348, 174);
    auto& chart = editor.getChart();
    const auto background = chart.findColour (StyleSheet::deepBackgroundColourId);
    // Looks at the chart's backing image, not at a snapshot, and counts a column as drawn when one
    // of its pixels differs clearly from the background.
    const auto columnDrawn = [&] (int x)
    {
        const auto& image = chart.chart;
        for (int y = 0; y < image.getHeight(); ++y)
            if (channelDistance (image.getPixelAt (x, y), background) > 16)
                return true;
        return false;
    };

    // Forty blocks followed by one repaint draw only the newest columns: the chart advances with
    // each repaint, not with each block.
    feed (0.5f, 40);
    snapshot (chart);
    const auto w = chart.chart.getWidth();
    EXPECT_EQ (w, chart.getWidth());
    EXPECT_TRUE (columnDrawn (w - 2));
    EXPECT_FALSE (columnDrawn (w - 6));
    // Two more repaints at 2 pixels each carry the line from w - 2 to w - 6.
    snapshot (chart);
    snapshot (chart);
    EXPECT_TRUE (columnDrawn (w - 6)) << "two repaints later the newest line moved 4 px left";

    // A stopped transport holds the chart still.
    transport.set (4.0, false);
    feed (0.5f, 1);
    // A JUCE Image shares its pixels when assigned, so without createCopy the chart would be
    // compared with itself.
    const auto before = chart.chart.createCopy();
    snapshot (chart);
    snapshot (chart);
    EXPECT_EQ (countDifferences (before, chart.chart, 0), 0);
    // The transport runs again before the resize, so the empty columns below come from the resize
    // and not from a chart at rest.
    transport.set (4.0, true);

    editor.setSize (300, 174);
    // The backing image has to be remade at the new width. Every seventh column is then sampled to
    // show that no old line was carried over.
    EXPECT_EQ (chart.chart.getWidth(), chart.getWidth());
    for (int x = 0; x < chart.chart.getWidth(); x += 7)
        EXPECT_FALSE (columnDrawn (x)) << x;
}

} // namespace env_foll_auto_editor_test
