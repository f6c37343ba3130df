/*
 * Runs the processor as a desktop application: it opens the audio device, creates the processor,
 * restores the session, connects audio and MIDI through the player and then shows the editor
 * window. shutdown takes this apart with audio first, then the session, the window and the
 * processor. The order matters because the player, session keeper and editor all refer to the
 * processor.
 */
#include "OB_PluginStandaloneApp.h"

OB_Plugin_Standalone_Window::OB_Plugin_Standalone_Window (InternalPlugin* processor)
    : juce::DocumentWindow (processor->getName(), juce::Colours::black, juce::DocumentWindow::allButtons, true)
{
    // May be null, in which case the window opens without content.
    editor = processor->createEditorIfNeeded();
    setTitleBarHeight (20);
    setResizable (true, false);
    setWantsKeyboardFocus (true);
    if (editor != nullptr)
    {
        setContentOwned (editor, true);
        editor->resized();
    }
    // Fitting the content comes first; a small editor then grows with the 500 x 200 minimum.
    centreWithSize (juce::jmax (500, getWidth()), juce::jmax (200, getHeight()));
    setVisible (true);
}

OB_Plugin_Standalone_Window::~OB_Plugin_Standalone_Window()
{
    // Deletes the owned editor while the window around it still exists.
    clearContentComponent();
}

void OB_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10000));
}

// Only asks the application to quit; the window itself is deleted later, in shutdown.
void OB_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void OB_PluginStandaloneApp::initialise (const juce::String&)
{
    juce::Desktop::getInstance().setOrientationsEnabled (juce::Desktop::allOrientations);

    sharedData->setDefaultAudioSetup (44100.0, 512);
    sharedData->initAudioDevice();
    auto& devices = sharedData->getAudioDeviceManager();
    devices.addChangeListener (this);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The AudioProcessor constructor reads this type, so it is set just before construction and
    // reset right after, keeping processors created later from being marked as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<TavrinProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->makeTopLevel();
    processor->registerParameters();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;

    // The last session comes back before anything can show or play the empty one.
    sessionKeeper = std::make_unique<SessionKeeper> (*processor, TavrinProcessor::getLastProjectFile());
    sessionKeeper->restore();

    sharedData->audioSetup = devices.getAudioDeviceSetup();
    processor->setPlayHead (&sharedData->playHead);
    // The player gets its processor before it joins the device callback, so the first audio block
    // already has something to play.
    player.setProcessor (processor.get());
    enableMidiInputs();
    devices.addAudioCallback (&player);

    mainWindow = std::make_unique<OB_Plugin_Standalone_Window> (processor.get());
    // Begins after the restore, so a periodic save cannot replace the stored session with an empty
    // one.
    sessionKeeper->startPeriodicSave();
}

void OB_PluginStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->setVisible (false);
    if (onQuit)
        onQuit();
}

void OB_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& devices = sharedData->getAudioDeviceManager();
    if (source != &devices)
        return;
    auto setup = devices.getAudioDeviceSetup();
    sharedData->audioSetup = setup;
    // The player prepares the processor when the device restarts; prepare here only when
    // it has not, so each change prepares once.
    if (processor != nullptr && setup.sampleRate > 0
        && (processor->getSampleRate() != setup.sampleRate || processor->getBlockSize() != setup.bufferSize))
        processor->prepareToPlay (setup.sampleRate, setup.bufferSize);
    enableMidiInputs();
}

void OB_PluginStandaloneApp::enableMidiInputs()
{
    auto& devices = sharedData->getAudioDeviceManager();
    for (auto& input : juce::MidiInput::getAvailableDevices())
    {
        devices.addMidiInputDeviceCallback (input.identifier, &player);
        // Remembered because a device unplugged before shutdown is no longer listed, yet its
        // callback must still be removed.
        registeredInputs.addIfNotAlreadyThere (input.identifier);
    }
}

void OB_PluginStandaloneApp::shutdown()
{
    auto& devices = sharedData->getAudioDeviceManager();
    // Removed first, so closing the device below cannot lead to another prepareToPlay.
    devices.removeChangeListener (this);
    if (processor != nullptr)
        processor->suspendProcessing (true);
    devices.closeAudioDevice();
    for (auto& id : registeredInputs)
        devices.removeMidiInputDeviceCallback (id, &player);
    devices.removeAudioCallback (&player);

    if (sessionKeeper != nullptr)
    {
        sessionKeeper->stopPeriodicSave();
        // The last save comes after audio has stopped and while the processor still exists; the
        // keeper goes before the processor it refers to.
        sessionKeeper->saveIfChanged();
        sessionKeeper.reset();
    }

    // Window before processor: the editor must go before what it edits.
    mainWindow.reset();
    // The player must let go of the processor before it is deleted.
    player.setProcessor (nullptr);
    processor.reset();
}

// Called by JUCE's start-up code, which takes ownership of the returned object.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OB_PluginStandaloneApp();
}
