#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A top-level window showing one loaded effect's editor: its own when it has one that is
    not already open elsewhere, else a generic parameter editor. Open windows sit in one
    process-wide list in opening order, each with the processor it shows and the owner
    (a top processor) it was opened for. Message thread only. */
class PluginWindow : public juce::DocumentWindow
{
public:
    /** The window for that processor: the last open one brought to the front, or a new one.
        owner groups windows for deleteAllOwnedBy. */
    static PluginWindow* showFor (juce::AudioProcessor* processor, const void* owner = nullptr);
    /** Deletes every window of that processor, the last opened first. */
    static void closeFor (juce::AudioProcessor* processor);
    /** Deletes every open plug-in window, the last opened first. */
    static void closeAll();
    /** Deletes every open window of that owner, the most recently opened first. */
    static void deleteAllOwnedBy (const void* owner);
    static int getNumOpen();

    ~PluginWindow() override;
    void closeButtonPressed() override;

    juce::AudioProcessor& getProcessor() const noexcept { return plugin; }
    /** True when the content is the processor's own editor (not a generic one). */
    bool showsOwnEditor() const noexcept { return ownEditor; }

private:
    PluginWindow (juce::AudioProcessor& plugin, juce::AudioProcessorEditor* editor, bool ownEditor, const void* owner);

    juce::AudioProcessor& plugin;
    const void* ownerInstance;
    bool ownEditor;
    static juce::Array<PluginWindow*> openWindows;
};
