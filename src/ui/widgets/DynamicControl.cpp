/*
 * Draws and runs a panel that can be expanded or collapsed to a 20 pixel strip, with the width
 * alone telling which. resized remembers the last expanded width, and mouseUp animates between
 * that and 20 when the parent is a collapsing row. The chain is asked for through the referencer
 * each time it is needed, so callers have to cope with null. Both constructors share setUpPanel
 * and set their own saturation afterwards.
 */
#include "DynamicControl.h"
#include "CollapsingRowUI.h"
#include "PanelPainters.h"
#include "StyleSheet.h"

using namespace juce;

DynamicControl::DynamicControl (const String& name) : referencer (new EffectsReferencer())
{
    // The constructor that takes a chain does not do this; such a panel handles keys only if its
    // subclass registers it, as ControlsContainer does.
    addKeyListener (this);
    setMouseCursor (MouseCursor::DraggingHandCursor);
    setUpPanel (name, 100, 500, 300);
    saturationFactor = 1.05f;
}

DynamicControl::DynamicControl (const String& name, EffectsHost* host)
    : referencer (new EffectsReferencer (host)), madeForChain (host != nullptr)
{
    setUpPanel (name, 120, 600, 400);
    saturationFactor = 1.01f;
}

void DynamicControl::setUpPanel (const String& name, int minHeight, int maxWidth, int maxHeight)
{
    setName (name);
    setComponentID (name);
    // Listening to all nested children lets a press anywhere in the panel reach mouseDown and so
    // the chain's focus call. The price is that the panel's own events arrive twice, which mouseUp
    // has to allow for.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);
    // These limits bind drags of the resize corner. setSize and the collapse to 20 pixels do not
    // pass through them.
    sizeLimits.setSizeLimits (200, minHeight, maxWidth, maxHeight);
    resizeCorner.setWantsKeyboardFocus (false);
    addAndMakeVisible (resizeCorner);
    setSize (400, 100);
    baseHueOffset = -0.05f;
}

DynamicControl::~DynamicControl()
{
    removeKeyListener (this);
    removeMouseListener (this);
    enableButton.reset();
    // false leaves the bounds alone; jumping to the end position would call resized in the middle
    // of destruction.
    animator.cancelAllAnimations (false);
    referencer = nullptr;
}

EffectsHost* DynamicControl::getTarget()
{
    return referencer != nullptr ? referencer->getEffectsHost() : nullptr;
}

void DynamicControl::createEnableButton (MidiParam* param)
{
    // Any earlier switch goes first, so a null param simply removes it.
    enableButton.reset();
    if (param == nullptr)
        return;
    enableButton = std::make_unique<OB_Button> (param);
    const Colour goldenrod (0xffdaa520);
    // The casts choose the overload that takes alpha from 0 to 255: 0 is invisible, 191 about
    // three quarters opaque.
    enableButton->setColour (TextButton::buttonColourId, goldenrod.withAlpha ((uint8) 0));
    enableButton->setColour (TextButton::buttonOnColourId, goldenrod.withAlpha ((uint8) 191));
    enableButton->setAlwaysOnTop (true);
    enableButton->setName ("enable");
    addAndMakeVisible (enableButton.get());
    // Gives the new switch its place in the top left corner, which resized does only when a switch
    // exists.
    resized();
}

String DynamicControl::getStripCaption() const
{
    if (getName().isNotEmpty())
        return getName();
    return referencer != nullptr ? referencer->itemType.toString() : String();
}

String DynamicControl::getChainCaption() const
{
    if (! madeForChain)
        return {};
    auto* chain = referencer != nullptr ? referencer->getEffectsHost() : nullptr;
    return chain != nullptr ? chain->getDisplayName() : String ("none");
}

