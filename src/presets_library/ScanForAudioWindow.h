#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Scan for Audio" window: a ScanForAudioUI on the desktop, always on top, with a close
    button that deletes the window. Nobody keeps it: it deletes itself when closed, or at
    shutdown when still open. Message thread. */
class ScanForAudioWindow : public juce::DocumentWindow,
                           private juce::DeletedAtShutdown
{
public:
    ScanForAudioWindow();
    ~ScanForAudioWindow() override;

    void closeButtonPressed() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
