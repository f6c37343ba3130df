#include "SettingsWindow.h"

juce::Array<SettingsWindow*> SettingsWindow::openWindows;
float SettingsWindow::globalScale = 1.0f;

SettingsWindow::SettingsWindow (const juce::String& title, juce::Component* content, float scale, const void* owner)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton),
      ownerInstance (owner)
{
    setUsingNativeTitleBar (false);
    setContentOwned (content, true);
    setTransform (juce::AffineTransform::scale (scale * globalScale));
    openWindows.add (this);
}

SettingsWindow::~SettingsWindow()
{
    openWindows.removeFirstMatchingValue (this);
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
    removeFromDesktop();
}

void SettingsWindow::removeAllOwnedBy (const void* owner)
{
    for (auto* w : openWindows)
        if (w->ownerInstance == owner && w->isOnDesktop())
            w->removeFromDesktop();
}

int SettingsWindow::getNumOpen() { return openWindows.size(); }
