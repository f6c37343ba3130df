#pragma once

#include "ColorShiftingComponent.h"
#include "core/MySharedData.h"

/** The floating window of the program's secondary panels: a scaled frame with a title bar, a
    close button "X" and a "Desktop" button around one owned content component. It is shown
    inside a Screen backdrop or put onto the desktop as a window of its own. Each window
    records the processor it was opened for, so a processor closes only its own windows.
    Closing is always posted, so a content may hide or delete itself from its own handlers.
    Message thread. */
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       private juce::Timer,
                       public juce::FocusChangeListener
{
public:
    /** content is taken over (deleted with the window); scale is the content's scale before
        the desktop's global scale factor; owner is the processor the window belongs to. */
    SettingsWindow (const juce::String& title, juce::Component* content, float scale, const void* owner = nullptr);
    ~SettingsWindow() override;

    /** Moves the window out of its parent onto the desktop, in front, with focus; nothing when
        it already is there. */
    void putOnDesktop();

    /** Posts the deletion of the window (once). */
    void closeWindow();

    /** Draws a window frame: a shifting-gradient panel in 10000, a title bar of height
        24 x factor in 10020 and the title in 10005. */
    static void paintWindowFrame (juce::Component& window, juce::Graphics& g, const juce::String& title, float factor);

    /** Removes and deletes every window and screen opened for that owner; nothing for a null
        owner. The top processor's destructor calls it. */
    static void removeAllOwnedBy (const void* owner);

    /** Number of live windows. */
    static int getNumOpen();
    /** The windows that have been put on the desktop and are not yet destroyed. */
    static const juce::Array<SettingsWindow*>& getOpenWindows() noexcept;

    /** Replaces the test, made every 100 ms while a window is not on the desktop, of whether
        the user still works in this process: by default some component of the process has
        the keyboard focus and the process owns the foreground window
        (Process::isForegroundProcess). An empty function restores the default. */
    static void setForegroundProbe (std::function<bool()> probe);

    const void* getOwner() const noexcept { return owner; }
    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    float getScale() const noexcept { return scale; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void globalFocusChanged (juce::Component*) override {}

private:
    void timerCallback() override;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageOnButtonBackground };
    juce::ComponentDragger dragger;
    float scale = 1.0f;
    const void* owner = nullptr;
    bool closePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
