/*
 * Switches a panel between two states, a list of buttons and one control view; a null
 * controlComponent is what marks the list state. List clicks and names given to showControl both
 * end in showModule, which has the chain build the view, passes it to setControlComponent and then
 * records the chain's name for it. Buttons are added in the order of the chain's module names, so
 * a button's index is also its module index. resized lays out whichever state holds and may change
 * the panel's width itself, so a flag keeps that inner call from laying out again.
 */
#include "ControlsContainer.h"
#include "CollapsingRowUI.h"
#include "StyleSheet.h"

using namespace juce;

ControlsContainer::ControlsContainer (EffectsHost* host) : DynamicControl ("Controls", host)
{
    setName ("Control");
    saturationFactor = 1.06f;
    baseHueOffset = 0.03f;
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setMouseCursor (MouseCursor::DraggingHandCursor);

    loadButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight | Button::ConnectedOnTop
                                  | Button::ConnectedOnBottom);
    loadButton.addListener (this);
    loadButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (loadButton);
    loadButton.toFront (false);
    if (enableButton != nullptr)
        enableButton->setVisible (false);
    // The base constructor that takes a host does not make the panel its own key listener, so it
    // is done here; without it keyPressed would not see Delete.
    addKeyListener (this);
    expandedWidth = 120;

    if (host != nullptr)
    {
        const auto names = host->getModuleNames();
        for (int i = 0; i < names.size(); ++i)
        {
            auto* b = controlButtons.add (new TextButton (names[i]));
            b->setConnectedEdges (Button::ConnectedOnTop | Button::ConnectedOnBottom);
            b->addListener (this);
            b->setWantsKeyboardFocus (false);
            addAndMakeVisible (b);
        }
    }
    followTheme();
    referencer->addChangeListener (this);
    // Comes last because the size change runs resized, which needs the buttons in place to lay out
    // the list and widen the panel to fit.
    setSize (120, 150);
}

void ControlsContainer::followTheme()
{
    // The button keeps a copy of the icon, and the list's colours are made from the theme's.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        loadButton.setImages (&sheet->closeIcon, nullptr, nullptr, nullptr, &sheet->closeIcon);
    const auto base = getLookAndFeel().findColour (StyleSheet::widgetColourId).withSaturation (0.2f);
    for (int i = 0; i < controlButtons.size(); ++i)
    {
        // Each button's hue is 0.02 of the wheel further than the one before, so the third is
        // turned by 0.04. The off colour is the on colour at 80% brightness.
        const auto on = base.withRotatedHue (0.02f * (float) i);
        controlButtons[i]->setColour (TextButton::buttonOnColourId, on);
        controlButtons[i]->setColour (TextButton::buttonColourId, on.withBrightness (on.getBrightness() * 0.8f));
    }
}

void ControlsContainer::lookAndFeelChanged()
{
    DynamicControl::lookAndFeelChanged();
    followTheme();
}

ControlsContainer::~ControlsContainer()
{
    removeKeyListener (this);
    // The base destructor releases the referencer later, so it is still held here and can drop its
    // pointer to this panel.
    referencer->removeChangeListener (this);
    controlComponent.reset();
    controlButtons.clear();
}

