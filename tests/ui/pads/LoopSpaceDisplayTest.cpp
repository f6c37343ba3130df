/*
 * Tests a carousel of loop pads on an ellipse, where the focused pad comes to the front. Most
 * tests call the timer callback by hand, so a glide is counted in ticks and needs no real time.
 * Each tick moves the pads a tenth of the way to places that follow from the display's size and
 * the focus, and the timer stops once they arrive. A running tick picks up a new focus by itself,
 * while a stopped timer and the list of pads depend on delivered messages.
 */
#include "ui/pads/LoopSpaceDisplay.h"
#include "core/TavrinProcessor.h"
#include "engine/EffectsHost.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerTestKit.h"
#include "ui/UiTestKit.h"
#include "ui/widgets/StyleSheet.h"

namespace loop_space_display_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    constexpr float halfPi = 1.5707964f;

    class LoopDisplay : public test::DataRootsTest
    {
    protected:
        /** A processor with count pads (pad 0 and count - 1 more) and the focus on pad focus. */
        void makePads (int count, int focus)
        {
            // The processor starts with one pad, so this adds count - 1 more.
            while (processor.getNumPads() < count)
                processor.addPad();
            ASSERT_TRUE (test::deliverPending());
            processor.getPad (focus)->grabFocus();
        }

        void tick (LoopSpaceDisplay& d, int times)
        {
            // Calls the callback whether or not the timer is running, so a large count may go well
            // past the arrival.
            for (int i = 0; i < times; ++i)
                d.timerCallback();
        }

        std::vector<Point<float>> centres (LoopSpaceDisplay& d)
        {
            std::vector<Point<float>> c;
            for (int i = 0; i < d.getNumLoopPads(); ++i)
                c.push_back (d.getPadCentre (i));
            return c;
        }

        /** Index of pad among the display's children, back to front. */
        static int zOrder (LoopSpaceDisplay& d, int pad) { return d.getIndexOfChildComponent (d.getLoopPad (pad)); }

        TavrinProcessor processor;
    };

    void expectNear (Point<float> actual, Point<float> expected, float tolerance = 1.0e-3f)
    {
        EXPECT_NEAR (actual.x, expected.x, tolerance);
        EXPECT_NEAR (actual.y, expected.y, tolerance);
    }
}

TEST_F (LoopDisplay, oneLoopPadSettlesBelowTheCentreOfALandscapeDisplay)
{
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    ASSERT_EQ (display.getNumLoopPads(), 1);
    // 300 ticks leave 0.9^300 of the distance, far below the 0.1 px at which a coordinate snaps,
    // so the pads have settled.
    tick (display, 300);

    // (W/2, H/3 + H x H / (3W)); the pad turned a quarter back; side H/5 x (y 4 / H + 1).
    expectNear (display.getPadCentre (0), { 300.0f, 150.0f });
    // With H = 300 and W = 600, y = 100 + 90000 / 1800 = 150, and the side is 60 x (150 x 4 / 300
    // + 1) = 180.
    auto* pad = display.getLoopPad (0);
    EXPECT_EQ (pad->angle, -halfPi);
    EXPECT_EQ (pad->getWidth(), 180);
    EXPECT_EQ (pad->getHeight(), 180);
    EXPECT_EQ (display.getPreviousButton().getBounds(), Rectangle<int> (0, 240, 30, 20));
    EXPECT_EQ (display.getNextButton().getBounds(), Rectangle<int> (30, 240, 30, 20));
}

TEST_F (LoopDisplay, fourPadsInLandscapePutTheFocusedOneAtTheFrontAndTheFarOneSmallestAtTheTop)
{
    makePads (4, 0);
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    tick (display, 300);

    // Ellipse round (W/2, H/3) = (300, 100), radius H/3 stretched by W/H across and shrunk by it down.
    const Point<float> expected[] = { { 300.0f, 150.0f }, { 100.0f, 100.0f }, { 300.0f, 50.0f }, { 500.0f, 100.0f } };
    // The side grows with y, so higher pads look farther away: y = 150 gives 180, y = 100 gives 60
    // x (400 / 300 + 1) = 140 and y = 50 gives 100. The radii behind the centres are 100 x 2 = 200
    // across and 100 / 2 = 50 down.
    const int sides[] = { 180, 140, 100, 140 };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        expectNear (display.getPadCentre (i), expected[i]);
        EXPECT_EQ (display.getLoopPad (i)->getWidth(), sides[i]);
    }
    for (int i = 1; i < 4; ++i)
        EXPECT_GT (zOrder (display, 0), zOrder (display, i));
    // The buttons stay above even the front pad, so a pad that overlaps them cannot take their
    // clicks.
    EXPECT_GT (display.getIndexOfChildComponent (&display.getNextButton()), zOrder (display, 0));
}

