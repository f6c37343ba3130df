#pragma once

#include "core/MySharedData.h"
#include "online/LoginLayout.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The content of the "My Account" window: the login form while nobody is signed in, else a
    strip of three tabs and the page the selected tab names (news, the profile, the latest
    presets) in a scrolling viewport. Which view shows is decided from the user id at every
    layout; the window lays itself out again after every change message of the tabs, the
    form or the profile page. Always 640 x 422. Owned and deleted by its window. Message
    thread. */
class AccountUI : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ChangeListener
{
public:
    /** The tab strip: "NEWS", "MY ACCOUNT", "LATEST PRESETS", top to bottom. A press selects
        the row under it (an index of 3 or more below the last whole row) and always sends a
        change message. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        int getSelectedIndex() const noexcept { return selectedIndex; }
        static const juce::StringArray& rowNames();

    private:
        int selectedIndex = 0;
    };

    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override {}
    /** Any sender: lays the window out again and repaints it and the tabs. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    static constexpr int width = 640, height = 422;

    SectionSelector& getSelector() noexcept { return selector; }
    LoginLayout& getLoginForm() noexcept { return loginForm; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    /** The pages by tab index: NewsList, UserProfileLayout, SearchLayout. */
    juce::Component* getPage (int index) const noexcept { return pages[index]; }

private:
    juce::OwnedArray<juce::Component> pages;
    juce::Viewport viewport;
    SectionSelector selector;
    LoginLayout loginForm;
    juce::SharedResourcePointer<MySharedData> sharedData;
    InternalPlugin* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