void DynamicControl::resized()
{
    if (getWidth() < 50 || getHeight() < 50)
    {
        resizeCorner.setVisible (false);
    }
    else
    {
        // Widths passed through during an animation are not recorded, nor is anything under 50. A
        // panel 300 wide that collapses to 20 therefore keeps expandedWidth at 300, and the next
        // click brings it back to that.
        if (! animator.isAnimating (this))
            expandedWidth = getWidth();
        resizeCorner.setVisible (true);
    }
    resizeCorner.setBounds (getWidth() - 12, getHeight() - 12, 12, 12);
    if (enableButton != nullptr)
        enableButton->setBounds (2, 2, 16, 16);
    repaint();
}

void DynamicControl::paint (Graphics& g)
{
    refreshShiftedColours();
    paintRaisedFace (g, *this, Colours::transparentBlack);
    // While the width is moving only the face is drawn; the captions return with the first paint
    // after the animation.
    if (animator.isAnimating (this))
        return;

    g.setColour (findColour (StyleSheet::secondTextColourId));
    const auto w = getWidth(), h = getHeight();

    if (w <= 20)
    {
        g.setFont (Font (12.0f));
        const auto text = getStripCaption();
        if (h > 20)
        {
            Graphics::ScopedSaveState save (g);
            // A quarter turn anticlockwise about (10, h - 10). With h = 100 the text box at 2, 80
            // of 80 x 20 lands on x 0 to 20 and y 18 to 98, so the caption reads upwards along the
            // strip.
            g.addTransform (AffineTransform::rotation (-1.57f, 10.0f, (float) h - 10.0f));
            g.drawText (text, 2, h - 20, h - 20, 20, Justification::centred, true);
        }
        else
        {
            g.drawText (text, 0, 0, w, 20, Justification::centred, true);
        }
        return;
    }

    g.setFont (Font (12.0f, Font::italic));
    g.drawText (getName(), 20, 4, 100, 15, Justification::centredLeft, true);
    if (madeForChain)
    {
        // The saved state confines the upright font and the rotation to this caption, which uses
        // the same left margin as a strip's.
        Graphics::ScopedSaveState save (g);
        g.setFont (Font (12.0f));
        g.addTransform (AffineTransform::rotation (-1.57f, 10.0f, (float) h - 10.0f));
        g.drawText (getChainCaption(), 2, h - 20, h - 20, 20, Justification::centred, true);
    }
}

void DynamicControl::mouseDown (const MouseEvent&)
{
    if (auto* chain = getTarget())
        chain->grabOwnerFocus();
}

void DynamicControl::mouseUp (const MouseEvent& e)
{
    // Clicks on children reach this method as well and are ignored, as is a press that ends 15
    // pixels or more from where it began.
    if (e.originalComponent != this || roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) >= 15)
        return;
    auto* row = dynamic_cast<CollapsingRowUI*> (getParentComponent());
    if (row == nullptr)
        return;

    // Own events arrive twice (directly and as our own listener): the second finds the
    // animation running and only repaints.
    if (animator.isAnimating())
    {
        row->repaint (getBounds());
        return;
    }

    const auto b = getBounds();
    if (getWidth() == 20)
        animator.animateComponent (this, b.withWidth (expandedWidth), 1.0f, 100, false, 1.0, 0.1);
    // The second test matters after a click on a strip: x is below 20 there too, and without it
    // the expansion just started would be replaced by a collapse at once.
    if (e.position.x < 20.0f && ! animator.isAnimating (this))
        animator.animateComponent (this, b.withWidth (20), 1.0f, 100, false, 1.0, 0.1);
}

String DynamicControl::getTooltip()
{
    return "Dynamic Control\n select a control to view";
}

bool DynamicControl::isDeleteKey (const KeyPress& key)
{
    const auto mods = key.getModifiers();
    // With a modifier held the key is left for others to use.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    return key.getKeyCode() == KeyPress::deleteKey || key.getKeyCode() == 8 || key.getKeyCode() == KeyPress::backspaceKey;
}

bool DynamicControl::keyPressed (const KeyPress& key, Component* origin)
{
    if (origin != this || ! isDeleteKey (key))
        return false;
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // The panel must have been made with new, and no member may be touched after this line.
    delete this;
    return false;
}
