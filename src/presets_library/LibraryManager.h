#pragma once

#include "web/API_Adaptor.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

class LibraryReader;
class PackDownloader;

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

    // ---- lookups (each under the library lock) ----
    /** The first node of "Library" (pre-order, the root first) whose "path" equals path;
        else the first whose "audioFile" does; else invalid. */
    juce::ValueTree findItemWithPath (const juce::String& path) const;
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
        without the text from their last dot, unique, in natural order. Any thread. */
    juce::StringArray getPackNames (const juce::String& processorName) const;
    /** The ".fx" names in that pack's folders of both roots, unique, in natural order. */
    juce::StringArray getPresetNamesInPack (const juce::String& processorName, const juce::String& packName) const;
    /** Downloads a well-formed URL into its local cache file. */
    void downloadFromUrl (const juce::URL& url);
    // ---- whole-pack downloads ----
    /** True while the pack downloader works on the pack with that "id". Any thread. */
    bool isPackDownloading (int packId) const;
    /** Abandons a running pack download, asks the service for the pack's record and starts
        the pack downloader on a copy of the library's pack of plugin with that id (the pack
        downloader asks for its preset list itself when the library has none). Returns at
        once. */
    void startPackDownload (const juce::String& plugin, int packId);
    /** Abandons the running pack download, if any. Returns at once. */
    void stopPackDownload();
    /** The pack downloader; nullptr until the first pack download. */
    PackDownloader* getPackDownloader() const noexcept { return packDownloader.get(); }

    /** Starts an audio scan of the folders (the scanner joins later; nothing yet). */
    void scanLibraryFolders (const juce::Array<juce::File>& folders);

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

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void timerCallback() override;
    void announce();
    /** Called by the reader at the end of its pass (reader thread). */
    void readerFinished (bool sendChange);
    /** Listener registration and the start-up requests, on the message thread. */
    void startOnMessageThread();
    juce::ValueTree childOfType (juce::ValueTree parent, const juce::String& type);
    /** The index file of that name in the "Library" folder the library was built with. */
    juce::File indexFile (const juce::String& name) const;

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
    std::unique_ptr<LibraryReader> libraryReader;
    API_Adaptor apiAdaptor;
    juce::AudioFormatManager formatManager;

    std::array<std::atomic<bool>, numIndexFiles> indexRead {};
    std::atomic<bool> readingDone { false };
    std::atomic<bool> dirty { false };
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
