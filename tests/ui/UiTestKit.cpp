/*
 * Gives the UI tests their tools: painting components into images, comparing pixels, saving
 * pictures and feeding in mouse and key input. Images are software-backed, so the pixel helpers
 * can read them directly, and the checks build on countPixels and channelDistance. Input comes in
 * two kinds: the sendMouse functions call a component's handlers directly, while sendPeerMouse,
 * clickOnScreen and dragOnScreen go through the window's peer and need the component to be
 * showing. Before any of that, a static object prepares the X server for JUCE's first window.
 */
#include "UiTestKit.h"
#include "ui/widgets/PlacedPictures.h"
#include <dlfcn.h>

using namespace juce;

namespace
{
    /** Xvfb without a window manager has never heard of WM_PROTOCOLS, and JUCE 7.0.5 writes that
        property with whatever atom it looked up, even none, which kills the connection at the
        first window. Before JUCE connects, the atoms it only looks up are created here, on a
        connection kept open so the server does not reset and forget them. */
    struct WindowManagerAtoms
    {
        WindowManagerAtoms()
        {
            // Without a display there is no server to prepare, and the constructor leaves quietly
            // so that tests without windows still run.
            const auto* name = std::getenv ("DISPLAY");
            if (name == nullptr || *name == 0)
                return;
            // The library is loaded at run time, so the tests need no link against X11 and carry
            // on where it is absent. It is never unloaded, because the connection opened below
            // stays in use.
            auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            if (x11 == nullptr)
                return;
            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
            if (openDisplay == nullptr || internAtom == nullptr)
                return;
            // A null display means that the server could not be reached. The final 0 is
            // XInternAtom's only-if-exists flag: switched off, it makes the server create a name
            // it does not know yet.
            if (auto* display = openDisplay (name))
                for (auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                    "WM_CHANGE_STATE", "WM_STATE" })
                    internAtom (display, atom, 0);
        }
    };

    // A namespace-scope object runs its constructor during static initialisation, ahead of the
    // first window a test opens.
    const WindowManagerAtoms windowManagerAtoms;
}

namespace test::ui
{
    Image snapshot (Component& c)
    {
        // A component without a size still gets a 1 x 1 image, since an image needs at least one
        // pixel. It starts out cleared, so whatever the component leaves unpainted stays
        // transparent.
        Image image (Image::ARGB, jmax (1, c.getWidth()), jmax (1, c.getHeight()), true, SoftwareImageType());
        Graphics g (image);
        // Passing true ignores the component's own alpha level, so a faded component is captured
        // at full strength.
        c.paintEntireComponent (g, true);
        return image;
    }

    Image render (int w, int h, const std::function<void (Graphics&)>& paint)
    {
        Image image (Image::ARGB, jmax (1, w), jmax (1, h), true, SoftwareImageType());
        Graphics g (image);
        paint (g);
        return image;
    }

