#pragma once

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "core/PacedPoll.h"
#include <functional>
#include <unordered_map>

/** A processor's background worker ("Preset Searching"). Each thread run does one job: a
    folder scan of the processor's preset folders in both data roots into the library's tree
    of this processor, delivered as the processor's preset list; or, once for the top
    processor, the library upkeep (entries without a store id completed from their files,
    then the tree tidied). Its 400 ms poll (message thread) starts the upkeep and also runs
    the work the audio thread hands over: the default-preset load, modulator messages and
    program-change preset steps; with none of that waiting it sleeps, and the shared poll
    watcher wakes it when some arrives.

    A file that does not parse is set aside as "<file>.damaged" (never deleted, unless it is
    empty), all of a scan named in one notice; links are followed without cycles. Every walk
    checks the exit request before each file and takes the processor's presetLock, then the
    library lock, per file or entry. The thread reaches the processor only through its base
    (its subclass may already be gone while the base stops the thread); notices, the preset
    list and asset records are handed to the message thread. Owned and deleted only by its
    processor, which stops it first. */
class InternalPlugin::PresetSearcher : public juce::Thread
{
public:
    /** Starts the 400 ms poll; the thread starts only on request. Message thread. */
    explicit PresetSearcher (InternalPlugin& owner);
    ~PresetSearcher() override;

    /** Starts a folder scan unless the thread is running (then the request is dropped, not
        queued). Message thread. */
    void requestFolderScan();
    /** Stops the poll and the thread (waiting up to 3000 ms, then on; never killing it).
        Message thread. */
    void stop();
    void run() override;

    /** True once the library upkeep has run. Any thread. */
    bool isUpkeepDone() const noexcept { return upkeepDone.load(); }
    /** Folder scans started since construction. Any thread. */
    int getNumFolderScans() const noexcept { return folderScans.load(); }
    /** True while nothing waits for the poll and it sleeps. Message thread. */
    bool isPollAsleep() const noexcept { return poll.isWatched(); }
    /** Test hook, called on the searcher thread after each file a scan has read, with whether
        the thread had been asked to stop by then. */
    static std::function<void (bool stopAsked)>& fileReadHook();

private:
    enum Mode { folderScan = 1, libraryUpkeep = 2 };
    struct NameHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    /** The tree's entries by "name", with the child count it has seen: a miss is trusted
        while the count holds and no entry was renamed, else (another writer added, removed or
        renamed entries) it is rebuilt. Used and released under the library lock. */
    struct EntryIndex : private juce::ValueTree::Listener
    {
        ~EntryIndex() override;
        std::unordered_map<juce::String, juce::ValueTree, NameHash> entries;
        int count = 0;
        void rebuild (const juce::ValueTree& tree);
        juce::ValueTree find (const juce::ValueTree& tree, const juce::String& name);
        /** Stops watching the tree for renames. Under the library lock. */
        void release();

    private:
        void valueTreePropertyChanged (juce::ValueTree& entry, const juce::Identifier& key) override;
        juce::ValueTree watched;
        std::atomic<bool> renamed { false };
    };

    /** One tick of the poll; answers whether it found work. */
    bool runHandedOverWork();
    /** True when a tick would find work. Any thread. */
    bool hasHandedOverWork() const noexcept;
    void scanPresetFolders();
    /** Walks one folder into tree; false when the walk was abandoned. */
    bool scanFolder (const juce::File& folder, juce::ValueTree tree, EntryIndex& index, juce::StringArray& setAside);
    /** Enters presetLock, polling every 100 ms; false when asked to stop meanwhile. */
    bool enterPresetLock();
    void completeLibraryEntries();
    void completeEntryFromFile (juce::ValueTree entry);
    void tidyLibraryTree (juce::ValueTree tree);
    /** Files a preset lying directly in the processor's folder into its pack folder; the
        newer of two same-named files stays. Returns the file now holding the preset. */
    juce::File fileIntoPack (const juce::File& loose);
    /** Runs fn on the message thread while the processor lives. */
    void post (std::function<void (InternalPlugin&)> fn);

    InternalPlugin& owner;
    juce::WeakReference<InternalPlugin> processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The processor's name, taken on the message thread before each run. */
    juce::String processorName;
    std::atomic<int> mode { 0 };
    std::atomic<bool> upkeepDone { false };
    std::atomic<int> folderScans { 0 };
    PacedPoll poll { [this] { return runHandedOverWork(); }, [this] { return hasHandedOverWork(); }, 400, 400, 400 };

    JUCE_DECLARE_NON_COPYABLE (PresetSearcher)
};
