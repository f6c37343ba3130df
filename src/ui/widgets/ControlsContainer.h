#pragma once

#include "DynamicControl.h"

/** The "Controls" panel of a chain: a column of buttons, one per control the chain offers,
    and the chosen control shown inside the panel with a button back to the list. Message
    thread. */
class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener
{
public:
    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    /** Shows the chain's control of that name, or the list when there is none. */
    void showControl (const juce::String& name);
    /** Shows c (taken over; nothing for null). */
    void setControlComponent (juce::Component* c);
    /** Back to the list. */
    void clearControl();

    juce::Component* getControlComponent() const noexcept { return controlComponent.get(); }
    /** The chain's name of the shown control (which showControl takes back), empty for the list. */
    const juce::String& getShownControlName() const noexcept { return shownName; }

    juce::OwnedArray<juce::TextButton> controlButtons;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageOnButtonBackground };

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }
    juce::String getTooltip() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    /** The close icon and the list's button colours from the present theme. */
    void followTheme();
    void showModule (EffectsHost& chain, int index);

    std::unique_ptr<juce::Component> controlComponent;
    juce::String shownName;
    bool laying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
