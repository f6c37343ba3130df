#pragma once

#include "core/MySharedData.h"
#include "core/FocusScope.h"
#include <memory>
#include "ui/widgets/CollapsingRowUI.h"
#include "ui/widgets/DynamicControl.h"
#include "core/SharedClockTimer.h"

/** The main editor's panel that shows the controls of the focused effects chain: a
    horizontally scrolling view of one CollapsingRowUI, and a lock that keeps the shown chain
    whatever takes the focus. It polls the focused chain every 100 ms, takes plug-ins dropped
    from the plug-in list into the chain's first free slot, and can be dragged. Message thread. */
class PadDetailsRow : public DynamicControl,
                      public juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public juce::DragAndDropTarget,
                      public SharedClockTimer
{
public:
    /** host may be null (nothing shown until a chain takes the focus). The row follows the
        focus of one instance; without a scope it keeps showing host. */
    explicit PadDetailsRow (EffectsHost* host, std::shared_ptr<FocusScope> focus = nullptr);
    ~PadDetailsRow() override;

    /** Shows that chain; nothing for null or while the lock is on. */
    void setEffectsHost (EffectsHost* host);

    bool isLocked() const { return lockButton.getToggleState(); }
    CollapsingRowUI& getRow() noexcept { return row; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::DrawableButton& getLockButton() noexcept { return lockButton; }

    /** The characters of a chain's name that its identifier keeps. */
    static juce::String identifierFor (const juce::String& hostName);

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void buttonClicked (juce::Button*) override {}

private:
    void setUpViewport();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<EffectsHost> lastFocused;
    std::shared_ptr<FocusScope> focusScope;
    juce::Viewport viewport { "prop view viewport" };
    CollapsingRowUI row;
    std::unique_ptr<juce::Drawable> unlockedImage, lockedImage;
    juce::DrawableButton lockButton { "lock", juce::DrawableButton::ImageOnButtonBackground };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadDetailsRow)
};
