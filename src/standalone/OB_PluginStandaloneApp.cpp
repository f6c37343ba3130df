#include "OB_PluginStandaloneApp.h"

OB_Plugin_Standalone_Window::OB_Plugin_Standalone_Window (const juce::String& title, juce::AudioProcessorEditor* editor)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (editor, true);
    setResizable (true, false);
    setSize (juce::jmax (500, getWidth()), juce::jmax (200, getHeight()));
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void OB_Plugin_Standalone_Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void OB_PluginStandaloneApp::initialise (const juce::String&)
{
    sharedData->setDefaultAudioSetup (44100.0, 512);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

    auto& devices = sharedData->getAudioDeviceManager();
    sharedData->initAudioDevice();
    devices.addChangeListener (this);

    processor = std::make_unique<TavrinProcessor>();
    processor->makeTopLevel();
    processor->registerParameters();
    processor->setPlayHead (&sharedData->playHead);

    player.setProcessor (processor.get());
    devices.addAudioCallback (&player);
    enableMidiInputs();

    mainWindow = std::make_unique<OB_Plugin_Standalone_Window> ("Tavrin", processor->createEditorIfNeeded());
}

void OB_PluginStandaloneApp::enableMidiInputs()
{
    auto& devices = sharedData->getAudioDeviceManager();
    for (auto& id : registeredMidiInputs)
        devices.removeMidiInputDeviceCallback (id, &player);
    registeredMidiInputs.clear();
    for (auto& input : juce::MidiInput::getAvailableDevices())
        if (devices.isMidiInputDeviceEnabled (input.identifier))
        {
            devices.addMidiInputDeviceCallback (input.identifier, &player);
            registeredMidiInputs.add (input.identifier);
        }
}

void OB_PluginStandaloneApp::shutdown()
{
    auto& devices = sharedData->getAudioDeviceManager();
    devices.removeChangeListener (this);
    for (auto& id : registeredMidiInputs)
        devices.removeMidiInputDeviceCallback (id, &player);
    devices.removeAudioCallback (&player);
    if (processor != nullptr)
        processor->suspendProcessing (true);
    devices.closeAudioDevice();
    player.setProcessor (nullptr);
    mainWindow.reset();
    processor.reset();
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OB_PluginStandaloneApp();
}
