/*
 * Wraps the scan panel in a self-owning window sized from its content.
 */
#include "presets_library/ScanForAudioWindow.h"
#include "presets_library/ScanForAudioUI.h"

ScanForAudioWindow::ScanForAudioWindow()
    : juce::DocumentWindow ("Scan for Audio",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, true)
{
    // Resizes the window to the panel, so it must precede centreWithSize, which reads that size.
    setContentOwned (new ScanForAudioUI(), true);
    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
}

ScanForAudioWindow::~ScanForAudioWindow() = default;

void ScanForAudioWindow::closeButtonPressed()
{
    // Requires creation with new; no member may be touched afterwards.
    delete this;
}
