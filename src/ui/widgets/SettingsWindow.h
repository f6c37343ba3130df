#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A floating window that owns its content. Every open one is listed, with the processor
    instance it belongs to, so an instance closes only its own windows. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow (const juce::String& title, juce::Component* content, float scale, const void* owner = nullptr);
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    /** Takes every listed window of that owner off the desktop. Message thread. */
    static void removeAllOwnedBy (const void* owner);
    static int getNumOpen();

    static float globalScale;

private:
    const void* ownerInstance;
    static juce::Array<SettingsWindow*> openWindows;
};