TEST_F (LoopDisplay, aFocusStepGlidesATenthOfTheRemainingWayPerTickAndSnaps)
{
    makePads (4, 0);
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    tick (display, 300);
    const auto start = centres (display);

    processor.getPad (1)->grabFocus();
    tick (display, 1);
    const auto first = centres (display);
    tick (display, 1);
    const auto second = centres (display);

    // Every tick after that leaves each coordinate on its target or at least 0.1 from it.
    LoopSpaceDisplay reference (&processor);
    reference.setSize (600, 300);
    tick (reference, 300);
    const auto target = centres (reference);
    expectNear (target[1], { 300.0f, 150.0f });

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE ((int) i);
        // Pad 1 travels from (100, 100) to (300, 150): the first tick gives (120, 105) and the
        // second (138, 109.5). The step is a tenth of what remains, not of the whole way.
        expectNear (first[i], start[i] * 0.9f + target[i] * 0.1f, 2.0e-3f);
        expectNear (second[i], first[i] * 0.9f + target[i] * 0.1f, 2.0e-3f);
    }

    bool settled = false;
    // The longest way is 200 px, and 200 x 0.9^73 is about 0.09, so the snap comes after some 73
    // ticks and the limit of 200 leaves room.
    for (int t = 0; t < 200 && ! settled; ++t)
    {
        tick (display, 1);
        settled = true;
        for (size_t i = 0; i < 4; ++i)
        {
            const auto c = display.getPadCentre ((int) i);
            for (auto [now, goal] : { std::pair { c.x, target[i].x }, { c.y, target[i].y } })
            {
                // The comparison is exact because the snap has to store the goal itself; a
                // coordinate that only came close would keep the display unsettled.
                if (now != goal)
                {
                    settled = false;
                    EXPECT_GE (std::abs (now - goal), 0.1f) << "pad " << i << " tick " << t;
                }
            }
        }
    }
    EXPECT_TRUE (settled);
    EXPECT_GT (zOrder (display, 1), zOrder (display, 0));
}

TEST_F (LoopDisplay, theTicksStopOnceEveryPadHasArrivedAndANewFocusStartsThemAgain)
{
    makePads (4, 0);
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    // The limit ends the loop even if the timer keeps running, and the check below then reports
    // it.
    for (int t = 0; t < 300 && display.isTimerRunning(); ++t)
        tick (display, 1);
    EXPECT_FALSE (display.isTimerRunning()) << "a settled carousel wakes nothing";
    const auto settled = centres (display);

    processor.getPad (2)->grabFocus();
    // The stopped timer cannot notice the focus by itself; a message has to arrive and start it
    // again.
    ASSERT_TRUE (test::deliverPending());
    EXPECT_TRUE (display.isTimerRunning());
    tick (display, 1);
    EXPECT_NE (centres (display), settled);

    // A new size lays the pads out again, and they glide to their new places.
    for (int t = 0; t < 300 && display.isTimerRunning(); ++t)
        tick (display, 1);
    // The timer must be at rest here, or the check after the resize would prove nothing.
    ASSERT_FALSE (display.isTimerRunning());
    display.setSize (700, 300);
    EXPECT_TRUE (display.isTimerRunning());
}

