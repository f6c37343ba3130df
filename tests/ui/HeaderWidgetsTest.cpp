/*
 * Tests the widgets of the header: tap and typed tempo, the beat cells, the CPU meter and the row
 * of preset slots. Widgets and tests meet in shared state: tempo and position go through the play
 * head in the shared data, load and favourites through a test processor. Logic is checked by
 * calling handlers directly, with a hand-moved clock for the taps, while the repaint tests show a
 * view on the desktop and count its paints as the message loop runs.
 */
#include "UiTestKit.h"
#include "support/BlockingMessageLoop.h"
#include "support/TestProcessors.h"
#include "ui/widgets/CPU_Monitor.h"
#include "ui/widgets/MetronomeWidget.h"
#include "ui/widgets/PresetQuickLaunch.h"
#include "ui/widgets/StyleSheet.h"

namespace header_widgets_test
{

using namespace juce;
using namespace test::ui;

namespace
{
    class HeaderWidgets : public test::DataRootsTest
    {
    protected:
        void SetUp() override
        {
            ensureStyleSheet();
            shared->playHead.requestBpm (0.0f);
            setPosition (120.0, 4, 0.0);
        }

        void TearDown() override
        {
            // The play head belongs to a shared object that can outlive this test if something
            // else holds it, so tempo request and position are put back. A request of 0 means that
            // none is pending.
            shared->playHead.requestBpm (0.0f);
            setPosition (120.0, 4, 0.0);
        }

        void setPosition (double bpm, int numerator, double ppq)
        {
            AudioPlayHead::PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (AudioPlayHead::TimeSignature { numerator, 4 });
            info.setPpqPosition (ppq);
            shared->playHead.setPosition (info);
        }

        SharedResourcePointer<MySharedData> shared;
    };

    /** A view that counts its paints, shown on the desktop so its timer's repaints arrive. */
    template <typename View>
    struct CountingPaints : View
    {
        using View::View;
        // Counts and then forwards, so the view draws as usual. The explicit this-> in show() is
        // needed because the base depends on a template parameter.
        void paint (Graphics& g) override
        {
            ++paints;
            View::paint (g);
        }
        void show (Rectangle<int> bounds)
        {
            this->setBounds (bounds);
            this->addToDesktop (0);
            this->setVisible (true);
        }
        int paints = 0;
    };