    // The largest difference over the four channels, so a tolerance limits each channel by itself:
    // differences of 0, 3, 8 and 1 give 8, not 12.
    int channelDistance (Colour a, Colour b)
    {
        return jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()), std::abs ((int) a.getRed() - (int) b.getRed()),
                     std::abs ((int) a.getGreen() - (int) b.getGreen()), std::abs ((int) a.getBlue() - (int) b.getBlue()));
    }

    ::testing::AssertionResult pixelIs (const Image& image, int x, int y, Colour expected, int tolerance)
    {
        // JUCE reads a pixel outside the image as transparent, which would let a check for a
        // transparent colour pass at a wrong position.
        if (! image.getBounds().contains (x, y))
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";
        const auto actual = image.getPixelAt (x, y);
        if (channelDistance (actual, expected) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toString()
                                             << ", expected " << expected.toString() << " within " << tolerance;
    }

    ::testing::AssertionResult regionIs (const Image& image, Rectangle<int> area, Colour expected, int tolerance, float fraction)
    {
        area = area.getIntersection (image.getBounds());
        // With no pixels the comparison below would be 0 >= 0 and succeed, so an area that misses
        // the image is reported as a failure.
        if (area.isEmpty())
            return ::testing::AssertionFailure() << "empty region";
        const auto matching = countPixels (image, area, [&] (Colour c) { return channelDistance (c, expected) <= tolerance; });
        const auto total = area.getWidth() * area.getHeight();
        // A fraction of 0.75 over a 10 x 10 area needs at least 75 matching pixels.
        if ((float) matching >= fraction * (float) total)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << matching << " of " << total << " pixels of " << area.toString()
                                             << " match " << expected.toString() << " (average "
                                             << averageColour (image, area).toString() << ")";
    }

    int countPixels (const Image& image, Rectangle<int> area, const std::function<bool (Colour)>& test)
    {
        // BitmapData does not guard its reads in release builds, so the area is clipped first. An
        // area wholly outside the image gives a count of 0.
        area = area.getIntersection (image.getBounds());
        const Image::BitmapData data (image, Image::BitmapData::readOnly);
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (data.getPixelColour (x, y)))
                    ++n;
        return n;
    }

    int countDifferences (const Image& a, const Image& b, int tolerance)
    {
        // Images of different size have no pixel-by-pixel match, so the larger area is returned:
        // 10 x 10 against 30 x 5 gives 150. This also keeps the loop from reading past the smaller
        // image.
        if (a.getBounds() != b.getBounds())
            return jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
        const Image::BitmapData da (a, Image::BitmapData::readOnly), db (b, Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (channelDistance (da.getPixelColour (x, y), db.getPixelColour (x, y)) > tolerance)
                    ++n;
        return n;
    }

    bool isBlank (const Image& image)
    {
        // Alpha alone decides, so an image in a format without alpha reads as opaque and does not
        // count as blank, even when it is black.
        return countPixels (image, image.getBounds(), [] (Colour c) { return c.getAlpha() != 0; }) == 0;
    }

    Colour averageColour (const Image& image, Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        // Leaving early avoids a division by zero; the result is transparent black.
        if (area.isEmpty())
            return {};
        double a = 0, r = 0, g = 0, b = 0;
        const Image::BitmapData data (image, Image::BitmapData::readOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = data.getPixelColour (x, y);
                a += c.getAlpha(); r += c.getRed(); g += c.getGreen(); b += c.getBlue();
            }
        const auto n = (double) (area.getWidth() * area.getHeight());
        // The channels are averaged without weighting by alpha: one opaque white and one fully
        // transparent black pixel give about 128 in all four.
        return Colour ((uint8) roundToInt (r / n), (uint8) roundToInt (g / n), (uint8) roundToInt (b / n), (uint8) roundToInt (a / n));
    }

    File artefactFolder()
    {
        auto folder = File::getSpecialLocation (File::currentExecutableFile).getParentDirectory().getChildFile ("ui-artefacts");
        folder.createDirectory();
        return folder;
    }

    File writeArtefact (const Image& image, const String& name)
    {
        // Names that become equal once illegal characters are removed share one file, and the
        // later picture replaces the earlier.
        auto file = artefactFolder().getChildFile (File::createLegalFileName (name) + ".png");
        // JUCE's file output stream appends to an existing file, so the old picture has to go
        // first.
        file.deleteFile();
        PNGImageFormat png;
        // If the stream cannot be opened, nothing is written and the path is still returned, so a
        // caller that needs the picture must check that it exists.
        if (auto out = file.createOutputStream())
            png.writeImageToStream (image, *out);
        return file;
    }

    MouseEvent makeMouseEvent (Component& c, Point<int> position, ModifierKeys mods, int clicks)
    {
        const auto now = Time::getCurrentTime();
        const auto pos = position.toFloat();
        // The position and time are passed a second time as those of the mouse-down, so the event
        // describes a pointer that has not moved.
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), pos, mods, MouseInputSource::defaultPressure,
                           MouseInputSource::defaultOrientation, MouseInputSource::defaultRotation,
                           MouseInputSource::defaultTiltX, MouseInputSource::defaultTiltY, &c, &c, now, pos, now, clicks, false);
    }

    MouseEvent makeDragEvent (Component& c, Point<int> from, Point<int> to)
    {
        const auto now = Time::getCurrentTime();
        // Here the mouse-down position is `from`, so a handler that asks for the distance from the
        // drag's start gets to - from.
        return MouseEvent (Desktop::getInstance().getMainMouseSource(), to.toFloat(), ModifierKeys::leftButtonModifier,
                           MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                           MouseInputSource::defaultRotation, MouseInputSource::defaultTiltX, MouseInputSource::defaultTiltY,
                           &c, &c, now, from.toFloat(), now, 1, false);
    }

    void sendMouseDown (Component& c, Point<int> position, ModifierKeys mods) { c.mouseDown (makeMouseEvent (c, position, mods)); }
    void sendMouseUp (Component& c, Point<int> position, ModifierKeys mods) { c.mouseUp (makeMouseEvent (c, position, mods)); }
    // The event's start equals its position, so the distance dragged reads as zero; makeDragEvent
    // builds an event with a real distance.
    void sendMouseDrag (Component& c, Point<int> position, ModifierKeys mods) { c.mouseDrag (makeMouseEvent (c, position, mods)); }

    bool sendPeerMouse (Component& c, Point<int> position, ModifierKeys mods)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr || ! c.isShowing())
            return false;
        // The peer expects coordinates of its top-level component: (5, 5) in a child placed at
        // (30, 40) in the window becomes (35, 45).
        const auto inPeer = peer->getComponent().getLocalPoint (&c, position.toFloat());
        // JUCE picks the receiver by hit testing at that point, so a component lying on top of c
        // gets the event instead. A press or release is recognised from the button flags in `mods`
        // changing between calls.
        peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, inPeer, mods, MouseInputSource::defaultPressure,
                                MouseInputSource::defaultOrientation, Time::currentTimeMillis());
        return true;
    }

    bool clickOnScreen (Component& c, Point<int> position, ModifierKeys extraMods)
    {
        const auto held = extraMods.withFlags (ModifierKeys::leftButtonModifier);
        const auto released = extraMods.withoutMouseButtons();
        // Handlers may delete the component while the click is under way. In that case the
        // function stops and returns true, since the click had its effect; it returns false if the
        // component is still there but the move or press could not be sent.
        Component::SafePointer<Component> safe (&c);
        if (! sendPeerMouse (c, position, released))
            return false;
        // The press may take the component off its peer (a window leaving its backdrop).
        if (safe == nullptr || ! sendPeerMouse (c, position, held) || safe == nullptr)
            return safe == nullptr;
        // The result is ignored on purpose: a press that took the component off its peer still
        // counts as a click.
        sendPeerMouse (c, position, released);
        return true;
    }

    bool dragOnScreen (Component& c, Point<int> from, Point<int> to, int steps)
    {
        Component::SafePointer<Component> safe (&c);
        // Drags of desktop windows read the live pointer: it is kept where the events say.
        Desktop::setMousePosition (c.localPointToGlobal (from));
        if (! sendPeerMouse (c, from, {}) || ! sendPeerMouse (c, from, ModifierKeys::leftButtonModifier))
            return false;
        // Positions are taken in the component's coordinates at the start: the component may move.
        const auto startScreen = c.localPointToGlobal (from);
        const auto delta = to - from;
        for (int i = 1; i <= steps && safe != nullptr; ++i)
        {
            // Multiplying before dividing keeps the integer steps exact at the end: a delta of 10
            // in 4 steps gives 2, 5, 7 and 10, whereas dividing first would stop at 8. With
            // `steps` at 0 the loop is skipped and no division takes place.
            const auto screen = startScreen + delta * i / steps;
            Desktop::setMousePosition (screen);
            // The peer is looked up anew at each step and the screen point converted by its
            // present place, because the window may move or be replaced during the drag.
            if (auto* peer = c.getPeer())
                peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen.toFloat()),
                                        ModifierKeys::leftButtonModifier, MouseInputSource::defaultPressure,
                                        MouseInputSource::defaultOrientation, Time::currentTimeMillis());
        }
        Desktop::setMousePosition (startScreen + delta);
        // The release goes out at the end point with no buttons held. A component deleted on the
        // way gets none, and the drag still counts as done.
        if (safe != nullptr)
            if (auto* peer = c.getPeer())
                peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, peer->globalToLocal ((startScreen + delta).toFloat()),
                                        {}, MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                        Time::currentTimeMillis());
        return true;
    }

    bool sendKey (Component& c, const KeyPress& key)
    {
        // Through a peer the key follows keyboard focus, so a component other than c may take it.
        // Without a peer c's own handler is called.
        if (auto* peer = c.getPeer())
            return peer->handleKeyPress (key);
        return c.keyPressed (key);
    }
