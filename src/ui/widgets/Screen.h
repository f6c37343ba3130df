#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SettingsWindow;

/** A dimmed full-display backdrop that owns one SettingsWindow and closes with it: a press on
    the backdrop or the window being hidden deletes the screen and the window; the window
    deleting itself or leaving for the desktop deletes only the screen. Closing is posted.
    Message thread. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Shows window (taken over; may be null, when nothing is shown) over the backdrop.
        onClose is called by the destructor with the window, or with null when the window is
        already gone or lives on elsewhere. */
    Screen (SettingsWindow* window, std::function<void (juce::Component*)> onClose);
    ~Screen() override;

    /** Posts the deletion of the screen (once). */
    void closeScreen();

    SettingsWindow* getWindow() const noexcept { return window.get(); }
    const void* getOwner() const noexcept { return owner; }

    /** Deletes every screen (with its window) opened for that owner. */
    static void deleteAllOwnedBy (const void* owner);
    /** Number of live screens. */
    static int getNumOpen();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    void forgetWindow();

    std::unique_ptr<SettingsWindow> window;
    std::function<void (juce::Component*)> onClose;
    const void* owner = nullptr;
    bool closePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
