/*
 * Walks a folder on a background thread and takes each audio file through load, clip upload and
 * preset save in turn. The thread does the waiting and the clip upload, while work on the pad is
 * posted to the message thread through onPad, which blocks until it has run. A false result from
 * onPad ends the current file, and run checks for a stop request before the next one. The pad is
 * held weakly and looked up again inside each posted call.
 */
#include "ScannerPresetUploader.h"
#include "core/Constants.h"
#include "core/PlatformServices.h"
#include "core/ThreadUtils.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/DisplayWindow.h"
#include <algorithm>

ScannerPresetUploader::ScannerPresetUploader (SamplePlayer& p)
    : juce::Thread ("Batch Uploader"), pad (&p), administrator (sharedData->isAdminUser())
{
    // Started last, when the members that run reads, such as administrator, are already set.
    startThread();
}

ScannerPresetUploader::~ScannerPresetUploader()
{
    // Requests are stopped first so that a thread blocked in an upload can return and notice the
    // stop request within the 10 seconds allowed.
    webClient.stopRequestsOf (*this);
    stopThreadCooperatively (*this, 10000);
}

juce::File ScannerPresetUploader::getScanFolder()
{
    const auto desktop = PlatformServices::getDesktopFolder();
    return desktop == juce::File() ? juce::File() : desktop.getChildFile ("Sample Player");
}

bool ScannerPresetUploader::isLoopPath (const juce::String& path)
{
    // The whole path is searched, so "Loops/kick.wav" counts as a loop because of its folder.
    return path.containsIgnoreCase ("loop");
}

// Posts work to the message thread and waits for its result. Since the posted call can run after
// this method has given up, work must capture by value and must not refer to the caller's locals.
// A false result can also follow work that did run, when the stop request came in the meantime.
bool ScannerPresetUploader::onPad (std::function<juce::var (SamplePlayer&)> work, juce::var* result)
{
    // Shared with the posted call, which may outlive this wait when the thread stops.
    struct Call
    {
        std::function<juce::var (SamplePlayer&)> work;
        juce::var result;
        // done is signalled even when the pad has gone; ran tells that case from work that was
        // carried out.
        std::atomic<bool> ran { false };
        juce::WaitableEvent done;
    };
    auto call = std::make_shared<Call>();
    call->work = std::move (work);
    const auto target = pad;
    if (threadShouldExit()
        || ! juce::MessageManager::callAsync ([call, target]
                                              {
                                                  if (auto* p = dynamic_cast<SamplePlayer*> (target.get()))
                                                  {
                                                      call->result = call->work (*p);
                                                      call->ran = true;
                                                  }
                                                  call->done.signal();
                                              }))
        return false;
    // Waiting in 50 ms steps lets a stop request through. If the message thread is itself waiting
    // for this thread to end, the posted call cannot run, and one endless wait would block both.
    while (! call->done.wait (waitStepMs))
        if (threadShouldExit())
            return false;
    if (result != nullptr)
        *result = call->result;
    return call->ran.load() && ! threadShouldExit();
}

juce::File ScannerPresetUploader::findSavedPreset (SamplePlayer& p, const juce::String& legalName)
{
    // An exact match wins; otherwise the folder and its subfolders are searched and the first file
    // whose name matches ignoring case is taken.
    if (auto exact = p.findPresetFile (legalName); exact.existsAsFile())
        return exact;
    // The save may write the name in its readable form ("kick1" as "Kick1.fx").
    const auto folder = safeChildFile (userPresetsFolder, p.getName());
    if (folder == juce::File() || ! folder.isDirectory())
        return {};
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName().equalsIgnoreCase (legalName + ".fx"))
            return entry.getFile();
    return {};
}

