/*
 * Edits the library's folders and starts a scan of them, showing progress by polling. The
 * constructor copies the folders into the list component, and the button hands the edited path
 * back to the library. From then on the timer repaints until isScanRunning turns false, which is
 * also what paintOverChildren tests.
 */
#include "presets_library/ScanForAudioUI.h"
#include "presets_library/LibraryManager.h"

namespace
{
    constexpr int panelColourId = 10001, textColourId = 10006;
}

ScanForAudioUI::ScanForAudioUI()
{
    scanButton.addListener (this);
    addAndMakeVisible (scanButton);
    addAndMakeVisible (folderList);
    {
        // The lock is held just while the folders are copied into the list.
        const juce::ScopedLock sl (library().libraryLock);
        folderList.setPath (library().libraryFolders);
    }
    folderList.setColour (juce::TextEditor::highlightColourId, findColour (panelColourId));
    setSize (350, 420);
    // A scan may already be running when the window opens, so the overlay needs its timer from the
    // start.
    if (library().isScanRunning())
        startTimer (100);
}

ScanForAudioUI::~ScanForAudioUI()
{
    scanButton.removeListener (this);
}

void ScanForAudioUI::resized()
{
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.setColour (findColour (textColourId).withAlpha (0.7f));
    g.drawText ("Folders to Scan", juce::Rectangle<int> (10, 10, getWidth() - 20, 15), juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (! library().isScanRunning())
        return;
    g.fillAll (juce::Colours::black.withAlpha (0.66f));
    g.setColour (findColour (textColourId)); // readable on the dark cover
    g.setFont (juce::Font());
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, false);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;
    library().scanFolders (folderList.getPath());
    startTimer (100);
    // Lets the overlay appear without waiting for the first tick.
    repaint();
}

void ScanForAudioUI::timerCallback()
{
    // Repaints before the check, so the tick that finds the scan finished also removes the
    // overlay.
    repaint();
    if (! library().isScanRunning())
        stopTimer();
}