    struct SteppedClock
    {
        double now = 100000.0;
        // The widget's clock reads this object through the captured pointer, so it must stay in
        // place while taps or timer calls are made. Time moves only when a test adds to now.
        void attach (MetronomeWidget& w) { w.clock = [this] { return now; }; }
    };
}

TEST_F (HeaderWidgets, TwoTapsSetTheTempoWithinLimits)
{
    // The tempo is 60000 ms divided by the interval: 500 ms gives 120 and 1999 ms gives 30.015. An
    // interval of 100 ms would be 600, which is held at the upper limit of 300.
    const std::pair<double, float> cases[] = { { 500.0, 120.0f }, { 100.0, 300.0f }, { 1000.0, 60.0f }, { 1999.0, 30.015f } };
    for (auto [interval, expected] : cases)
    {
        MetronomeWidget w;
        SteppedClock clock;
        clock.attach (w);
        // Clears the previous case's request, so a tap pair that sets nothing can't pass on an old
        // value.
        shared->playHead.requestBpm (0.0f);
        w.buttonClicked (&w.tapButton);
        EXPECT_TRUE (w.isTapPending());
        EXPECT_EQ (w.tapButton.findColour (TextButton::buttonColourId), Colour (0xffffd700));
        clock.now += interval;
        w.buttonClicked (&w.tapButton);
        EXPECT_FALSE (w.isTapPending());
        EXPECT_NEAR (shared->playHead.getRequestedBpm(), expected, 0.01f) << interval;
    }
}

TEST_F (HeaderWidgets, AFirstTapExpiresAfterTwoSeconds)
{
    MetronomeWidget w;
    SteppedClock clock;
    clock.attach (w);
    w.buttonClicked (&w.tapButton);
    clock.now += 2001.0;
    w.timerCallback();
    EXPECT_FALSE (w.isTapPending());
    // The tap comes 1999 ms after the expiry. Had the timer restarted the wait instead of dropping
    // the tap, this would count as a valid pair and request a tempo.
    clock.now += 1999.0;
    w.buttonClicked (&w.tapButton); // 4000 ms after the first: a new first tap
    EXPECT_TRUE (w.isTapPending());
    EXPECT_EQ (shared->playHead.getRequestedBpm(), 0.0f);
}

TEST_F (HeaderWidgets, TypedTempoIsClampedAndReachesThePlayHeadAtTheNextBlock)
{
    MetronomeWidget w;
    // Limits are 20 and 300. Text without a number ends at the lower limit too. The order matters:
    // 133.5 comes last and is the request that the next block applies.
    const std::pair<const char*, float> cases[] = { { "12", 20.0f }, { "999.9", 300.0f }, { "abc", 20.0f }, { "133.5", 133.5f } };
    for (auto [text, expected] : cases)
    {
        w.tempoLabel.setText (text, sendNotificationSync);
        EXPECT_FLOAT_EQ (shared->playHead.getRequestedBpm(), expected) << text;
    }

    // The writer applies it; a host that reports a tempo wins over a request.
    shared->playHead.advance (512, 44100.0f);
    EXPECT_DOUBLE_EQ (shared->playHead.getBpm(), 133.5);
    EXPECT_EQ (shared->playHead.getRequestedBpm(), 0.0f);

    struct HostHead : AudioPlayHead
    {
        Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (98.0);
            return info;
        }
    } host;
    w.tempoLabel.setText ("150", sendNotificationSync);
    // The host's 98 replaces the tempo, and the pending 150 is dropped instead of being kept for a
    // later block.
    shared->playHead.updateFrom (&host);
    EXPECT_DOUBLE_EQ (shared->playHead.getBpm(), 98.0);
    EXPECT_EQ (shared->playHead.getRequestedBpm(), 0.0f);
}

TEST_F (HeaderWidgets, TempoLabelShowsTheWholeTempo)
{
    MetronomeWidget w;
    setPosition (97.6, 4, 0.0);
    w.timerCallback();
    // The fraction is cut off and not rounded, so 97.6 shows as 97.
    EXPECT_EQ (w.tempoLabel.getText(), "97");
}

TEST_F (HeaderWidgets, BeatCellsFillUpThroughTheBar)
{
    // The beat is the whole part of the position modulo the numerator, plus one: 5.5 in 3 gives 5
    // mod 3 + 1 = 3, and 6.0 starts the next bar at 1. With a numerator of 0 it is 5 mod 4 + 1 =
    // 2.
    EXPECT_EQ (MetronomeDisplay::beatOf (5.5, 3), 3);
    EXPECT_EQ (MetronomeDisplay::beatOf (6.0, 3), 1);
    EXPECT_EQ (MetronomeDisplay::beatOf (5.5, 0), 2); // a numerator of 0 counts as 4
    // Positions before zero give no beat from 1 upwards, so they must not light a cell.
    EXPECT_LE (MetronomeDisplay::beatOf (-1.5, 4), 0);

    MetronomeDisplay display;
    display.setSize (90, 12);
    // Samples at half the height. With three beats in 90 pixels a cell is 30 wide, so x = 15, 45
    // and 75 are the middles of the cells.
    auto lit = [] (const Image& im, int x) { return im.getPixelAt (x, 6).getAlpha() > 0; };

    setPosition (120.0, 3, 5.5);
    auto image = snapshot (display);
    EXPECT_TRUE (lit (image, 15));
    EXPECT_TRUE (lit (image, 45));
    EXPECT_TRUE (lit (image, 75));

    setPosition (120.0, 3, 6.0);
    image = snapshot (display);
    EXPECT_TRUE (lit (image, 15));
    EXPECT_FALSE (lit (image, 45));

    setPosition (120.0, 0, 5.5);
    image = snapshot (display); // no division by zero
    EXPECT_TRUE (lit (image, 15));

    setPosition (0.0, 4, 5.5);
    // Without a tempo nothing is drawn, whatever the position says.
    EXPECT_TRUE (isBlank (snapshot (display)));
}