void ScannerPresetUploader::run()
{
    if (! administrator)
    {
        showDisplayMessage ("Not Logged in");
        return;
    }
    const auto folder = getScanFolder();
    if (folder == juce::File() || ! folder.isDirectory())
    {
        showDisplayMessage ("NO SCAN DIR");
        return;
    }
    // Names are matched ignoring case on every system.
    juce::StringArray patterns;
    patterns.addTokens ("*.wav, *.mp3, *.aif, *.aiff", ",", {});
    // Splitting at the commas leaves a leading space on every pattern but the first; untrimmed, "
    // *.mp3" would not match a file name such as "kick.mp3".
    patterns.trim();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return;
        const auto name = entry.getFile().getFileName();
        if (std::any_of (patterns.begin(), patterns.end(), [&name] (const juce::String& p) { return name.matchesWildcard (p, true); }))
            uploadFile (entry.getFile());
    }
    if (threadShouldExit())
        return;
    // Set before the message goes out, so a listener that asks hasFinished gets true. The earlier
    // returns leave it false, whereas a file that failed to load or upload does not prevent it.
    finished = true;
    sendChangeMessage();
    // The pad lets its finished uploader go.
    const auto target = pad;
    // Posted because the destructor waits for this thread to end, so the uploader must not be
    // deleted from its own run.
    juce::MessageManager::callAsync ([target, self = this]
                                     {
                                         if (auto* p = dynamic_cast<SamplePlayer*> (target.get()))
                                             p->releaseBatchUploader (self);
                                     });
}

// Handles one file from start to end. The order matters: the clip must be loaded before looping is
// set, and the clip upload must supply the id before the preset that refers to it is written.
void ScannerPresetUploader::uploadFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! onPad ([path] (SamplePlayer& p) { p.loadFile (path); return juce::var(); }))
        return;
    for (;;)
    {
        juce::var busy;
        // Loading goes on after loadFile returns, so the pad, its clip and the clip's thread must
        // all be idle before the result is judged.
        if (! onPad ([] (SamplePlayer& p) { return juce::var (p.isLoadingOrBusy() || p.getClip().isLoading() || p.getClip().isThreadRunning()); }, &busy))
            return;
        if (! (bool) busy)
            break;
        wait (waitStepMs);
        if (threadShouldExit())
            return;
    }
    juce::var loaded;
    if (! onPad ([] (SamplePlayer& p) { return juce::var (! p.getClip().isLoading() && p.getClip().getNumSamples() > 0); }, &loaded))
        return;
    if (! (bool) loaded)
    {
        showDisplayMessage ("FAILED to load");
        return;
    }

    const bool loop = isLoopPath (path);
    if (loop)
        showDisplayMessage ("LOOP FOUND ");
    // Sent for both values, so a one-shot does not keep the looping of the file before it.
    if (! onPad ([loop] (SamplePlayer& p) { p.setLooping (loop); return juce::var(); }))
        return;

    const auto name = file.getFileNameWithoutExtension();
    showDisplayMessage ("Uploading " + name);
    // Runs on this thread, so the message thread stays free during the upload.
    const auto reply = webClient.uploadAudioClip (file, "Sample Player");
    if (threadShouldExit())
        return;
    if (! reply.isValid() || ! reply.hasProperty ("id"))
    {
        showDisplayMessage ("FAILED " + name);
        return;
    }

    const auto clipId = reply["id"].toString();
    // Characters not allowed in file names are dropped, so "Kick #1" becomes "Kick 1". The
    // metadata, the search for the saved file and the reload all use this form.
    const auto legal = juce::File::createLegalFileName (name);
    onPad ([clipId, legal] (SamplePlayer& p)
           {
               auto meta = p.getPresetMeta();
               meta.setProperty ("name", legal, nullptr)
                   .setProperty ("preset_name", legal, nullptr)
                   .setProperty ("id", clipId.getIntValue(), nullptr)
                   .setProperty ("tags", "clean", nullptr)
                   .setProperty ("preset_group", "default", nullptr)
                   .setProperty ("product_name", p.getName(), nullptr)
                   .setProperty ("product_version", "9.07", nullptr);
               // The metadata goes in before the save, and the save before the search, because
               // findSavedPreset looks for the file on disk.
               p.setPresetMeta (meta);
               p.savePreset();
               const auto presetFile = findSavedPreset (p, legal);
               p.getWebClient().uploadPreset (p.getPresetMeta(), presetFile, false);
               if (presetFile.existsAsFile())
                   p.readPresetFile (presetFile);
               p.refreshPresetList();
               p.loadPreset (legal, false);
               return juce::var();
           });
}
