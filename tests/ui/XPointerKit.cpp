// Xlib's types and JUCE's display access, for this file only (their macros clash elsewhere).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// Declared in XPointerKit.h, which brings the test headers that Xlib's macros break.
namespace test::ui { void syncProgramsDisplay(); }

void test::ui::syncProgramsDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
}
