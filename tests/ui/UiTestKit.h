#pragma once

#include <array>

#include "support/TestEnvironment.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

/** Helpers for GUI tests: software-rendered snapshots, pixel and region checks with a
    tolerance, synthetic mouse and key events (straight to a component, or through its peer
    when it is on screen), bounded pumping and PNG artefacts under the build tree. Message
    thread only. */
namespace test::ui
{
    // ---- snapshots ---------------------------------------------------------------------

    /** c painted with its children into a software ARGB image of its size (transparent where
        nothing is drawn). */
    juce::Image snapshot (juce::Component& c);

    /** A w x h software ARGB image, cleared to transparent, painted by paint. */
    juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint);

    // ---- pixel checks ------------------------------------------------------------------

    /** Largest difference of the four 8-bit channels. */
    int channelDistance (juce::Colour a, juce::Colour b);

    /** The pixel at (x, y) is within tolerance of expected (each channel). */
    ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);

    /** At least fraction of the pixels of area are within tolerance of expected. */
    ::testing::AssertionResult regionIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected,
                                         int tolerance = 2, float fraction = 1.0f);

    /** Number of pixels of area for which test holds. */
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test);

    /** Number of pixels that differ by more than tolerance between two images of one size. */
    int countDifferences (const juce::Image& a, const juce::Image& b, int tolerance = 0);

    /** True when every pixel is fully transparent. */
    bool isBlank (const juce::Image& image);

    /** An image of format, w x h, holding random translucent and opaque pixels in area (clear
        elsewhere): a background that shows any difference in how layers are blended. */
    juce::Image noiseImage (juce::Image::PixelFormat format, int w, int h, juce::Rectangle<int> area, int seed);

    /** c painted with its origin at at onto noise of format: [0] with every kept layer
        (PlacedPictures) drawn directly, [1] from kept pictures, by a second paint after one
        that keeps them. */
    std::array<juce::Image, 2> paintDirectAndKept (juce::Component& c, juce::Image::PixelFormat format, juce::Point<int> at, int seed);

    /** Mean colour of area (unpremultiplied channels averaged over its pixels). */
    juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area);

    // ---- artefacts ---------------------------------------------------------------------

    /** The folder beside the test binary that PNG artefacts go to (created on demand). */
    juce::File artefactFolder();

    /** Writes image as name + ".png" into the artefact folder; returns the file. */
    juce::File writeArtefact (const juce::Image& image, const juce::String& name);

    // ---- events ------------------------------------------------------------------------

    /** A mouse event on c at a local position, from the main mouse source. */
    juce::MouseEvent makeMouseEvent (juce::Component& c, juce::Point<int> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                     int clicks = 1);

    /** A drag event on c: pressed at from, now at to (local positions), left button held. */
    juce::MouseEvent makeDragEvent (juce::Component& c, juce::Point<int> from, juce::Point<int> to);

    /** Calls c's own handlers directly (for components that are not on screen). */
    void sendMouseDown (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void sendMouseUp (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void sendMouseDrag (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

    /** Drives the real mouse machinery through the peer that shows c (hit-testing, component
        under the mouse, clicks, drags). False when c is not on screen. mods carries the
        buttons held after the event (none for a release). */
    bool sendPeerMouse (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods);

    /** Move, press and release at a local position of an on-screen component. */
    bool clickOnScreen (juce::Component& c, juce::Point<int> position,
                        juce::ModifierKeys extraMods = juce::ModifierKeys());

    /** Press at from, drag in steps to to, release, through the peer. Moves the real pointer
        along (desktop-window drags read it). */
    bool dragOnScreen (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 4);

    /** A key press through c's peer when on screen, else straight to c's keyPressed. */
    bool sendKey (juce::Component& c, const juce::KeyPress& key);

    // ---- pumping -----------------------------------------------------------------------

    /** Pumps until condition holds, at most timeoutMs; returns whether it held. */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return test::pumpUntil (condition, timeoutMs);
    }

    /** Runs the message loop for milliseconds. */
    inline void pumpFor (int milliseconds) { test::pumpFor (milliseconds); }

    /** Sets a look and feel on a component for the scope of the object. */
    class ScopedLookAndFeel
    {
    public:
        ScopedLookAndFeel (juce::Component& c, juce::LookAndFeel& lf) : component (&c) { c.setLookAndFeel (&lf); }
        ~ScopedLookAndFeel()
        {
            if (component != nullptr)
                component->setLookAndFeel (nullptr);
        }

    private:
        juce::Component::SafePointer<juce::Component> component;
    };
}
