#pragma once

#include "ColorShiftingComponent.h"

/** A transient always-on-top notice: put on the desktop at its first 50 ms tick (unless a view
    has made it its own child), it shrinks to half its size and fades out over 2 s, darkening
    as it goes, then deletes itself. It takes no mouse clicks or keyboard focus.
    Inside a host the plug-in opens no window of its own for a notice: it shows inside the
    editor opened last, and while no editor is open it waits and shows when one opens.
    Message thread. */
class DisplayWindow : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    /** Builds the notice (text length x 15 + 80 by 60 pixels, centred on the main display)
        and starts its timer. The object deletes itself. */
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    void paint (juce::Graphics&) override;

    const juce::String& getText() const noexcept { return text; }
    /** Timer ticks since the notice went on the desktop. */
    float getFadeCount() const noexcept { return fadeCount; }

    /** Texts of the notices created so far in this process, oldest first (tests, diagnostics). */
    static juce::StringArray getShownTexts();
    /** Number of notices alive now. */
    static int getNumAlive();
    /** Deletes every notice alive now and forgets those waiting, so that a test case starts
        with none left from the one before. */
    static void closeAll();

    /** True when the program runs as a plug-in inside a host (or a test says so). */
    static bool isInsideHost();
    /** Makes isInsideHost answer yes or no, or (null) what the program really is. Tests. */
    static void setInsideHostForTests (const bool* inside);
    /** An editor that shows the notices made while it is open (the main editor of a plug-in
        instance); call editorGone before it is deleted. */
    static void editorOpened (juce::Component& editor);
    static void editorGone (juce::Component& editor);
    /** Shows the notices that wait for an editor inside that one (once it has a window). */
    static void showWaitingIn (juce::Component& editor);
    /** Texts waiting for an editor, oldest first. */
    static juce::StringArray getWaitingTexts();
    /** At most this many notices wait; older ones are dropped. */
    static constexpr int maxWaiting = 8;

private:
    void timerCallback() override;
    /** Inside a host: into an open editor, or into the waiting list; false when it waits. */
    bool placeInsideHost();

    float fadeCount = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows a notice with a copy of text. Callable from any thread: it posts the notice to the
    message thread and never waits; from a JUCE thread that is being stopped it shows nothing. */
void showDisplayMessage (const juce::String& text);