TEST_F (LoopDisplay, squareAndPortraitDisplaysPutTheFocusedPadOnTheRight)
{
    makePads (2, 0);
    // With two pads the back one sits half a turn from the front. At 300 x 300 the centre is (100,
    // 150) and the radius 100, so x is 200 and 0, with sides 60 x (800 / 300 + 1) = 220 and 60. At
    // 300 x 600 the radius across halves to 50, so x is 150 and 50, with sides 180 and 100.
    struct Case { int w, h; Point<float> front, back; int frontSide, backSide; };
    // Ellipse round (W/3, H/2), radius W/3 stretched across by W/H; side W/5 x (x 4 / W + 1).
    const Case cases[] = {
        { 300, 300, { 200.0f, 150.0f }, { 0.0f, 150.0f }, 220, 60 },
        { 300, 600, { 150.0f, 300.0f }, { 50.0f, 300.0f }, 180, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        LoopSpaceDisplay display (&processor);
        // A marker set ahead of the layout: turning the pad while resizing or ticking would
        // overwrite it.
        display.getLoopPad (0)->angle = 0.25f;
        display.setSize (c.w, c.h);
        tick (display, 300);
        expectNear (display.getPadCentre (0), c.front);
        expectNear (display.getPadCentre (1), c.back);
        EXPECT_NEAR (display.getLoopPad (0)->getWidth(), c.frontSide, 1);
        EXPECT_NEAR (display.getLoopPad (1)->getWidth(), c.backSide, 1);
        // Only landscape turns the pads.
        EXPECT_EQ (display.getLoopPad (0)->angle, 0.25f);
        EXPECT_EQ (display.getLoopPad (1)->angle, 0.0f);
    }
}

TEST_F (LoopDisplay, withoutAFocusedPadThePadsStayWhereTheyAre)
{
    makePads (3, 2);
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    // Five ticks leave the pads in mid-glide, so they still have a way to go when the focus is
    // taken away.
    tick (display, 5);
    const auto before = centres (display);

    auto& focus = processor.getFocusScope().chain;
    auto* saved = focus.load();
    focus = nullptr;
    tick (display, 5);
    EXPECT_EQ (centres (display), before);
    focus = saved;
    // Movement right after the pointer is restored shows that the standstill came from the missing
    // focus and not from an arrival.
    tick (display, 1);
    EXPECT_NE (centres (display), before);
}

TEST_F (LoopDisplay, loopPadsFollowThePlayersAndAClickOrTheNextButtonMovesTheFocus)
{
    LoopSpaceDisplay display (&processor);
    display.setSize (600, 300);
    processor.addPad();
    processor.addPad();
    ASSERT_TRUE (test::deliverPending());
    ASSERT_EQ (display.getNumLoopPads(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (display.getLoopPad (i)->getSamplePlayer(), processor.getPad (i));

    // Fetched before the removal because the indices shift: pad 2 becomes pad 1, and its loop pad
    // must still show the same player.
    auto* survivor = processor.getPad (2);
    processor.removePad (1);
    // Calls the listener directly, so the display catches up without a message delivery.
    display.changeListenerCallback (&processor);
    ASSERT_EQ (display.getNumLoopPads(), 2);
    EXPECT_EQ (display.getLoopPad (1)->getSamplePlayer(), survivor);
    // Index 2 is now past the end and yields the default point (0, 0).
    EXPECT_EQ (display.getPadCentre (2), Point<float>());

    auto focused = [this] { return processor.getFocusedPadIndex(); };
    sendMouseDown (*display.getLoopPad (0), { 5, 5 });
    EXPECT_EQ (focused(), 0);
    sendMouseDown (*display.getLoopPad (1), { 5, 5 }, ModifierKeys::rightButtonModifier);
    EXPECT_EQ (focused(), 1);

    // "Next Loop" wraps from the last pad to the first.
    auto& next = display.getNextButton();
    EXPECT_EQ (next.getMidiParam(), processor.getParam (17));
    EXPECT_EQ (display.getPreviousButton().getMidiParam(), processor.getParam (18));
    sendMouseDown (next, { 5, 5 });
    ASSERT_TRUE (test::deliverPending());
    sendMouseUp (next, { 5, 5 });
    ASSERT_TRUE (test::deliverPending());
    EXPECT_EQ (focused(), 0);
}

TEST_F (LoopDisplay, ArtefactsOfFourLoopPadsInBothThemes)
{
    makePads (4, 1);
    const auto bar = processor.getSharedData().getSamplesPerBar();
    for (int i = 0; i < 4; ++i)
    {
        auto* pad = processor.getPad (i);
        // Pad i gets i + 1 bars, so the four clips differ in length; the last argument runs from
        // 0.1 for pad 0 to 0.7 for pad 3.
        pad->getClip().setAudio (padtest::sineClip (bar * (i + 1), 110.0 * (i + 1), 0.1f + 0.2f * (float) i), 48000.0);
        pad->setPlayMode (i == 3 ? SamplePlayer::oneShotMode : SamplePlayer::loopMode);
    }
    processor.getPad (2)->setStacking (true, false);

    auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    for (auto [name, seed] : { std::pair { "dark", StyleSheet::getDefaultSeed() }, { "light", Colour (0xffd8e4f0) } })
    {
        sheet->setSeedColour (seed);
        LoopSpaceDisplay display (&processor);
        display.setSize (500, 360);
        tick (display, 300);
        const auto image = render (500, 360, [&display] (Graphics& g)
        {
            g.fillAll (Colours::black);
            display.paintEntireComponent (g, true);
        });
        writeArtefact (image, String ("loop_display_") + name);
        // On the black fill a pixel brighter than 0.3 must come from the display, so the count
        // shows that more than a few outlines were drawn.
        EXPECT_GT (countPixels (image, image.getBounds(), [] (Colour c) { return c.getBrightness() > 0.3f; }), 2000);
    }
    sheet->setSeedColour (StyleSheet::getDefaultSeed());
    processor.getPad (2)->setStacking (false, false);
}

} // namespace loop_space_display_test
