#pragma once

#include "core/MySharedData.h"

/** "Available Plugins": the known-plug-in list with scanning, over the shared format
    manager and list. Each use of the command makes a new window; closing deletes it. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

    /** The file of plug-ins that crashed while being scanned. */
    static juce::File getCrashedPluginsFile();

private:
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
