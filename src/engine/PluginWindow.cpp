/*
 * Opens, finds and deletes plug-in windows through one static list. A window adds itself when
 * built and removes itself when destroyed, so each way of closing it keeps the list right. The
 * loops that delete run from the end, because each deletion shrinks the list under them.
 */
#include "PluginWindow.h"

juce::Array<PluginWindow*> PluginWindow::openWindows;

PluginWindow* PluginWindow::showFor (juce::AudioProcessor* processor, const void* owner)
{
    if (processor == nullptr)
        return nullptr;

    for (int i = openWindows.size(); --i >= 0;)
        if (auto* w = openWindows[i]; &w->plugin == processor)
        {
            w->toFront (true);
            return w;
        }

    juce::AudioProcessorEditor* editor = nullptr;
    bool own = false;
    // A processor has one active editor at a time; when that is already open elsewhere the window
    // falls back to a generic one, and own stays false.
    if (processor->hasEditor() && processor->getActiveEditor() == nullptr)
    {
        // createEditorIfNeeded records the editor as the active one under the callback lock.
        editor = processor->createEditorIfNeeded();
        own = editor != nullptr;
    }
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*processor);

    editor->setName (processor->getName());
    return new PluginWindow (*processor, editor, own, owner);
}

PluginWindow::PluginWindow (juce::AudioProcessor& p, juce::AudioProcessorEditor* editor, bool own, const void* owner)
    : juce::DocumentWindow (editor->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      plugin (p), ownerInstance (owner), ownEditor (own)
{
    setTitleBarHeight (15);
    setContentOwned (editor, true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (editor->getWidth() + 10, editor->getHeight() + 10);
    toFront (true);
    openWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    // The processor must forget its active editor before the editor is deleted. Afterwards
    // getActiveEditor() is null again, so showFor() can open the processor's own editor another
    // time.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        if (plugin.getActiveEditor() == editor)
            plugin.editorBeingDeleted (editor);
    openWindows.removeFirstMatchingValue (this);
    clearContentComponent();
}

// Works because showFor() makes the windows with new.
void PluginWindow::closeButtonPressed() { delete this; }

void PluginWindow::closeFor (juce::AudioProcessor* processor)
{
    for (int i = openWindows.size(); --i >= 0;)
        if (auto* w = openWindows[i]; w != nullptr && &w->plugin == processor)
            delete w;
}

void PluginWindow::closeAll()
{
    for (int i = openWindows.size(); --i >= 0;)
        delete openWindows[i];
}

void PluginWindow::deleteAllOwnedBy (const void* owner)
{
    for (int i = openWindows.size(); --i >= 0;)
        if (auto* w = openWindows[i]; w != nullptr && w->ownerInstance == owner)
            delete w;
}

int PluginWindow::getNumOpen() { return openWindows.size(); }