// Fills the part of `area` inside the image with random colours, about half of them opaque and the
// others of random alpha; the rest stays cleared. A seed repeats its picture within one build, but
// the order in which the colour's arguments draw numbers is left to the compiler, so exact pixels
// may differ between builds.
juce::Image noiseImage (juce::Image::PixelFormat format, int w, int h, juce::Rectangle<int> area, int seed)
{
    juce::Image image (format, w, h, true, juce::SoftwareImageType());
    juce::Random random (seed);
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) random.nextInt (256),
                                                  (juce::uint8) (random.nextBool() ? 255 : random.nextInt (256))));
    return image;
}

// Paints the component over the same noise with picture keeping off, returned at index 0, and on,
// at index 1, so that a caller can compare the two.
std::array<juce::Image, 2> paintDirectAndKept (juce::Component& c, juce::Image::PixelFormat format, juce::Point<int> at, int seed)
{
    const juce::Rectangle<int> area (at.x, at.y, c.getWidth(), c.getHeight());
    const auto base = noiseImage (format, area.getRight(), area.getBottom(), area, seed);
    std::array<juce::Image, 2> shown;
    for (int keep = 0; keep < 2; ++keep)
    {
        PlacedPictures::keepsPictures() = keep == 1;
        // One paint with keeping off, two with it on: the second overwrites the first result, so
        // the image returned is from a paint that could already use pictures kept by the first.
        for (int paint = 0; paint < 1 + keep; ++paint)
        {
            // Each paint starts from an untouched copy; otherwise translucent parts would build up
            // over the paint before.
            auto copy = base.createCopy();
            {
                juce::Graphics g (copy);
                g.setOrigin (at);
                c.paintEntireComponent (g, true);
            }
            shown[(size_t) keep] = copy;
        }
    }
    // The switch outlives this call, so it is set to on at the end, whatever it was before.
    PlacedPictures::keepsPictures() = true;
    return shown;
}

}
