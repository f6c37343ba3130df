#pragma once

#include "core/TavrinProcessor.h"
#include "SessionKeeper.h"
#include <juce_audio_utils/juce_audio_utils.h>

/** The stand-alone program's main window: the processor's editor as owned content. */
class OB_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    explicit OB_Plugin_Standalone_Window (InternalPlugin* processor);
    ~OB_Plugin_Standalone_Window() override;

    void paint (juce::Graphics& g) override;
    void closeButtonPressed() override;

private:
    juce::AudioProcessorEditor* editor = nullptr; // owned as the window's content
    juce::SharedResourcePointer<MySharedData> sharedData;
};

/** The stand-alone program: the main processor on the computer's audio and MIDI devices. */
class OB_PluginStandaloneApp : public juce::JUCEApplication,
                               public juce::ChangeListener
{
public:
    OB_PluginStandaloneApp() = default;

    const juce::String getApplicationName() override { return "Tavrin"; }
    const juce::String getApplicationVersion() override { return juce::String (9.07, 2); }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Registers the player for every listed MIDI input; only enabled inputs deliver. */
    void enableMidiInputs();

    /** What a quit request finally does: JUCE's quit, which ends the message loop and then
        runs shutdown(). Replaceable so the quit path can be exercised without ending the loop. */
    std::function<void()> onQuit = [] { juce::JUCEApplicationBase::quit(); };

    TavrinProcessor* getProcessor() const noexcept { return processor.get(); }
    OB_Plugin_Standalone_Window* getMainWindow() const noexcept { return mainWindow.get(); }
    /** The keeper of the session file; nullptr before initialise and after shutdown. */
    SessionKeeper* getSessionKeeper() const noexcept { return sessionKeeper.get(); }

private:
    std::unique_ptr<TavrinProcessor> processor;
    std::unique_ptr<OB_Plugin_Standalone_Window> mainWindow;
    juce::AudioProcessorPlayer player;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::StringArray registeredInputs;
    std::unique_ptr<SessionKeeper> sessionKeeper;
};