void ControlsContainer::resized()
{
    DynamicControl::resized();
    // The setSize below calls resized again. That inner call still runs the base part, which
    // records the new width, but stops here. The test for an empty list also keeps h / n from
    // dividing by zero.
    if (laying || (controlButtons.isEmpty() && controlComponent == nullptr))
        return;
    const ScopedValueSetter<bool> guard (laying, true);

    if (controlComponent == nullptr)
    {
        loadButton.setSize (0, 0);
        const auto n = controlButtons.size();
        const auto h = getHeight();
        // With 10 buttons and a height of 150, h / n is 15, so r is raised to 20. Then k is 126 /
        // 20 = 6 rows of 21 pixels: six buttons go in the first column and four in the second. The
        // last button ends at 160 and the panel becomes 180 wide.
        auto r = jlimit (20, 25, h / n);
        // At least one row, however low the panel.
        const auto k = jmax (1, (int) ((float) (h - 24) / (float) r));
        const auto step = (float) (h - 24) / (float) k;
        for (int i = 0; i < n; ++i)
        {
            auto* b = controlButtons.getUnchecked (i);
            b->setBounds (20 + 70 * (i / k), 20 + (int) ((float) (i % k) * step), 70, (int) step);
            b->setVisible (getWidth() >= 51);
        }
        // A panel collapsed to a 20 pixel strip must keep its width, so only a wider one is fitted
        // to the columns.
        if (getWidth() > 25)
            setSize (controlButtons.getLast()->getRight() + 20, getHeight());
    }
    else
    {
        loadButton.setBounds (getWidth() - 17, 2, 15, 15);
        controlComponent->setBounds (20, 20, getWidth() - 30, getHeight() - 25);
        for (auto* b : controlButtons)
            b->setVisible (false);
    }
}

void ControlsContainer::buttonClicked (Button* b)
{
    if (b == &loadButton)
    {
        clearControl();
        resized();
        return;
    }
    // The panel listens only to loadButton and the list's buttons; the cast serves a lookup by
    // address, which gives -1 for a button not in the list.
    const auto index = controlButtons.indexOf (static_cast<TextButton*> (b));
    if (index >= 0)
        if (auto* chain = getTarget())
            showModule (*chain, index);
}

void ControlsContainer::setControlComponent (Component* c)
{
    if (c == nullptr)
        return;
    setComponentID (c->getName());
    setName (c->getName());
    c->setWantsKeyboardFocus (getWantsKeyboardFocus());
    c->setFocusContainerType (FocusContainerType::focusContainer);
    // Deletes the view shown before, so c must be a different object.
    controlComponent.reset (c);
    shownName = c->getName();
    addAndMakeVisible (c);
    setSize (c->getWidth() + 25, getHeight());
    copyAllExplicitColoursTo (*c);
    // setSize calls resized only when the size changes, so a view that leaves the width as it was
    // still needs this call.
    resized();
}

void ControlsContainer::clearControl()
{
    controlComponent.reset();
    shownName.clear();
    setName ("Control");
    resized();
    repaint();
}

void ControlsContainer::showModule (EffectsHost& chain, int index)
{
    // A module view's own name may differ from the chain's name for it ("Cues" shows
    // "Sampler Cues"); the chain's name is the one a stored layout shows again.
    if (auto* c = chain.createModule (index))
    {
        // Sets shownName to the view's own name, so the chain's name has to be written after it.
        // When the chain returns no view, the panel keeps what it shows.
        setControlComponent (c);
        shownName = chain.getModuleNames()[index];
    }
}

void ControlsContainer::showControl (const String& name)
{
    auto* chain = getTarget();
    const auto names = chain != nullptr ? chain->getModuleNames() : StringArray();
    if (names.contains (name, true))
    {
        const auto exact = names.indexOf (name, false);
        if (exact >= 0)
            showModule (*chain, exact);
        return;
    }
    clearControl();
}

bool ControlsContainer::keyPressed (const KeyPress& key, Component* origin)
{
    // JUCE offers an unused key to the parents in turn, so a Delete that the shown view ignores
    // arrives here too. The first Delete returns to the list; a second removes the panel, unless
    // it sits in a collapsing row, where the key is used up without effect.
    if (origin != this || ! isDeleteKey (key))
        return false;
    if (controlComponent != nullptr)
    {
        clearControl();
        return true;
    }
    if (dynamic_cast<CollapsingRowUI*> (getParentComponent()) == nullptr)
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        delete this;
    }
    return true;
}

String ControlsContainer::getTooltip()
{
    if (auto* client = dynamic_cast<TooltipClient*> (controlComponent.get()))
        return client->getTooltip();
    return DynamicControl::getTooltip();
}

void ControlsContainer::mouseDown (const MouseEvent& e)
{
    DynamicControl::mouseDown (e);
}
