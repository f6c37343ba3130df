#pragma once

/** On X11, makes the window-manager atoms exist on the display before this program's copy of
    JUCE opens its own connection. JUCE looks these up only if they exist and then uses some of
    them unchecked, so on a server without a window manager (a render server, a headless host)
    every window it made would send requests naming atom 0 and raise BadAtom, which Xlib's
    default error handler answers by ending the process. Interning them is harmless where a
    window manager runs: it makes them itself. */
class WindowManagerAtoms
{
public:
    /** Interns the atoms on $DISPLAY and keeps that connection open while this object lives:
        a server resets, and forgets its atoms, when its last client leaves. Does nothing
        without a display. Any thread. */
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    /** True once the atoms exist on the display. */
    bool exist() const noexcept { return display != nullptr; }

    /** The names interned, as JUCE looks them up. */
    static const char* const* names (int& count);

private:
    void* x11 = nullptr;
    void* display = nullptr;

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;
};
