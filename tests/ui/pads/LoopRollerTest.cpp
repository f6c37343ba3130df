/*
 * Drives the loop-roll grid and the module around it with synthetic mouse events and reads the
 * outcome from the player's slice length and trigger parameters. A press on a cell sets the length
 * and raises the trigger, a drag changes the length while the trigger stays up, and the release
 * drops it. Presses on the edge arrows only shift which lengths the cells show. The module test
 * also covers what building a roller does to the player's first cue parameter.
 */
#include "ui/UiTestKit.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/LoopRoller.h"
#include "ui/pads/TrackLoopControl.h"
#include "ui/widgets/StyleSheet.h"

namespace loop_roller_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class LoopRoll : public ::testing::Test
    {
    protected:
        void SetUp() override { ensureStyleSheet(); }

        MidiParam* length() { return pad.getParam (SamplePlayer::sliceLengthParam); }
        MidiParam* trigger() { return pad.getParam (SamplePlayer::sliceTriggerParam); }

        /** The labels the grid's cells show now. */
        static String labels (const TrackLoopControl& grid)
        {
            StringArray out;
            for (int i = 0; i < grid.getNumCells(); ++i)
                out.add (TrackLoopControl::getLengthLabel (grid.getCellLength (i)));
            return out.joinIntoString (" ");
        }

        // Each test gets a new fixture and so a new player; parameter values and the cue mode that
        // a roller changes do not carry over.
        SamplePlayer pad;
    };
}

TEST_F (LoopRoll, TheArrowsMoveTheCellsWithinOneSixtyFourthToSixteenBars)
{
    TrackLoopControl narrow (length(), trigger());
    // A 10 px arrow strip on each side leaves 180 px, which is six cells of 30 px.
    narrow.setSize (200, 60);
    EXPECT_EQ (labels (narrow), "1/64 1/32 1/16 1/8 1/4 1/2");
    sendMouseDown (narrow, { 3, 30 });
    EXPECT_EQ (labels (narrow), "1/64 1/32 1/16 1/8 1/4 1/2") << "the left arrow stops at 1/64";

    // Each press moves the window by one doubling. Five presses bring 16 into the last cell, and
    // the sixth repeats the same row because the window is at its end.
    const char* afterPress[] = { "1/32 1/16 1/8 1/4 1/2 1", "1/16 1/8 1/4 1/2 1 2", "1/8 1/4 1/2 1 2 4",
                                 "1/4 1/2 1 2 4 8", "1/2 1 2 4 8 16", "1/2 1 2 4 8 16" };
    for (auto* expected : afterPress)
    {
        sendMouseDown (narrow, { 195, 30 });
        sendMouseUp (narrow, { 195, 30 });
        EXPECT_EQ (labels (narrow), expected);
    }
    // x = 9 still belongs to the left arrow, as the cells begin at 10.
    sendMouseDown (narrow, { 9, 30 });
    EXPECT_EQ (labels (narrow), "1/4 1/2 1 2 4 8");

    TrackLoopControl wide (length(), trigger());
    wide.setSize (400, 60);
    // 380 px would hold twelve cells, but only eleven lengths exist from 1/64 to 16. All of them
    // show at once, so neither arrow has anything to move.
    EXPECT_EQ (wide.getNumCells(), 11);
    EXPECT_EQ (labels (wide), "1/64 1/32 1/16 1/8 1/4 1/2 1 2 4 8 16");
    for (Point<int> arrow : { Point<int> (395, 30), Point<int> (2, 30) })
    {
        sendMouseDown (wide, arrow);
        EXPECT_EQ (labels (wide), "1/64 1/32 1/16 1/8 1/4 1/2 1 2 4 8 16");
    }
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 0.0f) << "arrows never roll";
}

TEST_F (LoopRoll, HoldingACellRollsItsLengthAndDraggingChangesIt)
{
    TrackLoopControl grid (length(), trigger());
    grid.setSize (200, 60);
    // Cells of 30 px from x = 10: cell 3 is 100 .. 130.
    sendMouseDown (grid, { 115, 30 });
    // (115 - 10) / 30 = 3.5 picks cell 3, which shows 1/8.
    EXPECT_FLOAT_EQ (length()->getRealValue(), 0.125f);
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 1.0f);

    // (45 - 10) / 30 = 1.17 picks cell 1, which shows 1/32.
    grid.mouseDrag (makeDragEvent (grid, { 115, 30 }, { 45, 30 }));
    EXPECT_FLOAT_EQ (length()->getRealValue(), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 1.0f) << "the roll goes on";
    grid.mouseDrag (makeDragEvent (grid, { 115, 30 }, { 500, 30 }));
    EXPECT_FLOAT_EQ (length()->getRealValue(), 0.5f) << "beyond the grid the last cell holds";
    grid.mouseDrag (makeDragEvent (grid, { 115, 30 }, { 115, 30 }));

    // The release lies beyond the grid. If its position were read, the length would jump from 1/8
    // to 1/2.
    sendMouseUp (grid, { 300, 30 });
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 0.0f);
    EXPECT_FLOAT_EQ (length()->getRealValue(), 0.125f);

    // The right edge of the last cell (x = w - 10) is still that cell.
    sendMouseDown (grid, { 190, 30 });
    // (190 - 10) / 30 = 6 is one past the last index, so the cell is held at 5 and the press does
    // not count as the right arrow.
    EXPECT_FLOAT_EQ (length()->getRealValue(), 0.5f);
    sendMouseUp (grid, { 190, 30 });
}

