/*
 * Shows JUCE's plug-in list component in a floating window over the shared format manager and
 * known-plug-in list, so a scan made here changes the list that other code reads.
 */
#include "PluginListWindow.h"
#include "core/Constants.h"

juce::File PluginListWindow::getCrashedPluginsFile()
{
    return safeChildFile (userSettingsFolder, "RecentlyCrashedPluginsList");
}

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    auto* list = new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins,
                                                getCrashedPluginsFile(), nullptr);
    list->setSize (600, 400);
    setContentOwned (list, true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (list->getWidth() + 20, list->getHeight() + 20);

    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    auto& lf = getLookAndFeel();
    if (lf.isColourSpecified (10000))
        setBackgroundColour (lf.findColour (10000));
    if (lf.isColourSpecified (10005))
        setColour (juce::DocumentWindow::textColourId, lf.findColour (10005));
}

// The list component works on references into sharedData, and members are destroyed before the
// DocumentWindow base, so the content has to go here, while the shared data is still held.
PluginListWindow::~PluginListWindow() { clearContentComponent(); }

// Requires that the window was made with new.
void PluginListWindow::closeButtonPressed() { delete this; }
