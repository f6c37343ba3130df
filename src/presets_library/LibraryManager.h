#pragma once

#include "web/API_Adaptor.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <map>
#include <unordered_map>

class LibraryReader;
class AudioScanner;
class PackDownloader;
class ScanForAudioWindow;
class LibraryPathIndex;

/** The process's one local library: value trees "Samples", "Tracks", "Presets" and "Packs"
    under a root "Library", kept in index files of the same names (and "Settings") in the
    per-user "Library" folder. Made and owned by MySharedData.

    The trees are changed by workers (the reader, scanners, searchers): every lookup and
    change here takes libraryLock, never across a network wait or a folder walk; a caller
    that also holds a processor's presetLock takes that one first. The index files are
    written through temporary files: 5 s after changes settle (copied under the lock,
    written on a writer thread) and when the library is destroyed. A file the reader could
    not open is never written over. Public operations run on the message thread unless
    said otherwise. */
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener,
                       private juce::Timer
{
public:
    LibraryManager();
    ~LibraryManager() override;

    /** The index trees in file order ("Samples", "Tracks", "Presets", "Packs"). */
    static constexpr int numIndexFiles = 4;
    static const std::array<const char*, numIndexFiles> indexNames;
    /** The settle time after the last change before the index files are written, ms. */
    static constexpr int writeDelayMs = 5000;
    /** How often the index timer looks again while a write runs, and once it started one.
        Milliseconds. */
    static constexpr int indexPollMs = 250;

    // ---- lookups (each under the library lock) ----
    /** The first node of "Library" (pre-order, the root first) whose "path" equals path;
        else the first whose "audioFile" does; else invalid. */
    juce::ValueTree findItemWithPath (const juce::String& path) const;
    /** The first item of "Samples" or "Tracks" whose file has this name (any letter case)
        and exists; invalid when there is none. Any thread. */
    juce::ValueTree findAudioItemWithFileName (const juce::String& fileName) const;
    juce::ValueTree findItemWithProperty (const juce::Identifier& name, const juce::var& value) const;
    /** "Samples" for "Sample Player", else the child of "Presets" of that type (created). */
    juce::ValueTree getPresetTreeFor (const juce::String& processorName);
    juce::ValueTree getSample (int index) const;
    /** The "Samples" child with that "id"; when none (and id is not -1) asks the service for
        the clip's information (queued) and returns invalid. */
    juce::ValueTree getSampleById (int id);
    bool isSampleOwned (int id);
    /** Merges one clip-information answer into its "Samples" entry (created by "id"). */
    void updateSampleInfo (juce::ValueTree answer);
    /** The pack entry of "Packs"/<processor> with that "id"; when none, asks the service. */
    juce::ValueTree getPackById (const juce::String& processorName, int id);
    /** The pack entry by name (or its readable form), created when missing; asks the service
        for its "id" when it has none. */
    juce::ValueTree getPackByName (const juce::String& processorName, const juce::String& packName);
    /** Merges one pack answer ("id", "name", child "presets"); a new id under a known name
        replaces that entry; known preset names are kept. Any thread. */
    void updatePackInfo (const juce::String& processorName, juce::ValueTree answer);
    /** Pack folder names of the shared, then the user presets folder of the processor,
        without the text from their last dot, unique, in natural order. Both this and
        getPresetNamesInPack list a folder again only when it changed on disk. Any thread. */
    juce::StringArray getPackNames (const juce::String& processorName) const;
    /** The ".fx" names in that pack's folders of both roots, unique, in natural order; for an
        empty pack name, those lying loose in the processor's folders. */
    juce::StringArray getPresetNamesInPack (const juce::String& processorName, const juce::String& packName) const;
    /** Downloads a well-formed URL into its local cache file. With asInstall (the browser's
        "Download", a pressed news button whose link isServiceLink), a ".zip" archive that
        arrives is installed into the per-user data folder; any other ".zip" stays in the
        cache. */
    void downloadFromUrl (const juce::URL& url, bool asInstall = false);
    /** True for a link on the service address's host that isPermittedAddress: the only
        links outside the library whose archives may be installed. Any thread. */
    static bool isServiceLink (const juce::URL& url);
    /** The host (with its port) of an address, in lower case; empty without "://". */
    static juce::String hostOf (const juce::String& address);
    /** True while the local file is to be installed when its download arrives. */
    bool isInstallRequested (const juce::File& file) const;
    /** Installs a downloaded pack archive into the per-user data folder (installPackArchive),
        shows "New Presets Installed" or "Install Failed" (and the refused entries in one
        notice), then deletes the archive whether or not it was complete. Message thread. */
    void installDownloadedArchive (const juce::File& archive);
    /** Announces every installed pack archive (its presets are then on disk, not yet listed). */
    juce::ChangeBroadcaster packsInstalled;

    // ---- audio items, scans and menus ----
    /** Makes or updates the "Samples" entry (under a minute) or the "Tracks" entry of an
        audio file; invalid when it is a preview ("_p") or no format decodes it. The file is
        decoded outside the library lock, the entry changed under a short hold. Any thread. */
    juce::ValueTree addAudioFile (const juce::String& path);
    /** Makes or updates the "Samples" entry of an existing file. A new entry is appended as a
        copy: the tree returned is then detached from the library. Any thread. */
    juce::ValueTree addSample (const juce::String& path);
    /** As addSample for "Tracks"; invalid (nothing added) when no format decodes the file. */
    juce::ValueTree addTrack (const juce::String& path);
    /** Fills the metadata an entry lacks ("filename", "name", "title", "source", "length" and
        "duration" in seconds, "artist") from the file at its "path"; what it has stays. */
    void readAudioInfo (juce::ValueTree entry);
    /** The start-up scan: records folder in "directories", then scans every recorded folder
        that exists and <user root>/"Downloads". Message thread. */
    void scanLibraryFolders (const juce::String& folder);
    /** The scan the user starts: stores the folders, stops the running scan, empties
        "Samples" and "Tracks" and scans exactly those folders. Message thread. */
    void scanFolders (const juce::FileSearchPath& folders);
    /** Opens a new "Scan for Audio" window, which deletes itself when closed. Message thread. */
    ScanForAudioWindow* openScanWindow();
    /** Sorts "Samples" by "artist", then "title" (stably), unless the library lock is busy
        at that moment. Any thread. */
    void sortSamples();
    /** The pads' menus of library files: one sub-menu per artist, items by title, ids
        firstSampleMenuId + index in "Samples" / firstTrackMenuId + index in "Tracks" (after
        the sort). Message thread. */
    juce::PopupMenu createSamplesMenu();
    juce::PopupMenu createTracksMenu();
    static constexpr int firstSampleMenuId = 100000, firstTrackMenuId = 200000;
    /** True while an audio scan runs. Message thread. */
    bool isScanRunning() const;
    /** The folders the current (or last) audio scan walks, in order; empty before any. */
    juce::StringArray getScanFolders() const;

    // ---- whole-pack downloads ----
    /** True while the pack downloader works on the pack with that "id". Any thread. */
    bool isPackDownloading (int packId) const;
    /** Abandons a running pack download (without waiting for it) and starts the pack
        downloader on a copy, taken under the library lock, of the library's pack of plugin
        with that id, asking the service for the pack's contents by its name; a pack the
        library does not know yet is asked for by id by the downloader itself. Nothing starts
        for an empty plugin. Returns at once. */
    void startPackDownload (const juce::String& plugin, int packId);
    /** Abandons the running pack download, if any. Returns at once. */
    void stopPackDownload();
    /** The pack downloader; nullptr until the first pack download. */
    PackDownloader* getPackDownloader() const noexcept { return packDownloader.get(); }

    // ---- members used by other parts ----
    API_Adaptor& getWebClient() noexcept { return apiAdaptor; }
    juce::ValueTree getLibraryTree() const { return library; }
    juce::ValueTree getSamplesTree() const { return samples; }
    juce::ValueTree getTracksTree() const { return tracks; }
    juce::ValueTree getPresetsTree() const { return presets; }
    juce::ValueTree getPacksTree() const { return packs; }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::FileSearchPath libraryFolders;
    juce::CriticalSection libraryLock;

    // ---- index files ----
    /** True once the reader has read (or found missing) the index file of that position,
        so the file may be written. Any thread. */
    bool isIndexFileRead (int index) const noexcept { return indexRead[(size_t) index].load(); }
    /** True once the reader's pass has ended. Any thread. */
    bool hasFinishedReading() const noexcept { return readingDone.load(); }
    /** Writes every read index file and "Settings" now (temporary file + rename). Returns
        false when a write failed (the old file stays). Any thread. */
    bool writeIndexFiles();
    /** Index writes completed since the library was built (diagnostics). */
    int getNumIndexWrites() const noexcept { return indexWrites.load(); }
    /** Makes every index write fail (tests). */
    static std::atomic<bool> failIndexWrites;
    /** Where the library's notices go (replaceable; tests). Any thread. */
    static std::function<void (const juce::String&)>& notice();

    /** Writes the settings tree ("settings" with "Library" and "PathList") of libraryFolders. */
    void writeSettings (juce::ValueTree settings) const;
    /** Reads libraryFolders from a settings tree (existing folders only, no duplicates). */
    void readSettings (juce::ValueTree settings);

    // ---- juce::ValueTree::Listener: each sends the manager's change message ----
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { announce(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { announce(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { announce(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { announce(); }
    void valueTreeParentChanged (juce::ValueTree&) override { announce(); }
    void valueTreeRedirected (juce::ValueTree&) override { announce(); }

private:
    friend class LibraryReader;

    /** The library client's answers, newest first, by endpoint; then a change message. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** One stored answer of the library client, by its endpoint. */
    void handleAnswer (const API_Response& answer);
    void timerCallback() override;
    void announce();
    /** Called by the reader at the end of its pass (reader thread). */
    void readerFinished (bool sendChange);
    /** Listener registration and the start-up requests, on the message thread. */
    void startOnMessageThread();
    juce::ValueTree childOfType (juce::ValueTree parent, const juce::String& type);
    /** The index file of that name in the "Library" folder the library was built with. */
    juce::File indexFile (const juce::String& name) const;
    /** The names (without extension) of the entries of both folders that match, unique in
        listing order, then in natural order; kept while neither folder changes. */
    juce::StringArray namesInFolders (const juce::File& first, const juce::File& second, int what,
                                      const juce::String& pattern) const;

    struct FolderListing
    {
        juce::int64 stamps[2] {};
        bool settled = false;
        juce::StringArray names;
    };
    mutable juce::CriticalSection listingLock;
    mutable std::map<juce::String, FolderListing> folderListings;

    /** Decoded facts of an audio file, read without the library lock. */
    struct AudioInfo
    {
        bool decoded = false;
        double seconds = 0.0;
    };
    static AudioInfo decodeAudioInfo (juce::AudioFormatManager& formats, const juce::File& file);
    /** Sets the readAudioInfo fields entry lacks. Called holding the library lock. */
    static void setMissingAudioInfo (juce::ValueTree& entry, const juce::File& file, const AudioInfo& info);
    juce::ValueTree insertSample (const juce::File& file, const AudioInfo& info);
    juce::ValueTree insertTrack (const juce::File& file, const AudioInfo& info);
    /** The child of tree with that "path", through pathIndex. Called holding the library lock. */
    juce::ValueTree findAudioEntry (juce::ValueTree tree, const juce::String& path);
    void startAudioScan (const juce::StringArray& folders);
    /** The "directories" record of "Library", created when missing; adds path unless listed.
        Called holding the library lock. */
    juce::ValueTree recordScanFolder (const juce::String& path);

    /** Marks the trees changed when a change does not come from the reader. */
    struct ChangeWatcher : public juce::ValueTree::Listener
    {
        explicit ChangeWatcher (LibraryManager& o) : owner (o) {}
        void changed();
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
        LibraryManager& owner;
    };

    /** Writes copies of the trees off the message thread. */
    class IndexWriter : public juce::Thread
    {
    public:
        explicit IndexWriter (LibraryManager& o) : juce::Thread ("Library Index Writer"), owner (o) {}
        ~IndexWriter() override;
        void run() override;
        LibraryManager& owner;
    };

    const juce::File indexFolder;
    juce::ValueTree library { "Library" }, samples { "Samples" }, tracks { "Tracks" }, presets { "Presets" },
        packs { "Packs" };
    /** Every node of "Library" by "path" and "audioFile", kept as the trees change; before
        the workers below, so it outlives their changes. */
    std::unique_ptr<LibraryPathIndex> itemIndex;
    std::unique_ptr<LibraryReader> libraryReader;
    API_Adaptor apiAdaptor;
    juce::AudioFormatManager formatManager;
    /** Owned only here (never also deleted at shutdown); replaced on the message thread. */
    std::unique_ptr<AudioScanner> audioScanner;
    /** "Samples" and "Tracks" entries by "path", each with the child count it was built at;
        a count that moved or an entry that no longer matches rebuilds it. Guarded by
        libraryLock. */
    struct PathIndex
    {
        std::unordered_map<juce::String, juce::ValueTree, std::hash<juce::String>> entries;
        int count = -1;
    };
    PathIndex samplePaths, trackPaths;
    /** Full paths of the cache files whose ".zip" archives are installed on arrival
        (message thread). */
    juce::StringArray installTargets;
    /** The stored purchase answers (address, fields and time) that already asked for their
        missing clip: each asks once, not at every broadcast while it is stored (message
        thread). */
    juce::StringArray purchasesAskedFor;

    std::array<std::atomic<bool>, numIndexFiles> indexRead {};
    std::atomic<bool> readingDone { false };
    std::atomic<bool> dirty { false };
    /** Set once the timer may run; set while it runs or is being started. */
    std::atomic<bool> started { false }, timerWanted { false };
    std::atomic<juce::uint32> lastChangeTick { 0 };
    std::atomic<int> indexWrites { 0 };
    /** Serialises index writes (the writer thread and the destructor). */
    juce::CriticalSection writeLock;
    /** Made on the building thread, so workers only ever copy it. */
    juce::WeakReference<LibraryManager> self;
    ChangeWatcher watcher { *this };
    IndexWriter writer { *this };
    /** Last member: it is gone before anything it uses. */
    std::unique_ptr<PackDownloader> packDownloader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryManager)
    JUCE_DECLARE_NON_COPYABLE (LibraryManager)
};
