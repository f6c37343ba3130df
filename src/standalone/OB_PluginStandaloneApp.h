#pragma once

#include "core/TavrinProcessor.h"
#include <juce_audio_utils/juce_audio_utils.h>

/** The stand-alone program's main window: the processor's editor as owned content. */
class OB_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    OB_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessorEditor* editor);
    void closeButtonPressed() override;
};

/** The stand-alone program: the processor on the computer's audio and MIDI devices. */
class OB_PluginStandaloneApp : public juce::JUCEApplication,
                               private juce::ChangeListener
{
public:
    OB_PluginStandaloneApp() = default;

    const juce::String getApplicationName() override { return "Tavrin"; }
    const juce::String getApplicationVersion() override { return "9.0.7"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { enableMidiInputs(); }
    void enableMidiInputs();

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::unique_ptr<TavrinProcessor> processor;
    juce::AudioProcessorPlayer player;
    std::unique_ptr<OB_Plugin_Standalone_Window> mainWindow;
    juce::StringArray registeredMidiInputs;
};
