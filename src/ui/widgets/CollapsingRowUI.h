#pragma once

#include "CachedPicture.h"
#include "ColorShiftingComponent.h"
#include "engine/EffectsHost.h"

/** The content of the details row: the control components of one effects chain side by side,
    left to right at their own widths, then an "add" button that appends an empty slot to the
    chain. Panels inside it collapse to a strip on a click and expand again; the row follows
    their widths and stores them in the chain's "UIState" tree. It rebuilds when it is given
    another chain and when its chain gains or loses slots. Releasing a dragged component
    outside the program's window opens it (or one of its kind) in a floating window.
    Message thread. */
class CollapsingRowUI : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::ValueTree::Listener
{
public:
    /** host may be null (an empty row). */
    explicit CollapsingRowUI (EffectsHost* host = nullptr);
    ~CollapsingRowUI() override;

    /** Replaces the components with the chain's current ones, storing the widths of the old
        ones in the chain they were built for. Nothing while the chain is gone. */
    void rebuild();
    /** Shows another chain (rebuilds); nothing for the shown one. */
    void setEffectsHost (EffectsHost* host);
    EffectsHost* getEffectsHost() const { return host.get(); }

    int getNumControls() const noexcept { return components.size(); }
    juce::Component* getControl (int index) const noexcept { return components[index]; }

    /** The floating window a torn-off component opens in, put on the desktop. */
    static constexpr float tearOffScale = 1.25f;

    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageOnButtonBackground };

    void resized() override;
    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;
    void childBoundsChanged (juce::Component*) override;
    void childrenChanged() override { resized(); }
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    /** The owned components in order, then any other child but the add button. */
    juce::Array<juce::Component*> laidOutChildren() const;
    juce::Array<juce::Component*> componentList() const;
    int countEffectRows() const;
    void refreshAddButton();
    void followHost (EffectsHost* newHost);
    void layOut();

    juce::ValueTree layoutTree;
    juce::WeakReference<EffectsHost> host;
    juce::WeakReference<EffectsHost> listenedHost;
    /** Compared only, to recognise the last message of a chain being destroyed. */
    const void* listenedHostPointer = nullptr;
    juce::WeakReference<EffectsHost> builtFor;
    juce::OwnedArray<juce::Component> components;
    /** The row's own colours and components as they were last handed down; cleared by a rebuild. */
    CachedPicture::Key handedDown;
    bool coloursHandedDown = false;
    bool laying = false, boundsChangedWhileLaying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollapsingRowUI)
};
