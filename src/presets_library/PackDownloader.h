#pragma once

#include "web/API_Adaptor.h"
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <optional>

class LibraryManager;

/** Installs a whole preset pack: for each preset of the pack it asks the service for the
    preset's record (waiting for the answer) and, when the record belongs to the pack, queues
    the download of the preset file into Presets/<product>/<pack>/ and of its clip into the
    local cache, all through its own web client. Its record requests run on its own thread
    over exchanges a stop can close.

    The thread "Pack Downloader" is made once and then waits for jobs. A new job or a stop
    abandons the job in progress at once: the record request in flight is closed, nothing
    more is queued for it, and the caller never waits. While the client's queued requests
    plus unfinished downloads exceed maxHeldTasks, the pass holds back in 100 ms steps, so
    the client stays within its ten download tasks. A pass that ends by itself waits until
    its client's downloads are done, then the library sends one change message.

    The downloader also listens to its client: a finished clip "<name>_sample.flac" fetches
    the preset of that name for "Qel" into "User", and a finished ".zip" is installed as a
    pack archive. */
class PackDownloader : private juce::Thread,
                       private juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& library);
    ~PackDownloader() override;

    /** Starts a pass over pack (a copy: "id", "name" and a "presets" child whose children
        carry "name") for the product productName, abandoning any pass in progress. When the
        pack has no "presets" child (the library does not know it yet), the pass asks the
        service for the pack's record first; an empty one ends the pass at once.
        Returns at once. Any thread. */
    void start (const juce::ValueTree& pack, const juce::String& productName);
    /** Abandons the pass in progress (its request in flight is closed). Returns at once. */
    void stop();

    /** True from start until its pass ends or is stopped. Any thread. */
    bool isRunning() const noexcept { return working.load(); }
    /** The "id" of the pack of the current pass; -1 when none. Any thread. */
    int getPackId() const noexcept { return currentPackId.load(); }
    /** Presets of the pass handled so far divided by their count: i / n while preset i is
        handled, 0 at the start. Any thread. */
    float getProgress() const noexcept { return progress.load(); }

    /** Most queued requests plus unfinished downloads seen before each record request of
        the passes so far (diagnostics). Any thread. */
    int getPeakHeldTasks() const noexcept { return peakHeld.load(); }
    /** Passes ended since construction, finished or abandoned (diagnostics). */
    int getPassesEnded() const noexcept { return passesEnded.load(); }

    /** The pass holds back while queued requests plus unfinished downloads exceed this. */
    static constexpr int maxHeldTasks = 8;

    API_Adaptor& getWebClient() noexcept { return client; }

private:
    struct Job
    {
        juce::ValueTree pack;
        juce::String productName;
    };

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** One pass; true when it went through every preset and its files arrived, false when
        it was abandoned (its queued requests dropped). */
    bool runPass (const Job& job, int pass);
    /** After the last preset: waits until the client has no unfinished download and holds
        at most maxHeldTasks; false when the pass is to end. */
    bool waitForFiles (int pass);
    /** True once the pass of that number is to end: a newer start or a stop, or the thread's exit. */
    bool shouldAbandon (int pass) const { return threadShouldExit() || generation.load() != pass; }
    /** Waits in 100 ms steps while the client holds more than maxHeldTasks; false when the
        pass is to end. */
    bool holdBack (int pass);
    /** One exchange on this thread that a newer start or a stop closes; the answer as a tree
        (without properties when none came or the pass ended). */
    juce::ValueTree fetchTree (const juce::URL& url, int timeoutMs, int pass);
    /** Asks for the clip's links and downloads its "download_link", else its "preview_link",
        into the cache. */
    void downloadClip (int clipId, const juce::String& packName, bool owned, int pass);
    /** The names of a pack's "presets" child: its children's "name", or its properties'
        values (a list of texts). */
    static juce::StringArray presetNamesOf (const juce::ValueTree& pack);

    LibraryManager& library;
    API_Adaptor client;

    juce::CriticalSection jobLock;
    std::optional<Job> pending;           // guarded by jobLock
    juce::WebInputStream* inFlight = nullptr;   // guarded by jobLock

    std::atomic<bool> working { false };
    /** Counts starts and stops; a pass runs while it still holds the number it began with. */
    std::atomic<int> generation { 0 };
    std::atomic<int> currentPackId { -1 }, peakHeld { 0 }, passesEnded { 0 };
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