TEST_F (HeaderWidgets, BeatCellsRepaintWhenTheBeatChangesNotWhileTheTransportRests)
{
    setPosition (120.0, 4, 1.5);
    CountingPaints<MetronomeDisplay> display;
    display.show ({ 40, 40, 90, 12 });
    ASSERT_TRUE (test::pumpUntil ([&] { return display.paints > 0; }));
    // Lets paints caused by showing the window settle first; the count taken afterwards is the
    // baseline for the resting state.
    test::runMessageLoopAsleepFor (300);
    const int resting = display.paints;
    setPosition (120.0, 4, 1.75); // the same beat
    test::runMessageLoopAsleepFor (300);
    EXPECT_EQ (display.paints, resting);

    // Positions 1.5 and 1.75 both lie in beat 2, while 2.5 is beat 3, so a paint is due now.
    setPosition (120.0, 4, 2.5);
    EXPECT_TRUE (test::pumpUntil ([&] { return display.paints > resting; }));
}

TEST_F (HeaderWidgets, CpuMonitorRisesAtOnceAndFallsBackSlowly)
{
    test::PassThroughProcessor p;
    CPU_Monitor monitor (&p);
    monitor.setSize (50, 15);

    p.cpuLoad = 0.2f;
    monitor.updateDisplayedLoad();
    p.cpuLoad = 0.8f;
    monitor.updateDisplayedLoad();
    EXPECT_EQ (monitor.getLoadText(), "80%");
    p.cpuLoad = 0.0f;
    monitor.updateDisplayedLoad();
    // A rise is taken over at once, but after a drop to 0 a single update goes from 80% to just
    // 76%, so short peaks stay readable.
    EXPECT_EQ (monitor.getLoadText(), "76%");

    const auto half = Colour (0xff008000).interpolatedWith (Colour (0xffff0000), 0.5f);
    // The second argument mixes green and red: 0.75 is halfway and 0.3 still pure green. The first
    // sets the opacity, 0.6 * 255 = 153, and is masked out in this line.
    EXPECT_EQ (CPU_Monitor::getBarColour (0.8f, 0.75f).withAlpha ((uint8) 255), half);
    EXPECT_EQ (CPU_Monitor::getBarColour (0.6f, 0.3f), Colour (0xff008000).withAlpha ((uint8) 153));

    // Uses a new monitor because the first one still shows 76%. A NaN load must leave the value at
    // 0 and draw no bar, as it would otherwise stick in later calculations.
    CPU_Monitor fresh (&p);
    fresh.setSize (50, 15);
    p.cpuLoad = std::numeric_limits<float>::quiet_NaN();
    const auto image = snapshot (fresh);
    EXPECT_TRUE (regionIs (image, { 0, 0, 50, 15 }, fresh.findColour (StyleSheet::deepBackgroundColourId)));
    EXPECT_EQ (fresh.getDisplayedLoad(), 0.0f);
}

