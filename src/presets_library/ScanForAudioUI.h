#pragma once

#include "core/MySharedData.h"
#include <juce_gui_basics/juce_gui_basics.h>

class LibraryManager;

/** The content of the "Scan for Audio" window: the library's folder list, editable, and a
    "Scan" button that rescans the library from exactly those folders. A "scanning" overlay
    covers it while any audio scan of the library runs (checked every 100 ms). It holds the
    process's shared state, so the library outlives it whatever closes first. Message thread. */
class ScanForAudioUI : public juce::Component,
                       public juce::Button::Listener,
                       private juce::Timer
{
public:
    ScanForAudioUI();
    ~ScanForAudioUI() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    juce::FileSearchPathListComponent& getFolderList() noexcept { return folderList; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }
    /** True while the overlay's timer runs. */
    bool isWatchingScan() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    LibraryManager& library() { return sharedData->getLibraryManager(); }

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton { "Scan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};
