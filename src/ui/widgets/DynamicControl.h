#pragma once

#include "ColorShiftingComponent.h"
#include "OB_Button.h"
#include "engine/EffectsHost.h"

/** Base of the panels of an effects chain's rack and a pad's module rows: a resizable lit
    frame with a name, a resize corner, an optional "enable" switch, a collapse-to-a-strip
    click inside a collapsing row, deletion by the Delete key, and a handle on the chain it
    belongs to. Message thread. */
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    /** A panel of its own (no chain). Message thread. */
    explicit DynamicControl (const juce::String& name);
    /** A panel of a chain (may be null). Message thread. */
    DynamicControl (const juce::String& name, EffectsHost* host);
    ~DynamicControl() override;

    /** The chain the panel belongs to, or null (also once it is gone). */
    virtual EffectsHost* getTarget();

    /** Creates the "enable" switch for param, replacing any earlier one. */
    void createEnableButton (MidiParam* param);
    OB_Button* getEnableButton() const noexcept { return enableButton.get(); }

    /** The name a collapsed strip shows: the panel's, else the handle's name value. */
    juce::String getStripCaption() const;
    /** The chain caption an expanded panel of a chain shows: its name, "none" once it is
        gone; empty for a panel without a chain. */
    juce::String getChainCaption() const;

    int expandedWidth = 400;
    EffectsReferencer::Ptr referencer;
    juce::ComponentAnimator animator;
    juce::ComponentBoundsConstrainer sizeLimits;
    juce::ResizableCornerComponent resizeCorner { this, &sizeLimits };

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

    /** Delete or backspace without shift, ctrl or alt. */
    static bool isDeleteKey (const juce::KeyPress&);

protected:
    std::unique_ptr<OB_Button> enableButton;

private:
    /** Name, focus, mouse and the resize corner within 200 x minHeight .. maxWidth x maxHeight;
        400 x 100 to start with. */
    void setUpPanel (const juce::String& name, int minHeight, int maxWidth, int maxHeight);

    /** The panel was made for a chain (so a gone chain reads "none"). */
    bool madeForChain = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
