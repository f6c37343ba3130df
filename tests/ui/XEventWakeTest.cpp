#include "UiTestKit.h"
#include "XPointerKit.h"
#include "ui/widgets/XEventWake.h"

namespace x_event_wake_test
{

using namespace juce;

// Events another call has read into Xlib's queue leave the socket unreadable: the watch must
// have them handled within a few of its ticks every time, also when the program runs slowly
// beside the server (under load or a tracer), where a message sent to wake the socket comes
// back before the sender's flush returns and is read into the same queue.
TEST (XEventWake, EventsReadIntoXlibsQueueAreHandledWithinAFewTicks)
{
    XEventWake::start();
    Component window;
    window.setBounds (60, 60, 80, 40);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return window.isShowing() && XEventWake::eventsWaiting() == 0; }));

    for (int round = 0; round < 10; ++round)
    {
        ASSERT_TRUE (test::ui::bounceMessageOffTheServer (window));
        ASSERT_GT (XEventWake::eventsWaiting(), 0) << "the message waits in Xlib's queue";
        const auto start = Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (test::pumpUntil ([] { return XEventWake::eventsWaiting() == 0; }, 250))
            << "round " << round << ": still waiting after " << Time::getMillisecondCounterHiRes() - start << " ms";
    }
}

} // namespace x_event_wake_test
