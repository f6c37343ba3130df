#include "DisplayWindow.h"
#include "StyleSheet.h"

using namespace juce;

namespace
{
    StringArray& shownTexts()
    {
        static StringArray texts;
        return texts;
    }

    int aliveCount = 0;
}

DisplayWindow::DisplayWindow (const String& message)
{
    ++aliveCount;
    shownTexts().add (message);

    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    animator = std::make_unique<ComponentAnimator>();
    text = message;
    setAlwaysOnTop (true);

    const auto w = text.length() * 15 + 80, h = 60;
    Rectangle<int> area (0, 0, w, h);
    if (auto* display = Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = area.withCentre (display->userArea.getCentre());
    setBounds (area);

    setVisible (true);
    startTimer (50);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    if (animator != nullptr)
        animator->cancelAllAnimations (false);
    --aliveCount;
}

void DisplayWindow::timerCallback()
{
    if (! started)
    {
        started = true;
        // A notice that a view made its own child stays inside that view.
        if (getParentComponent() == nullptr)
            addToDesktop (ComponentPeer::windowIsTemporary | ComponentPeer::windowIgnoresKeyPresses);
        toFront (false);
        const auto b = getBounds();
        animator->animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2 },
                                    0.0f, 2000, false, 0.1, 1.0);
        return;
    }

    fadeCount += 1.0f;
    if (! animator->isAnimating (this))
        delete this;
}

void DisplayWindow::paint (Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto b = 1.0f - fadeCount / 15.0f;
    const auto c = b * 0.2f;

    const auto widget = findColour (StyleSheet::widgetColourId).withRotatedHue (c);
    g.setGradientFill (ColourGradient (widget.withMultipliedBrightness (0.8f * b), (float) (w / 3), (float) (h / 3),
                                       widget.withMultipliedBrightness (0.5f * b), (float) w, (float) h, true));
    g.fillAll();

    const auto outline = findColour (StyleSheet::outlineColourId).withRotatedHue (c);
    g.setGradientFill (ColourGradient (outline, (float) (w / 3), (float) (h / 3),
                                       outline.withMultipliedBrightness (1.6f), (float) w, (float) h, true));
    g.drawRect (0, 0, w, h, 1);

    g.setColour (findColour (StyleSheet::textColourId).withRotatedHue (c));
    g.setFont (Font ((float) h * 0.5f, Font::bold));
    g.drawFittedText (text, 0, 0, w, h, Justification::centred, 1, 0.1f);
}

StringArray DisplayWindow::getShownTexts() { return shownTexts(); }

int DisplayWindow::getNumAlive() { return aliveCount; }

void showDisplayMessage (const String& text)
{
    // A thread that is being stopped must not leave work behind for the message thread.
    if (auto* thread = Thread::getCurrentThread())
        if (thread->threadShouldExit())
            return;

    MessageManager::callAsync ([copy = text] { new DisplayWindow (copy); });
}