TEST_F (HeaderWidgets, CpuMonitorRepaintsForAVisibleChangeNotForEveryBlocksJitter)
{
    test::PassThroughProcessor p;
    p.cpuLoad = 0.255f;
    CountingPaints<CPU_Monitor> monitor (&p);
    monitor.show ({ 40, 40, 50, 15 });
    // The exact float comparison works because a rise is copied without smoothing.
    ASSERT_TRUE (test::pumpUntil ([&] { return monitor.paints > 0 && monitor.getDisplayedLoad() == 0.255f; }));
    test::runMessageLoopAsleepFor (300);
    const int settled = monitor.paints;

    // Every block measures a slightly other load; none of it shows (the text stays "25%").
    for (float load : { 0.2551f, 0.2549f, 0.2552f })
    {
        p.cpuLoad = load;
        test::runMessageLoopAsleepFor (150);
    }
    EXPECT_EQ (monitor.paints, settled);

    // The rise to 60% changes the text, so this time a repaint has to follow.
    p.cpuLoad = 0.6f;
    EXPECT_TRUE (test::pumpUntil ([&] { return monitor.paints > settled && monitor.getLoadText() == "60%"; }));
}

TEST_F (HeaderWidgets, QuickLaunchSlotsComeFromTheFavourites)
{
    test::PassThroughProcessor p;
    p.favourites.clear();
    for (int i = 0; i < 10; ++i)
        p.favourites.add (i == 3 ? "Bass" : "");

    PresetQuickLaunch row (&p);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (row.getButton (i).getPresetName(), i == 3 ? "Bass" : "") << i;
}

TEST_F (HeaderWidgets, QuickLaunchStoresLoadsAndEmptiesSlots)
{
    test::PassThroughProcessor p;
    p.getMetaTree().setProperty ("name", "Default", nullptr);
    {
        PresetQuickLaunch row (&p);
        row.setSize (500, 35);
        row.resized();
        auto& slot = row.getButton (0);
        const int w = slot.getWidth();

        // A press on an empty slot stores the current preset's name, taken from the processor's
        // meta tree. The same press on a filled slot asks for that preset to be loaded.
        sendMouseDown (slot, { 10, 5 });
        EXPECT_EQ (slot.getPresetName(), "Default");
        p.lastPresetRequest = {};
        sendMouseDown (slot, { 10, 5 });
        EXPECT_EQ (p.lastPresetRequest, "Default");

        auto& other = row.getButton (1);
        sendMouseDown (other, { 10, 5 });
        // Cleared before the press, so that the empty string checked below proves that emptying a
        // slot near its right edge doesn't also load it.
        p.lastPresetRequest = {};
        sendMouseDown (other, { other.getWidth() - 10, 5 });
        EXPECT_EQ (other.getPresetName(), "");
        EXPECT_EQ (p.lastPresetRequest, "");
        EXPECT_GT (w, 25);
    }
    // The row is destroyed by now. The slots survive in the processor's favourites, from which a
    // newly opened row fills itself.
    EXPECT_EQ (p.favourites[0], "Default");
    EXPECT_EQ (p.favourites[1], "");

    PresetQuickLaunch reopened (&p);
    EXPECT_EQ (reopened.getButton (0).getPresetName(), "Default");
}

TEST_F (HeaderWidgets, QuickLaunchShowsSlotsByWidth)
{
    test::PassThroughProcessor p;
    PresetQuickLaunch row (&p);
    // The widths fit one slot per 100 pixels, held between 4 and 10: 350 would give 3 and 100
    // would give 1, but both show 4, and 2000 stops at 10.
    for (auto [width, shown] : { std::pair<int, int> { 350, 4 }, { 500, 5 }, { 2000, 10 }, { 100, 4 } })
    {
        row.setSize (width, 35);
        int visible = 0;
        for (int i = 0; i < 10; ++i)
            visible += row.getButton (i).isVisible() ? 1 : 0;
        EXPECT_EQ (visible, shown) << width;
    }
    row.setSize (500, 35);
    // Five slots share 500 pixels, 100 each. The second covers 100 to 200 and is inset by 2 on the
    // left, giving x = 102 and width 98; 4 pixels above and below leave 35 - 8 = 27.
    EXPECT_EQ (row.getButton (1).getBounds(), Rectangle<int> (102, 4, 98, 27));
}

} // namespace header_widgets_test
