/*
 * Frames one content component with a title bar and two buttons, sizes itself from the content,
 * and moves to the desktop when asked or when the user leaves the process. The constructor starts
 * a 100 ms timer that checks for the latter; it stops once the window is on the desktop or
 * closing. The close button, a hidden content and a content that deletes itself lead to
 * closeWindow, which posts the deletion once. Two static lists, one of live windows and one of
 * those put on the desktop, are kept up by the constructor, putOnDesktop and the destructor.
 */
#include "SettingsWindow.h"
#include "PanelPainters.h"
#include "Screen.h"
#include "StyleSheet.h"

using namespace juce;

namespace
{
    /** The windows put on the desktop and not yet destroyed. */
    Array<SettingsWindow*>& openWindows()
    {
        static Array<SettingsWindow*> windows;
        return windows;
    }

    // Holds each window from its constructor to its destructor; openWindows holds those of them
    // that reached the desktop.
    Array<SettingsWindow*>& liveWindows()
    {
        static Array<SettingsWindow*> windows;
        return windows;
    }

    std::function<bool()>& foregroundProbe()
    {
        static std::function<bool()> probe;
        return probe;
    }

    bool userWorksInThisProcess()
    {
        if (auto& probe = foregroundProbe())
            return probe();
        return Component::getCurrentlyFocusedComponent() != nullptr && Process::isForegroundProcess();
    }
}

SettingsWindow::SettingsWindow (const String& titleText, Component* contentComponent, float contentScale, const void* ownerInstance)
    : owner (ownerInstance)
{
    liveWindows().add (this);

    setName ("Settings Window");
    scale = contentScale * Desktop::getInstance().getGlobalScaleFactor();

    // A null content would leave nothing to size the window by: an empty one stands in.
    content.reset (contentComponent != nullptr ? contentComponent : new Component());
    addAndMakeVisible (content.get());
    content->addComponentListener (this);

    title = titleText;

    closeButton.setConnectedEdges (Button::ConnectedOnLeft | Button::ConnectedOnRight);
    closeButton.onClick = [this] { closeWindow(); };
    addAndMakeVisible (closeButton);

    ensureStyleSheet();
    if (auto* sheet = dynamic_cast<StyleSheet*> (&LookAndFeel::getDefaultLookAndFeel()))
        if (auto icon = sheet->detachIcon.createCopy())
            desktopButton.setImages (icon.get());
    desktopButton.onClick = [this] { putOnDesktop(); };
    addAndMakeVisible (desktopButton);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    startTimer (100);
    Desktop::getInstance().addFocusChangeListener (this);

    resized();
}

SettingsWindow::~SettingsWindow()
{
    // Set before the content is destroyed, so a closeWindow reached from its end posts nothing.
    closePending = true;
    stopTimer();
    openWindows().removeFirstMatchingValue (this);
    liveWindows().removeFirstMatchingValue (this);
    Desktop::getInstance().removeFocusChangeListener (this);

    if (content != nullptr)
    {
        // The listener goes first: destroying the content would otherwise come back through
        // componentBeingDeleted.
        content->removeComponentListener (this);
        content.reset();
    }
}

void SettingsWindow::closeWindow()
{
    if (closePending)
        return;
    closePending = true;
    stopTimer();

    // Posted: the caller may be the content's own handler, deep inside its call stack.
    MessageManager::callAsync ([safe = SafePointer<SettingsWindow> (this)]
    {
        delete safe.getComponent();
    });
}

void SettingsWindow::putOnDesktop()
{
    if (isOnDesktop())
        return;

    // Read before the window leaves its parent, since afterwards its position no longer tells
    // where it was on the screen. Removing it from a Screen makes childrenChanged there give up
    // ownership and close the backdrop, so the window outlives it.
    const auto screenPosition = getScreenPosition();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    setTopLeftPosition (screenPosition);
    addToDesktop (ComponentPeer::windowIsTemporary, nullptr);
    openWindows().addIfNotAlreadyThere (this);

    desktopButton.setVisible (false);
    toFront (true);
}

void SettingsWindow::paintWindowFrame (Component& window, Graphics& g, const String& titleText, float factor)
{
    const auto w = (float) window.getWidth(), h = (float) window.getHeight();
    paintShiftingGradient (g, { 0.0f, 0.0f, w, h }, window.findColour (StyleSheet::backgroundColourId));

    const auto barHeight = 24.0f * factor;
    const auto widget = window.findColour (StyleSheet::widgetColourId);
    g.setGradientFill (ColourGradient (widget.withAlpha ((uint8) 153), 0, 0, widget.withAlpha ((uint8) 84), 0, barHeight, false));
    g.fillRoundedRectangle (0, 0, w, barHeight, 4.0f * factor);

    g.setColour (window.findColour (StyleSheet::indicatorColourId));
    g.setFont (Font (15.0f * factor));
    g.drawText (titleText, Rectangle<float> (0, 0, w, barHeight), Justification::centred, true);
}

void SettingsWindow::paint (Graphics& g)
{
    paintWindowFrame (*this, g, title, 1.0f);
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        content->setTransform (AffineTransform::scale (scale));
        // The transform scales the position too, so it is divided by the scale beforehand: at
        // scale 2 the content is placed at 2, 14 and appears at 4, 28, below the 24-pixel title
        // bar.
        content->setTopLeftPosition ((int) (4.0f / scale), (int) (28.0f / scale));

        const auto w = (int) ((float) content->getWidth() * scale + 8.0f);
        const auto h = (int) ((float) content->getHeight() * scale + 32.0f);
        // setBounds calls resized again; that second pass finds the size equal and goes on to
        // place the buttons. A content of 400 x 300 at scale 1 gives 408 x 332: 4 pixels at the
        // sides and bottom, 28 on top.
        if (w != getWidth() || h != getHeight())
            setBounds (getX(), getY(), w, h);
    }

    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (Component* child)
{
    if (child != nullptr && child == content.get())
        resized();
}

void SettingsWindow::mouseDown (const MouseEvent& e)
{
    // A press on the upper 30 pixels of the window itself starts a drag; the window must be on the
    // desktop first, because mouseDrag moves it only there.
    if (e.originalComponent != this || e.getMouseDownY() >= 30)
        return;
    putOnDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::componentVisibilityChanged (Component& c)
{
    // A panel closes its own window by hiding itself.
    if (&c == content.get() && ! c.isVisible())
        closeWindow();
}

void SettingsWindow::componentBeingDeleted (Component& c)
{
    if (&c != content.get())
        return;
    // The content went away by itself: forget it, never delete it again.
    content.release();
    closeWindow();
}

void SettingsWindow::timerCallback()
{
    if (closePending || isOnDesktop())
    {
        stopTimer();
        return;
    }

    // The user switched to another application: the window goes where it stays reachable.
    if (! userWorksInThisProcess())
    {
        stopTimer();
        putOnDesktop();
    }
}

void SettingsWindow::removeAllOwnedBy (const void* ownerInstance)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (ownerInstance == nullptr)
        return;

    Screen::deleteAllOwnedBy (ownerInstance);

    // Screens were deleted above with the windows they held; the rest is found in a copy of the
    // list, as each deletion changes it.
    for (auto* w : Array<SettingsWindow*> (liveWindows()))
        if (liveWindows().contains (w) && w->owner == ownerInstance)
            delete w;
}

int SettingsWindow::getNumOpen() { return liveWindows().size(); }

const Array<SettingsWindow*>& SettingsWindow::getOpenWindows() noexcept { return openWindows(); }

void SettingsWindow::setForegroundProbe (std::function<bool()> probe)
{
    foregroundProbe() = std::move (probe);
}
