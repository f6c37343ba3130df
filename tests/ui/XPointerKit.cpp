// Xlib's types and JUCE's display access, for this file only (their macros clash elsewhere).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// Declared in XPointerKit.h, which brings the test headers that Xlib's macros break.
namespace test::ui { void syncProgramsDisplay(); bool bounceMessageOffTheServer (juce::Component&); }

void test::ui::syncProgramsDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
}

bool test::ui::bounceMessageOffTheServer (juce::Component& window)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();
    if (system == nullptr || system->getDisplay() == nullptr || peer == nullptr)
        return false;
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = (::Window) peer->getNativeHandle();
    message.xclient.format = 32; // a type JUCE does not know: read and dropped
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSendEvent (system->getDisplay(), message.xclient.window, False, NoEventMask, &message);
    juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
    return true;
}
