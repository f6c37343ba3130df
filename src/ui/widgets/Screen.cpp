/*
 * Puts a window on a dark layer over the primary display's user area and ends both together. A
 * click beside the window or the window being hidden leads to closeScreen, which posts the
 * deletion; the destructor then calls onClose and deletes the window if it is still held. When the
 * window moves to another parent or is deleted by others, forgetWindow gives up ownership first,
 * so the later deletion leaves it alone. A static list of live screens lets deleteAllOwnedBy find
 * those of one owner.
 */
#include "Screen.h"
#include "SettingsWindow.h"

using namespace juce;

namespace
{
    Array<Screen*>& liveScreens()
    {
        static Array<Screen*> screens;
        return screens;
    }
}

Screen::Screen (SettingsWindow* windowToShow, std::function<void (Component*)> onCloseCallback)
    : onClose (std::move (onCloseCallback))
{
    liveScreens().add (this);
    setName ("Screen");

    if (windowToShow == nullptr)
        return;

    window.reset (windowToShow);
    owner = window->getOwner();
    window->setVisible (true);
    addAndMakeVisible (window.get());
    window->addComponentListener (this);
    if (window->getWidth() == 0)
        window->setSize (300, 450);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setRepaintsOnMouseActivity (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
    if (auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    addToDesktop (ComponentPeer::windowIsTemporary);
    toFront (false);

    if (window != nullptr)
    {
        window->toFront (true);
        window->setAlwaysOnTop (true);
        window->centreWithSize (window->getWidth(), window->getHeight());
    }
    repaint();
}

Screen::~Screen()
{
    // Set first, so that a closeScreen reached from onClose or from the window's end posts nothing
    // more.
    closePending = true;
    liveScreens().removeFirstMatchingValue (this);

    auto* w = window.get();
    if (w != nullptr)
        w->removeComponentListener (this);
    if (onClose)
        onClose (w);
    window.reset();
}

void Screen::closeScreen()
{
    if (closePending)
        return;
    closePending = true;
    MessageManager::callAsync ([safe = SafePointer<Screen> (this)]
    {
        delete safe.getComponent();
    });
}

void Screen::forgetWindow()
{
    if (window != nullptr)
        window->removeComponentListener (this);
    // Released, not reset: the window lives on or is already being destroyed, and deleting it here
    // would end it too early or twice.
    window.release();
}

void Screen::paint (Graphics& g)
{
    g.fillAll (Colours::black.withAlpha ((uint8) 178));
}

void Screen::resized()
{
    if (window != nullptr)
        window->setCentrePosition (getLocalBounds().getCentre());
    repaint();
}

void Screen::mouseDown (const MouseEvent& e)
{
    if (e.originalComponent == this)
        closeScreen();
}

void Screen::childrenChanged()
{
    // The window left for the desktop: it lives on there.
    if (window != nullptr && window->getParentComponent() != this)
    {
        forgetWindow();
        closeScreen();
    }
}

void Screen::componentVisibilityChanged (Component& c)
{
    if (&c == window.get() && ! c.isVisible())
        closeScreen();
}

void Screen::componentBeingDeleted (Component& c)
{
    if (&c != window.get())
        return;
    forgetWindow();
    closeScreen();
}

void Screen::deleteAllOwnedBy (const void* ownerInstance)
{
    if (ownerInstance == nullptr)
        return;
    // Walks a copy, since each deletion shrinks the list; the contains test skips a screen that an
    // earlier deletion took along.
    for (auto* s : Array<Screen*> (liveScreens()))
        if (liveScreens().contains (s) && s->owner == ownerInstance)
            delete s;
}

int Screen::getNumOpen() { return liveScreens().size(); }
