/*
 * A 100 ms timer reads the chain in the shared focus scope and passes a changed one to
 * setEffectsHost, which points the row at it, prepares the viewport and lays the panel out again.
 * The lock's toggle state is checked there, so it holds back direct callers as well as the timer.
 * Dropped plug-ins go to the chain the row shows, which under the lock need not be the focused
 * one.
 */
#include "ui/pads/PadDetailsRow.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

PadDetailsRow::PadDetailsRow (EffectsHost* host, std::shared_ptr<FocusScope> focus)
    : DynamicControl ("details row"), lastFocused (host), focusScope (std::move (focus)), row (host)
{
    const MessageManagerLock mml;

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        // The sheet's icon is copied, so the grey fill does not reach other users of it. Only an
        // icon that is itself a single path is recoloured.
        auto grey = sheet->lockIcon.createCopy();
        if (auto* path = dynamic_cast<DrawablePath*> (grey.get()))
            path->setFill (Colour (0xff808080));
        unlockedImage = std::move (grey);
        lockedImage = sheet->lockIcon.createCopy();
    }
    // The last image is the one shown while the button is toggled on.
    lockButton.setImages (unlockedImage.get(), nullptr, nullptr, nullptr, lockedImage.get());
    lockButton.setClickingTogglesState (true);
    lockButton.setColour (DrawableButton::backgroundColourId, Colour (0xff000000));
    lockButton.setTooltip ("Lock\nDon't change focus, continue viewing this item");
    lockButton.setWantsKeyboardFocus (false);
    lockButton.addListener (this);
    addAndMakeVisible (lockButton);

    setName ("details row ");
    setComponentID ("Control8");
    resizeCorner.toFront (false);
    addAndMakeVisible (viewport);
    setUpViewport();
    setMouseCursor (MouseCursor::DraggingHandCursor);
    startTimer (100);
    setSize (400, 120);
}

PadDetailsRow::~PadDetailsRow()
{
    stopTimer();
    lockButton.removeListener (this);
    // The viewport does not own the row, a member declared after it and so destroyed before it;
    // the row is detached while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

String PadDetailsRow::identifierFor (const String& hostName)
{
    return hostName.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void PadDetailsRow::setUpViewport()
{
    viewport.setViewedComponent (&row, false);
    viewport.setScrollOnDragMode (Viewport::ScrollOnDragMode::never);
    viewport.setScrollBarsShown (false, true, false, false);
    // The row leaves 8 pixels for the bar under its components.
    viewport.setScrollBarThickness (8);
}

void PadDetailsRow::setEffectsHost (EffectsHost* host)
{
    // A null chain leaves the last one on show, so the panel does not go blank.
    if (host == nullptr || isLocked())
        return;
    row.setEffectsHost (host);
    setUpViewport();
    // For a chain named "Pad 1-A" the ID becomes "PadDetailsRowPad1A".
    setComponentID ("PadDetailsRow" + identifierFor (host->getHostName()));
    resized();
}

void PadDetailsRow::timerCallback()
{
    // Read and held here on the message thread, where chains are destroyed.
    auto* focused = focusScope != nullptr ? focusScope->chain.load() : nullptr;
    // lastFocused is weak and reads null once its chain is destroyed, so a new chain at the same
    // address still counts as a change.
    if (focused == nullptr || focused == lastFocused.get())
        return;
    // Noted before the lock is checked: a focus change made while locked is not replayed on
    // unlocking.
    lastFocused = focused;
    setEffectsHost (focused);
}

void PadDetailsRow::resized()
{
    DynamicControl::resized();
    resizeCorner.setVisible (false);
    // At 400 x 120 the viewport is 377 x 117, which leaves one pixel at the right and bottom, and
    // the row is 365 wide.
    viewport.setBounds (22, 2, getWidth() - 23, getHeight() - 3);
    lockButton.setBounds (2, 4, 18, 18);
    row.setBounds (11, 0, viewport.getWidth() - 12, viewport.getHeight());
}

void PadDetailsRow::paint (Graphics& g)
{
    refreshShiftedColours();
    paintTwoTonePanel (g, *this);
}

void PadDetailsRow::mouseDown (const MouseEvent&)
{
    toFront (false);
}

void PadDetailsRow::mouseDrag (const MouseEvent& e)
{
    // Drag events keep coming after the drag has started; this stops a second start.
    if (isDragAndDropActive())
        return;
    // The row lets its empty area through to the viewport: a press there is on the row too.
    const auto* origin = e.originalComponent;
    if (origin != this && origin != &row && origin != &viewport)
        return;
    if (e.getDistanceFromDragStart() <= 20)
        return;
    // With an empty image JUCE drags a snapshot of the panel.
    startDragging ("component", this, ScaledImage(), true);
}

bool PadDetailsRow::keyPressed (const KeyPress& key, Component*)
{
    // Only the keys that would delete a panel stop here; the host keeps its shortcuts.
    return isDeleteKey (key);
}

void PadDetailsRow::itemDropped (const SourceDetails& details)
{
    auto* chain = row.getEffectsHost();
    if (chain == nullptr)
        return;
    // Every drag source is accepted, so text that names no known plug-in ends here as null. After
    // release() this function no longer owns the description.
    if (auto description = sharedData->knownPlugins.getTypeForIdentifierString (details.description.toString()))
        chain->addPlugin (description.release());
}
