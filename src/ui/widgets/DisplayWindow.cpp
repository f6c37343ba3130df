#include "DisplayWindow.h"

namespace
{
    juce::StringArray& shownTexts()
    {
        static juce::StringArray texts;
        return texts;
    }
}

DisplayWindow::DisplayWindow (const juce::String& text, int durationMs) : message (text)
{
    shownTexts().add (text);
    setOpaque (false);
    setAlwaysOnTop (true);
    auto font = juce::Font (18.0f);
    auto width = juce::jlimit (200, 800, font.getStringWidth (text) + 60);
    setSize (width, 60);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setCentrePosition (display->userArea.getCentre());
    addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible (true);
    startTimer (durationMs);
}

void DisplayWindow::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawFittedText (message, getLocalBounds().reduced (10), juce::Justification::centred, 2);
}

void DisplayWindow::timerCallback()
{
    stopTimer();
    delete this;
}

juce::StringArray DisplayWindow::getShownTexts() { return shownTexts(); }

void showDisplayMessage (const juce::String& text)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;
    new DisplayWindow (text);
}
