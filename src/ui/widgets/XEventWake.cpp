// Xlib's types and JUCE's display access, for this file only (their macros clash elsewhere).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "XEventWake.h"
#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

using namespace juce;

namespace
{
    XEventWake* instance = nullptr;
    // A quick tap answered well within a click's budget; while no window exists, a slow look
    // (a window about to open hurries it through start()).
    constexpr int withWindowsMs = 25, withoutWindowsMs = 1000;
}

void XEventWake::start()
{
    // Processors that load their nodes elsewhere ask for the style sheet too: only the message
    // thread touches the watch.
    if (! MessageManager::existsAndIsCurrentThread())
        return;
    if (instance != nullptr)
    {
        if (instance->getTimerInterval() != withWindowsMs)
            instance->startTimer (withWindowsMs);
        return;
    }
    instance = new XEventWake();
    instance->startTimer (withWindowsMs);
    struct Owner : DeletedAtShutdown
    {
        ~Owner() override { delete instance; }
    };
    new Owner();
}

XEventWake::~XEventWake()
{
    stopTimer();
    if (instance == this)
        instance = nullptr;
}

int XEventWake::eventsWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* system = XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;
    XWindowSystemUtilities::ScopedXLock lock;
    return X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready); // reads nothing
   #else
    return 0;
   #endif
}

void XEventWake::timerCallback()
{
    const int peers = ComponentPeer::getNumPeers();
    const int interval = peers > 0 ? withWindowsMs : withoutWindowsMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
   #if JUCE_LINUX || JUCE_BSD
    if (peers == 0 || eventsWaiting() == 0)
        return;
    // Handled here, as a readable socket would have them handled: a message sent to wake the
    // socket comes back at once and is read into the same queue by the flush that sends it.
    LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
        X11Symbols::getInstance()->xConnectionNumber (XWindowSystem::getInstance()->getDisplay()));
   #endif
}