TEST_F (LoopRoll, ALowGridDrawsNothingButStillRolls)
{
    TrackLoopControl grid (length(), trigger());
    grid.setSize (200, 20);
    EXPECT_TRUE (isBlank (render (200, 20, [&] (Graphics& g) { grid.paint (g); })));
    // An opaque component promises to cover all its pixels. A grid that draws nothing has to give
    // that up, and takes it back at a height of 60.
    EXPECT_FALSE (grid.isOpaque()) << "what shows through is the parent, not stale pixels";
    sendMouseDown (grid, { 75, 10 });
    EXPECT_FLOAT_EQ (length()->getRealValue(), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 1.0f);
    sendMouseUp (grid, { 75, 10 });
    EXPECT_FLOAT_EQ (trigger()->getRealValue(), 0.0f);

    grid.setSize (200, 60);
    EXPECT_TRUE (grid.isOpaque());
    EXPECT_FALSE (isBlank (render (200, 60, [&] (Graphics& g) { grid.paint (g); })));
}

TEST_F (LoopRoll, TheModuleLaysOutItsControlsAndMakesCueOneAToggle)
{
    auto* cue = pad.getParam (SamplePlayer::firstCueParam);
    // Checked before the roller exists, because building it changes this mode.
    ASSERT_EQ (cue->buttonMode, 2);

    LoopRoller roller (&pad);
    EXPECT_EQ (roller.getName(), "Loop Roll");
    EXPECT_EQ (roller.getComponentID(), "LoopRoll" + String (pad.getPlayerIndex()));
    EXPECT_EQ (roller.getWidth(), 350);
    EXPECT_EQ (roller.getHeight(), 200);
    EXPECT_EQ (roller.getGrid().getBounds(), Rectangle<int> (0, 0, 305, 155));
    EXPECT_EQ (roller.getLengthKnob().getBounds(), Rectangle<int> (0, 173, 87, 25));
    EXPECT_EQ (roller.getTriggerButton().getBounds(), Rectangle<int> (89, 173, 25, 25));
    EXPECT_EQ (roller.getSpeedFader().getBounds(), Rectangle<int> (310, 0, 40, 200));
    EXPECT_EQ (roller.getSpeedKnob().getBounds(), Rectangle<int> (245, 175, 60, 20));
    EXPECT_EQ (roller.getSpeedFader().sliderStyle, 1);
    EXPECT_EQ (roller.getSpeedFader().getMidiParam(), pad.getParam (SamplePlayer::speedParam));
    EXPECT_EQ (roller.getLengthKnob().getMidiParam(), length());
    EXPECT_FALSE (roller.getResyncButton().isVisible());
    EXPECT_FALSE (roller.getSyncLockButton().isVisible());
    EXPECT_TRUE (roller.getCueButton().getBounds().isEmpty());

    // Building the module makes "Cue 1" a toggle in 0..1: a press on any button bound to it
    // (the cue module's too) flips it, so presses alternate between holding and letting go.
    EXPECT_EQ (cue->buttonMode, 1);
    EXPECT_EQ (cue->getNormalisableRange().start, 0.0f);
    EXPECT_EQ (cue->getNormalisableRange().end, 1.0f);
    // Nothing but the parameter links this button to the roller, so its toggling shows that the
    // mode belongs to the parameter.
    OB_Button cueModuleButton (cue);
    cueModuleButton.setSize (20, 20);
    for (int press = 0; press < 4; ++press)
    {
        // Presses 0 and 2 switch on, 1 and 3 switch off. The value is read again after each
        // release, where a momentary button would have fallen back to 0.
        const float expected = press % 2 == 0 ? 1.0f : 0.0f;
        sendMouseDown (cueModuleButton, { 5, 5 });
        EXPECT_FLOAT_EQ (cue->getValueObject()->getValue(), expected) << "press " << press;
        sendMouseUp (cueModuleButton, { 5, 5 });
        EXPECT_FLOAT_EQ (cue->getValueObject()->getValue(), expected) << "release " << press;
    }
    // The other cues keep their momentary mode.
    EXPECT_EQ (pad.getParam (SamplePlayer::firstCueParam + 1)->buttonMode, 2);
}

TEST_F (LoopRoll, ArtefactsInBothThemes)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    length()->setRealValue (0.25f);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        for (bool rolling : { false, true })
        {
            // Set before the roller is built, so the roller has to take its state from the
            // parameter's present value.
            trigger()->setRealValue (rolling ? 1.0f : 0.0f);
            Component board;
            board.setSize (350, 200);
            // Declared after the board, so it is destroyed first and leaves its parent while that
            // still exists.
            LoopRoller roller (&pad);
            board.addAndMakeVisible (roller);
            const auto image = render (350, 200, [&] (Graphics& g) {
                g.fillAll (sheet->findColour (StyleSheet::backgroundColourId));
                board.paintEntireComponent (g, true);
            });
            writeArtefact (image, String ("loop_roll_module_") + name + (rolling ? "_rolling" : ""));
            EXPECT_FALSE (isBlank (image));
        }
    }
    trigger()->setRealValue (0.0f);
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
}

} // namespace loop_roller_test
