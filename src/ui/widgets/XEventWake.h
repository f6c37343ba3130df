#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps X events from waiting unseen. JUCE reads the display's events when its socket turns
    readable; any other call that waits on the display on the message thread (a window's
    isShowing() asks the server, for one) may read them into Xlib's own queue first, where they
    wait until something more arrives: a quick tap with the pointer at rest then stays unanswered.
    A light timer looks at that queue and, when events wait in it, runs JUCE's handler of the
    display's socket, which handles them all. Elsewhere it does nothing. */
class XEventWake : private juce::Timer
{
public:
    /** Starts the watch for the process, or hurries it while it looks slowly because no window
        existed: call it before a window opens (message thread; elsewhere it does nothing). */
    static void start();

    /** Events read from the display but not yet handled (0 off Linux). */
    static int eventsWaiting();

    ~XEventWake() override;

private:
    XEventWake() = default;
    void timerCallback() override;
};
