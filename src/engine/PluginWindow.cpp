#include "PluginWindow.h"

juce::Array<PluginWindow*> PluginWindow::openWindows;

PluginWindow::PluginWindow (juce::AudioProcessor& p, const void* owner)
    : juce::DocumentWindow (p.getName(), juce::Colours::black, juce::DocumentWindow::closeButton),
      plugin (p), ownerInstance (owner)
{
    setUsingNativeTitleBar (true);
    if (auto* editor = plugin.createEditorIfNeeded())
        setContentOwned (editor, true);
    openWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    openWindows.removeFirstMatchingValue (this);
    clearContentComponent();
}

void PluginWindow::closeButtonPressed() { delete this; }

void PluginWindow::deleteAllOwnedBy (const void* owner)
{
    for (int i = openWindows.size(); --i >= 0;)
        if (auto* w = openWindows[i]; w != nullptr && w->ownerInstance == owner)
            delete w;
}

int PluginWindow::getNumOpen() { return openWindows.size(); }
