#pragma once

#include "support/TestEnvironment.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <dlfcn.h>

/** The display's own pointer for the tests that must go through the X server (a press and
    its release sent in one flush reach the program in one message-loop turn, as a touch-pad
    tap does), and the popup windows such a click opens. The X libraries are reached at run
    time, so a display without the test extension only skips. Message thread. */
namespace test::ui
{
    class XPointer
    {
    public:
        XPointer() : x11 (dlopen ("libX11.so.6", RTLD_LAZY)), xtst (dlopen ("libXtst.so.6", RTLD_LAZY))
        {
            if (x11 == nullptr || xtst == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (x11, "XCloseDisplay"));
            flush = reinterpret_cast<decltype (flush)> (dlsym (x11, "XFlush"));
            syncDisplay = reinterpret_cast<decltype (syncDisplay)> (dlsym (x11, "XSync"));
            motion = reinterpret_cast<decltype (motion)> (dlsym (xtst, "XTestFakeMotionEvent"));
            button = reinterpret_cast<decltype (button)> (dlsym (xtst, "XTestFakeButtonEvent"));
            getImage = reinterpret_cast<decltype (getImage)> (dlsym (x11, "XGetImage"));
            defaultRoot = reinterpret_cast<decltype (defaultRoot)> (dlsym (x11, "XDefaultRootWindow"));
            xfree = reinterpret_cast<decltype (xfree)> (dlsym (x11, "XFree"));
            if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && syncDisplay != nullptr && motion != nullptr && button != nullptr)
                display = openDisplay (nullptr);
        }

        ~XPointer()
        {
            if (display != nullptr)
                closeDisplay (display);
            if (xtst != nullptr)
                dlclose (xtst);
            if (x11 != nullptr)
                dlclose (x11);
        }

        bool isReady() const noexcept { return display != nullptr; }

        /** Moves there and lets the program see the pointer arrive. */
        bool moveTo (juce::Point<int> screen)
        {
            motion (display, -1, screen.x, screen.y, 0);
            flush (display);
            return test::pumpUntil ([screen]
            {
                return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == screen;
            }, 2000);
        }

        /** The colour the display shows at a screen point (what a person sees, whichever
            window drew it). */
        juce::Colour pixelOnScreen (juce::Point<int> screen)
        {
            if (getImage == nullptr || defaultRoot == nullptr || xfree == nullptr)
                return {};
            flush (display);
            auto* image = static_cast<ImageHead*> (getImage (display, defaultRoot (display), screen.x, screen.y, 1, 1, ~0ul, 2 /* ZPixmap */));
            if (image == nullptr)
                return {};
            juce::Colour c;
            if (image->bitsPerPixel == 32 && image->data != nullptr)
            {
                const auto* b = reinterpret_cast<const juce::uint8*> (image->data);
                c = juce::Colour (b[2], b[1], b[0]);
            }
            xfree (image->data);
            xfree (image);
            return c;
        }

        /** A press and release of button which (1 left, 3 right) in one flush. */
        void tap (unsigned int which)
        {
            button (display, which, 1, 0);
            button (display, which, 0, 0);
            flush (display);
        }

        /** Returns once the server has handled everything sent so far. */
        void sync() { syncDisplay (display, 0); }

    private:
        /** The leading fields of Xlib's XImage, in its order. */
        struct ImageHead
        {
            int width, height, xoffset, format;
            char* data;
            int byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, depth, bytesPerLine, bitsPerPixel;
        };

        void* x11;
        void* xtst;
        void* display = nullptr;
        void* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (void*) = nullptr;
        int (*flush) (void*) = nullptr;
        int (*syncDisplay) (void*, int) = nullptr;
        int (*motion) (void*, int, int, int, unsigned long) = nullptr;
        int (*button) (void*, unsigned int, int, unsigned long) = nullptr;
        void* (*getImage) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
        unsigned long (*defaultRoot) (void*) = nullptr;
        int (*xfree) (void*) = nullptr;
    };

    /** A menu closes itself while no window of the process has the keyboard focus (with no
        window manager nothing gives it), so a test that keeps one open takes it for its window. */
    inline bool takeKeyboardFocus (juce::Component& window)
    {
        window.setWantsKeyboardFocus (true);
        if (! test::pumpUntil ([&window] { return window.isShowing(); }))
            return false;
        window.toFront (true);
        return test::pumpUntil ([&window]
        {
            window.grabKeyboardFocus();
            return window.hasKeyboardFocus (false) && juce::Process::isForegroundProcess();
        }, 5000);
    }

    /** Waits on the program's own display connection as any call that asks the server does,
        reading what has arrived into Xlib's queue (message thread). */
    void syncProgramsDisplay();

    /** Sends window a message JUCE ignores over the program's own connection and waits until
        the server has sent it back into Xlib's queue, unseen by JUCE (message thread). */
    bool bounceMessageOffTheServer (juce::Component& window);

    /** The popup-menu windows showing on the desktop (JUCE names them "menu"). */
    inline juce::Array<juce::Component*> shownMenuWindows()
    {
        juce::Array<juce::Component*> shown;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                shown.add (c);
        return shown;
    }
}
