#pragma once

#include "core/MySharedData.h"
#include "web/API_Adaptor.h"
#include <juce_events/juce_events.h>
#include <functional>

class InternalPlugin;
class SamplePlayer;

/** An administrator's batch tool: every audio file below "Sample Player" on the Desktop is
    loaded into one pad, uploaded as a clip, and the pad's state saved, uploaded and loaded
    again as a preset named after the file that refers to the new clip. Progress shows in
    notices. Runs on its own thread, started by the constructor; every pad operation runs on
    the message thread while the thread waits for it. The pad owns the uploader (one at a
    time) and the uploader holds the pad weakly: it stops between files and while waiting
    once the pad goes or asks it to stop, and is deleted by the pad when done. A change
    message follows the last file of a full pass. */
class ScannerPresetUploader : public juce::Thread,
                              public juce::ChangeBroadcaster
{
public:
    /** Message thread. The administrator check is made here, on the signed-in user. */
    explicit ScannerPresetUploader (SamplePlayer& pad);
    /** Stops the batch (closing a clip upload in flight) and waits for the thread. */
    ~ScannerPresetUploader() override;

    void run() override;

    /** The folder walked: "Sample Player" in the Desktop folder (PlatformServices). */
    static juce::File getScanFolder();
    /** True when a file's full path marks it as a loop ("loop", ignoring case). */
    static bool isLoopPath (const juce::String& path);

    /** True once run has gone through every file (the change message was sent). Any thread. */
    bool hasFinished() const noexcept { return finished.load(); }

    static constexpr int waitStepMs = 50;
    /** The preset file a save of legalName wrote in the pad's user presets: the file of that
        name, else the one whose name equals it ignoring case. Message thread. */
    static juce::File findSavedPreset (SamplePlayer& pad, const juce::String& legalName);

private:
    /** Runs work on the message thread with the pad and waits for it; false, with nothing
        run, when the pad has gone or the thread is asked to stop. */
    bool onPad (std::function<juce::var (SamplePlayer&)> work, juce::var* result = nullptr);
    void uploadFile (const juce::File& file);

    juce::WeakReference<InternalPlugin> pad;
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    const bool administrator;
    std::atomic<bool> finished { false };

    JUCE_DECLARE_NON_COPYABLE (ScannerPresetUploader)
};
