/*
 * Loads libX11 at run time on Linux and BSD, opens a connection of its own, interns a fixed list
 * of names on it and holds it until destruction. The constructor gives up quietly at the first
 * step that fails and leaves display null, so the destructor can tell from the two pointers what
 * there is to undo. On other platforms neither does anything.
 */
#include "WindowManagerAtoms.h"
#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace
{
    const char* const windowManagerAtomNames[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"
    };
    constexpr int numWindowManagerAtoms = (int) (sizeof (windowManagerAtomNames) / sizeof (windowManagerAtomNames[0]));
}

const char* const* WindowManagerAtoms::names (int& count)
{
    count = numWindowManagerAtoms;
    return windowManagerAtomNames;
}

WindowManagerAtoms::WindowManagerAtoms()
{
   #if JUCE_LINUX || JUCE_BSD
    // Reached at run time, as JUCE reaches it, so a machine without libX11 loads the program.
    x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using InternAtoms = int (*) (void*, char**, int, int, unsigned long*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    auto internAtoms = reinterpret_cast<InternAtoms> (dlsym (x11, "XInternAtoms"));
    // x11 stays set on this return, so the destructor still unloads the library.
    if (openDisplay == nullptr || closeDisplay == nullptr || internAtoms == nullptr)
        return;
    if (auto* opened = openDisplay (nullptr))
    {
        // XInternAtoms needs room for the ids, which are then dropped. The 0 passed before the
        // array is only_if_exists, so missing names are created.
        unsigned long atoms[numWindowManagerAtoms] = {};
        // A round trip: once it returns, the server holds the names for every client.
        if (internAtoms (opened, const_cast<char**> (windowManagerAtomNames), numWindowManagerAtoms, 0, atoms) != 0)
            display = opened;
        else
            closeDisplay (opened);
    }
   #endif
}

WindowManagerAtoms::~WindowManagerAtoms()
{
   #if JUCE_LINUX || JUCE_BSD
    // Closing comes before dlclose, because XCloseDisplay itself lives in the library.
    if (display != nullptr)
        if (auto closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay")))
            closeDisplay (display);
    if (x11 != nullptr)
        dlclose (x11);
   #endif
}
