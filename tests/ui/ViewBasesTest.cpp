/*
 * Checks how views shift their colours away from a parent's and when vertical blanks make them
 * repaint. Colours change at an explicit refreshShiftedColours() call, after which the tests
 * compare colours, hue terms and write counts. The repaint tests, apart from the last, swap
 * RepaintClock's source for a stepped time, so the 25 ms limit is checked without waiting; the
 * last one pumps the message loop with a real window. Tests that place components against the
 * screen edges or need a real window skip when there is no primary display.
 */
#include "UiTestKit.h"
#include "core/MySharedData.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/RepaintClock.h"
#include "ui/widgets/StyleSheet.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include "ui/widgets/SyncRepaintProxy.h"

namespace view_bases_test
{

using namespace juce;

namespace
{
    const Displays::Display* mainDisplay() { return Desktop::getInstance().getDisplays().getPrimaryDisplay(); }

    /** Counts the colours written on it. */
    struct CountingView : public ColorShiftingComponent
    {
        void colourChanged() override { ++writes; }
        int writes = 0;
    };

    /** Places a parentless component so its centre sits at a point of the screen. */
    void centreOnScreenAt (Component& c, Point<int> p) { c.setBounds (Rectangle<int> (100, 80).withCentre (p)); }

    // Replaces RepaintClock's time source while it lives. The source captures this and reads now
    // at each call, so the object must not be copied or moved. The destructor installs an empty
    // source, not the previous one, so two of these must not overlap.
    class SteppedClock
    {
    public:
        explicit SteppedClock (double start) : now (start) { RepaintClock::setSource ([this] { return now; }); }
        ~SteppedClock() { RepaintClock::setSource ({}); }
        void advance (double seconds) { now += seconds; }
        double now;
    };
}

TEST (ColorShifting, ShiftColourAppliesHueSaturationAndBrightness)
{
    ColorShiftingComponent c;
    // The cast picks the hue, saturation, brightness constructor with an 8-bit alpha; a plain 200
    // would fit the float alpha just as well and be ambiguous.
    const Colour red (0.0f, 0.5f, 0.8f, (uint8) 200);

    // At amount 1 the default factors give a saturation of 0.5 x 1.01 = 0.505 and a brightness of
    // 0.8 x 0.95 = 0.76; the alpha passes through unchanged.
    const auto shifted = c.shiftColour (red, 0.0f, 1.0f);
    EXPECT_NEAR (shifted.getHue(), 0.01f, 0.01f);
    EXPECT_NEAR (shifted.getSaturation(), 0.5f * 1.01f, 0.01f);
    EXPECT_NEAR (shifted.getBrightness(), 0.8f * 0.95f, 0.01f);
    EXPECT_EQ (shifted.getAlpha(), 200);

    // amount 0 keeps the hue, drops the saturation and still scales the brightness.
    const auto flat = c.shiftColour (Colour (0.4f, 0.7f, 0.6f, 1.0f), 0.3f, 0.0f);
    EXPECT_FLOAT_EQ (flat.getSaturation(), 0.0f);
    EXPECT_NEAR (flat.getBrightness(), 0.6f * 0.95f, 0.01f);

    const ColorShiftingComponent custom (0.2f, 1.06f, 0.9f, 0.03f);
    EXPECT_FLOAT_EQ (custom.hueShift, 0.2f);
    EXPECT_FLOAT_EQ (custom.saturationFactor, 1.06f);
    EXPECT_FLOAT_EQ (custom.brightnessFactor, 0.9f);
    EXPECT_FLOAT_EQ (custom.baseHueOffset, 0.03f);
}

TEST (ColorShifting, ScreenTermGrowsFromCentreToSideEdge)
{
    auto* display = mainDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto user = display->userArea;
    const Point<int> centre (user.getX() + user.getWidth() / 2, user.getY() + user.getHeight() / 2);

    // Without a parent the bounds are screen coordinates, so the centre set below is the screen
    // point that the hue term is measured at. Both side edges give the same 0.075: the term
    // depends on the distance from the middle, not on the direction.
    Component c;
    centreOnScreenAt (c, centre);
    EXPECT_NEAR (getScreenHueOffset (c), 0.0f, 1e-4f);
    centreOnScreenAt (c, { user.getX(), centre.y });
    EXPECT_NEAR (getScreenHueOffset (c), 0.075f, 1e-3f);
    centreOnScreenAt (c, { user.getRight(), centre.y });
    EXPECT_NEAR (getScreenHueOffset (c), 0.075f, 1e-3f);
}

TEST (ColorShifting, RefreshDerivesFromTheParentOnlyWhenSomethingChanged)
{
    StyleSheet sheet;
    Component parent;
    parent.setLookAndFeel (&sheet);
    parent.setBounds (0, 0, 400, 300);

    // Without a parent only the hue term moves.
    CountingView loose;
    loose.setBounds (10, 10, 50, 50);
    loose.refreshShiftedColours();
    EXPECT_FLOAT_EQ (loose.hueShift, loose.baseHueOffset + getScreenHueOffset (loose));
    EXPECT_EQ (loose.writes, 0);
    EXPECT_FALSE (loose.isColourSpecified (StyleSheet::seedColourId));

    CountingView view;
    // The view needs a parent with the sheet before it is refreshed, since the parent is where its
    // unshifted colours come from.
    parent.addAndMakeVisible (view);
    view.setBounds (20, 20, 100, 100);

    view.refreshShiftedColours();
    EXPECT_EQ (view.writes, 8 + 25);
    // The expected colours are worked out after the refresh, so that shiftColour uses the terms
    // the refresh left in the view.
    EXPECT_EQ (view.findColour (StyleSheet::seedColourId), view.shiftColour (sheet.findColour (StyleSheet::seedColourId), 0, 1));
    EXPECT_EQ (view.findColour (Label::textColourId), view.shiftColour (sheet.findColour (StyleSheet::textColourId), 0, 1));
    EXPECT_EQ (view.findColour (TextEditor::highlightColourId).getAlpha(), 102);
    // A fully transparent colour has to stay exactly that, or labels would gain a visible outline.
    EXPECT_EQ (view.findColour (Label::outlineColourId), Colour (0x00000000));

    view.writes = 0;
    view.refreshShiftedColours();
    EXPECT_EQ (view.writes, 0) << "an unchanged refresh writes no colour";

    // A new theme reaches the view at its next refresh.
    sheet.setSeedColour (Colour (0xff20b2aa));
    view.refreshShiftedColours();
    EXPECT_GT (view.writes, 0);

    // Nesting drifts the tint further at every level.
    CountingView inner;
    view.addAndMakeVisible (inner);
    inner.setBounds (10, 10, 50, 50);
    // inner derives from view's colours, which are already shifted once, so view has to be
    // refreshed before it.
    inner.refreshShiftedColours();
    EXPECT_NE (inner.findColour (StyleSheet::surfaceColourId), view.findColour (StyleSheet::surfaceColourId));

    view.removeChildComponent (&inner);
    parent.removeChildComponent (&view);
    // The sheet is detached while both objects are alive; JUCE asserts when a look and feel is
    // destroyed while a component still uses it.
    parent.setLookAndFeel (nullptr);
}

TEST (ColorShifting, MovingTowardsTheEdgeChangesTheHueAtTheNextRefresh)
{
    auto* display = mainDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto user = display->userArea;

    StyleSheet sheet;
    Component window;
    window.setLookAndFeel (&sheet);
    CountingView view;
    window.addAndMakeVisible (view);
    // The view fills the window, so their centres coincide. Moving the window alone then changes
    // the view's place on the screen while its own bounds stay the same, which shows that the
    // refresh looks at screen position.
    view.setBounds (0, 0, 100, 80);

    centreOnScreenAt (window, user.getCentre());
    window.setSize (100, 80);
    window.setCentrePosition (user.getX() + user.getWidth() / 2, user.getY() + user.getHeight() / 2);
    view.refreshShiftedColours();
    const auto atCentre = view.findColour (StyleSheet::seedColourId);
    EXPECT_NEAR (view.hueShift, 0.02f, 1e-3f);

    window.setCentrePosition (user.getX(), user.getY() + user.getHeight() / 2);
    view.writes = 0;
    view.refreshShiftedColours();
    // The base term and the full edge term add up: 0.02 + 0.075 = 0.095.
    EXPECT_NEAR (view.hueShift, 0.02f + 0.075f, 1e-3f);
    EXPECT_GT (view.writes, 0);
    EXPECT_NE (view.findColour (StyleSheet::seedColourId), atCentre);

    window.removeChildComponent (&view);
    window.setLookAndFeel (nullptr);
}

TEST (SyncRepaint, VerticalBlanksRepaintOnlyEnabledViewsWhileGraphsPaint)
{
    SteppedClock clock (100.0);
    SharedResourcePointer<MySharedData> shared;
    Component panel;
    SyncRepaintComponent view;
    panel.addAndMakeVisible (view);
    // A JUCE component starts hidden and addAndMakeVisible shows just the child, so the panel has
    // to be made visible as well.
    panel.setVisible (true);

    // Gives the view one vertical blank and returns whether it asked for a repaint. The flag is
    // cleared first because nothing paints here to reset it. A whole second passes each time, so a
    // false result can't come from the 25 ms limit.
    auto blank = [&]
    {
        view.needsRepaint = false;
        clock.advance (1.0);
        view.onVBlank();
        return view.needsRepaint;
    };

    EXPECT_TRUE (blank());

    panel.setEnabled (false);
    EXPECT_FALSE (blank()) << "a disabled ancestor stops vertical-blank repaints";
    panel.setEnabled (true);

    // The shared data is one object for all its holders, so the view sees this flag at once, and
    // it must be put back for whatever runs next.
    shared->noGraphPainting = true;
    EXPECT_FALSE (blank());
    shared->noGraphPainting = false;
    EXPECT_TRUE (blank());

    SyncRepaintProxy proxy (&view);
    panel.setEnabled (false);
    // The proxy records the time it is handed, not the stepped clock's. The refused blank leaves
    // lastRepaintTime at 0, so the same 200.0 is accepted once the panel is enabled again.
    proxy.handleVBlank (200.0);
    EXPECT_EQ (proxy.lastRepaintTime, 0.0);
    panel.setEnabled (true);
    proxy.handleVBlank (200.0);
    EXPECT_EQ (proxy.lastRepaintTime, 200.0);

    panel.removeChildComponent (&view);
}

TEST (SyncRepaint, VerticalBlanksSkipHiddenViewsAndViewsWithoutANewFrame)
{
    SteppedClock clock (100.0);
    struct Answering : public SyncRepaintComponent
    {
        // Counts the questions as well as answering them, so the test can tell a view that said no
        // from one that was never asked.
        bool hasNewFrame() override { ++asked; return changed; }
        bool changed = false;
        int asked = 0;
    };
    Component panel;
    Answering view;
    panel.addAndMakeVisible (view);
    panel.setVisible (true);
    SyncRepaintProxy proxy (&view);

    auto blank = [&]
    {
        view.needsRepaint = false;
        clock.advance (1.0);
        view.onVBlank();
        return view.needsRepaint;
    };

    EXPECT_FALSE (blank()) << "nothing changed";
    EXPECT_EQ (view.asked, 1);
    view.changed = true;
    EXPECT_TRUE (blank());

    // changed is still true here, so the refusal can come only from the hidden panel; the view's
    // own visible flag stays set.
    panel.setVisible (false);
    view.asked = 0;
    EXPECT_FALSE (blank()) << "a hidden ancestor stops vertical-blank repaints";
    EXPECT_EQ (view.asked, 0) << "a hidden view is not even asked";
    proxy.handleVBlank (clock.now);
    EXPECT_EQ (proxy.lastRepaintTime, 0.0);
    panel.setVisible (true);
    proxy.handleVBlank (clock.now);
    EXPECT_EQ (proxy.lastRepaintTime, clock.now);

    panel.removeChildComponent (&view);
}

TEST (SyncRepaint, RateLimitAtCommonRefreshRates)
{
    struct Case { double hz; int blanks; int expectedRepaints; };
    // A repaint needs a full 25 ms: every second blank at 60 Hz, every fourth at 144 Hz.
    const Case cases[] = { { 60.0, 60, 30 }, { 144.0, 144, 36 }, { 30.0, 30, 30 }, { 100.0, 100, 34 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        SteppedClock clock (1000.0);
        SyncRepaintComponent view;
        view.setVisible (true);
        SyncRepaintProxy proxy (&view);

        int viewRepaints = 0, proxyRepaints = 0;
        std::vector<int> repaintBlanks;
        for (int i = 0; i < c.blanks; ++i)
        {
            view.needsRepaint = false;
            view.onVBlank();
            if (view.needsRepaint)
            {
                ++viewRepaints;
                repaintBlanks.push_back (i);
            }

            // The proxy has no repaint flag to read here, so a changed time stands for a repaint.
            // This works because the clock differs at each blank and starts well away from the
            // initial 0.
            const auto before = proxy.lastRepaintTime;
            proxy.handleVBlank (clock.now);
            if (proxy.lastRepaintTime != before)
                ++proxyRepaints;

            // Time moves only after both have been called, so view and proxy judge the same
            // instant.
            clock.advance (1.0 / c.hz);
        }
        EXPECT_EQ (viewRepaints, c.expectedRepaints);
        EXPECT_EQ (proxyRepaints, c.expectedRepaints);
        // An assertion that ends the test, because the next check indexes the vector.
        ASSERT_GE (repaintBlanks.size(), 2u);
        EXPECT_EQ (repaintBlanks[0], 0) << "the first blank always repaints";
    }
}

TEST (SyncRepaint, TwoBlanksCloseTogetherGiveOneRepaint)
{
    SteppedClock clock (50.0);
    SyncRepaintComponent view;
    // Asking is not a pure query: a true answer also records the time, and a false one does not.
    // The steps after this reach 16.7, 24.9 and 25.1 ms from the first answer. Had the refusals
    // restarted the wait, the last would have seen only 0.2 ms.
    EXPECT_TRUE (view.isDueForRepaint());
    clock.advance (0.0167);
    EXPECT_FALSE (view.isDueForRepaint());
    clock.advance (0.0082);
    EXPECT_FALSE (view.isDueForRepaint());
    clock.advance (0.0002);
    EXPECT_TRUE (view.isDueForRepaint());
    EXPECT_DOUBLE_EQ (view.lastRepaintTime, clock.now);
}

TEST (SyncRepaint, RealVerticalBlanksRepaintAnOnScreenView)
{
    if (mainDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    struct Counting : public SyncRepaintComponent
    {
        void paint (Graphics& g) override
        {
            g.fillAll (Colours::black);
            // Paints with other causes, such as the window being exposed, find the flag clear and
            // are not counted. Clearing it here arms the count for the next blank.
            if (needsRepaint)
            {
                needsRepaint = false;
                ++blankPaints;
            }
        }
        int blankPaints = 0;
    };

    Counting view;
    view.setBounds (10, 10, 60, 40);
    view.setOpaque (true);
    view.addToDesktop (ComponentPeer::windowIsTemporary);
    view.setVisible (true);

    // Bounded by the rate limit: at most 40 a second, plus the first paint.
    test::ui::pumpUntil ([&] { return view.blankPaints >= 3; }, 2000);
    EXPECT_GE (view.blankPaints, 3);
    // The limit is worked out from the measured time because the pump may run longer than asked.
    // For exactly 500 ms it is 20 + 2 = 22 paints.
    const auto start = Time::getMillisecondCounterHiRes();
    const auto before = view.blankPaints;
    test::ui::pumpFor (500);
    const auto seconds = (Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_LE (view.blankPaints - before, (int) (seconds * 40.0) + 2);
    view.removeFromDesktop();
}

} // namespace view_bases_test
