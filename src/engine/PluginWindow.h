#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The window of a hosted plug-in's own editor. Open windows are listed with the processor
    instance they belong to, so closing one instance leaves the others' windows open. */
class PluginWindow : public juce::DocumentWindow
{
public:
    PluginWindow (juce::AudioProcessor& plugin, const void* owner);
    ~PluginWindow() override;

    void closeButtonPressed() override;

    /** Deletes every open window of that owner, the most recently opened first. Message thread. */
    static void deleteAllOwnedBy (const void* owner);
    static int getNumOpen();

private:
    juce::AudioProcessor& plugin;
    const void* ownerInstance;
    static juce::Array<PluginWindow*> openWindows;
};
