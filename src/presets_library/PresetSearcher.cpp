/*
 * Brings one processor's preset entries in the shared library in line with the preset files on
 * disk. Ticks on the message thread choose a job, store it in mode and start the thread, and run()
 * branches on that value. A folder scan walks the shared folder and then the user folder, looking
 * entries up through an EntryIndex that stays registered on the tree until it is released. The
 * upkeep first fills entries that lack an id from their files and then removes or refiles what
 * remains unusable. Files are parsed before any lock is taken, so disk work does not hold up
 * others.
 */
#include "presets_library/PresetSearcher.h"
#include "presets_library/LibraryManager.h"
#include "presets_library/PresetFiles.h"
#include "core/Constants.h"
#include "core/ThreadUtils.h"
#include <filesystem>
#include <unordered_set>

namespace
{
    /** Leaves a lock that was entered by polling. */
    struct HeldLock
    {
        // The lock must already be held when this is built: unlike ScopedLock it does not enter,
        // it only exits, which pairs it with a successful tryEnter().
        juce::CriticalSection& lock;
        ~HeldLock() { lock.exit(); }
    };

    /** True when both names lead to one file (a case-insensitive file system). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        // The overload with an error_code returns false on failure instead of throwing, so a path
        // that cannot be examined counts as a different file.
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    struct TidyKeyHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    juce::String setAsideNotice (const juce::StringArray& names)
    {
        return (names.size() == 1 ? "Damaged file set aside: " : "Damaged files set aside: ") + names.joinIntoString (", ");
    }
}

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& o)
    : juce::Thread ("Preset Searching"), owner (o), processor (&o)
{
    // Started in the body, when every member exists, because the poll's two callbacks read the
    // owner and the atomics.
    poll.start();
}

InternalPlugin::PresetSearcher::~PresetSearcher() { stop(); }

std::function<void (bool)>& InternalPlugin::PresetSearcher::fileReadHook()
{
    // One function for the whole process, shared by all searchers. It is empty until a function is
    // assigned, so scanFolder tests it before the call.
    static std::function<void (bool)> hook;
    return hook;
}

void InternalPlugin::PresetSearcher::stop()
{
    // The poll goes first: a later tick could otherwise start the upkeep on a thread that has just
    // been told to end.
    poll.stop();
    stopThreadCooperatively (*this, 3000);
}

void InternalPlugin::PresetSearcher::requestFolderScan()
{
    if (processor.get() == nullptr || isThreadRunning())
        return;
    // A plain String must not be written while another thread reads it. The running check above
    // guarantees that no run is using the name now.
    processorName = owner.getName();
    mode = folderScan;
    startThread (juce::Thread::Priority::normal);
}

bool InternalPlugin::PresetSearcher::hasHandedOverWork() const noexcept
{
    // Upkeep counts as waiting only while the thread is idle, since a tick could not start it
    // during a folder scan; it counts again once the scan has ended.
    return (! upkeepDone.load() && owner.isTopLevel() && ! isThreadRunning()) || owner.defaultPresetWanted.load()
        || owner.modulatorsChangedPending.load() || owner.pendingPresetStep.load() != 0;
}

bool InternalPlugin::PresetSearcher::runHandedOverWork()
{
    if (processor.get() == nullptr)
        return false;
    // Asked before the work is done: the exchanges below clear the flags, so asking afterwards
    // would report nothing found.
    const bool found = hasHandedOverWork();

    if (! upkeepDone.load() && ! isThreadRunning() && owner.isTopLevel())
    {
        processorName = owner.getName();
        mode = libraryUpkeep;
        startThread (juce::Thread::Priority::background);
    }

    // Work the audio thread handed over; it goes on after the upkeep.
    if (owner.defaultPresetWanted.exchange (false) && ! owner.presetLoaded.load()
        && owner.getCurrentPresetName().isEmpty())
        owner.loadPreset (owner.defaultPresetName, false);
    // Reading and clearing are one step, so a flag raised just after is kept for the next tick.
    // Several changes between two ticks become one message.
    if (owner.modulatorsChangedPending.exchange (false))
        owner.modulatorsChanged.sendChangeMessage();
    // Only the sign matters. With 3 pending, exchange returns 3, leaves 0 behind and
    // loadNextPreset() is called once.
    if (const auto step = owner.pendingPresetStep.exchange (0); step > 0)
        owner.loadNextPreset();
    else if (step < 0)
        owner.loadPreviousPreset();
    return found;
}

void InternalPlugin::PresetSearcher::run()
{
    if (mode.load() == folderScan)
        scanPresetFolders();
    else if (mode.load() == libraryUpkeep)
        completeLibraryEntries();
}

void InternalPlugin::PresetSearcher::post (std::function<void (InternalPlugin&)> fn)
{
    // Captures the weak reference rather than this, because the message may be handled after the
    // searcher and its processor are gone.
    juce::MessageManager::callAsync ([weak = processor, fn = std::move (fn)]
    {
        if (auto* p = weak.get())
            fn (*p);
    });
}

bool InternalPlugin::PresetSearcher::enterPresetLock()
{
    // A blocking enter() would not notice the exit request, so a stop would have to wait for
    // whoever holds the lock. On true the caller owns the lock and must leave it, which HeldLock
    // does.
    while (! owner.presetLock.tryEnter())
    {
        if (threadShouldExit())
            return false;
        wait (100);
    }
    return true;
}

void InternalPlugin::PresetSearcher::scanPresetFolders()
{
    if (processor.get() == nullptr || processorName.isEmpty())
        return;
    // Counted after the guard above: a run without a processor or name does not count, but one
    // stopped halfway does.
    ++folderScans;
    auto tree = sharedData->getLibraryManager().getPresetTreeFor (processorName);
    if (threadShouldExit())
        return;

    // A plain file in the folder's place would make createDirectory() fail, so it is removed
    // first.
    if (userPresetsFolder.existsAsFile())
        userPresetsFolder.deleteFile();
    userPresetsFolder.createDirectory();

    // The entries by name, so a walk's cost per file does not grow with the library.
    EntryIndex index;
    {
        const juce::ScopedLock ll (sharedData->getLibraryManager().libraryLock);
        index.rebuild (tree);
    }
    juce::StringArray setAside;
    // The order decides who wins. If "Bass" exists in both folders, the second walk finds the
    // entry made by the first and overwrites its path and pack, leaving one entry that points to
    // the user's file.
    if (scanFolder (safeChildFile (sharedPresetsFolder, processorName), tree, index, setAside))
        scanFolder (safeChildFile (userPresetsFolder, processorName), tree, index, setAside);
    {
        // Reached after an abandoned walk too, as the index's destructor asserts that it no longer
        // watches a tree.
        const juce::ScopedLock ll (sharedData->getLibraryManager().libraryLock);
        index.release();
    }

    if (! setAside.isEmpty())
        post ([text = setAsideNotice (setAside)] (InternalPlugin& p) { p.notify (text); });
    // Also after a stop: the entries gathered so far.
    if (processor.get() != nullptr)
        owner.setPresetList (tree);
}

bool InternalPlugin::PresetSearcher::scanFolder (const juce::File& folder, juce::ValueTree tree, EntryIndex& index,
                                                 juce::StringArray& setAside)
{
    // A missing folder is not an abandoned walk: true lets the scan go on to the second folder.
    if (folder == juce::File() || ! folder.isDirectory())
        return true;

    // Files renamed in this walk; the iterator may still come across them under their new names.
    juce::Array<juce::File> renamed;
    for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*" + juce::String (presetFileExtension),
                                                           juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        if (threadShouldExit())
            return false;
        const auto file = item.getFile();
        if (file.isDirectory() || ! file.existsAsFile() || renamed.contains (file))
            continue;

        // Names are put right on disk; the new name is listed by the next scan.
        const auto rawName = file.getFileNameWithoutExtension();
        const auto readable = makeReadableName (rawName);
        if (readable != rawName)
        {
            // If the readable name cannot serve as a file name, the file stays as it is and is not
            // listed.
            if (! isUsablePresetFileName (readable + presetFileExtension))
                continue;
            const auto target = file.getSiblingFile (readable + presetFileExtension);
            // On a case-insensitive disk "bass" and "Bass" are one file, so target seems to exist
            // although nothing else is there. Without isSameFile() the only copy would be deleted;
            // with it the file is renamed. A separate file already bearing the readable name
            // stays, and this one goes.
            if (target.existsAsFile() && ! isSameFile (target, file))
                file.deleteFile();
            else if (file.moveFileTo (target))
                renamed.add (target);
            continue;
        }

        // A file still arriving is not judged; one that does not parse is set aside, not deleted.
        if (owner.webClient.isDownloading (file.getFullPathName()))
            continue;
        const bool parses = readXmlTreeFile (file).isValid();
        if (auto& hook = fileReadHook())
            hook (threadShouldExit());
        if (! parses)
        {
            // Only looked for here, not created, so the notice names just those files that really
            // exist under this name. The suffix follows the extension, so the search pattern does
            // not match them in later scans.
            const auto damaged = file.getSiblingFile (file.getFileName() + ".damaged");
            if (damaged.existsAsFile())
                setAside.add (damaged.getFileName());
            continue;
        }

        if (! enterPresetLock())
            return false;
        {
            // presetLock before the library lock, as in the upkeep's methods; taking them in
            // reverse anywhere could deadlock.
            const HeldLock pl { owner.presetLock };
            const juce::ScopedLock ll (sharedData->getLibraryManager().libraryLock);
            auto entry = index.find (tree, rawName);
            if (! entry.isValid())
            {
                // Named before it joins the tree: naming a listed entry counts as a rename.
                entry = juce::ValueTree ("Preset");
                entry.setProperty ("name", rawName, nullptr);
                tree.appendChild (entry, nullptr);
                index.entries[rawName] = entry;
                // Keeps the index current. With 500 entries the count becomes 501 along with the
                // tree, so the next find() need not rebuild.
                index.count = tree.getNumChildren();
            }
            if (! entry.hasProperty ("name"))
                entry.setProperty ("name", rawName, nullptr);
            // An existing preset_name is kept, while path and pack below are overwritten on each
            // scan because the file may have moved.
            if (! entry.hasProperty ("preset_name"))
                entry.setProperty ("preset_name", rawName, nullptr);
            entry.setProperty ("path", file.getFullPathName(), nullptr);
            entry.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
        }
    }
    return true;
}

InternalPlugin::PresetSearcher::EntryIndex::~EntryIndex()
{
    jassert (! watched.isValid()); // released under the library lock
}

void InternalPlugin::PresetSearcher::EntryIndex::release()
{
    watched.removeListener (this);
    watched = {};
}

void InternalPlugin::PresetSearcher::EntryIndex::valueTreePropertyChanged (juce::ValueTree& entry, const juce::Identifier& key)
{
    // Any thread, under the library lock: only noted here.
    static const juce::Identifier nameId ("name");
    // Changes anywhere below the tree arrive here; the parent check ignores a "name" set on a
    // deeper node, such as an entry's asset child.
    if (key == nameId && entry.getParent() == watched)
        renamed = true;
}

void InternalPlugin::PresetSearcher::EntryIndex::rebuild (const juce::ValueTree& tree)
{
    // Equality means the same underlying node, so repeated rebuilds of one tree do not register
    // the listener again.
    if (watched != tree)
    {
        watched.removeListener (this);
        watched = tree;
        watched.addListener (this);
    }
    renamed = false;
    entries.clear();
    // emplace() keeps the first entry of a name; later duplicates are not indexed.
    for (auto child : tree)
        entries.emplace (child.getProperty ("name").toString(), child);
    count = tree.getNumChildren();
}

juce::ValueTree InternalPlugin::PresetSearcher::EntryIndex::find (const juce::ValueTree& tree, const juce::String& name)
{
    // Others may have changed the tree since the index was made: a hit is checked.
    const auto matches = [&] (const juce::ValueTree& e) { return e.getParent() == tree && e.getProperty ("name").toString() == name; };
    if (count != tree.getNumChildren() || renamed.load() || watched != tree)
        rebuild (tree);
    if (auto found = entries.find (name); found != entries.end())
    {
        // One removal plus one addition leaves the count unchanged and passes the test above. The
        // outdated hit is caught here, since a removed entry's parent is no longer this tree.
        if (matches (found->second))
            return found->second;
        rebuild (tree);
        // Looked up afresh, because the rebuild cleared the map and invalidated the iterator.
        if (found = entries.find (name); found != entries.end() && matches (found->second))
            return found->second;
    }
    return {};
}

void InternalPlugin::PresetSearcher::completeLibraryEntries()
{
    if (upkeepDone.load())
        return;
    auto& library = sharedData->getLibraryManager();
    auto tree = library.getPresetTreeFor (processorName);

    juce::Array<juce::ValueTree> entries;
    {
        // Only handles are collected, so the lock is free during the file reads. An entry removed
        // meanwhile stays alive through its handle.
        const juce::ScopedLock ll (library.libraryLock);
        for (auto child : tree)
            entries.add (child);
    }
    for (auto& entry : entries)
    {
        if (threadShouldExit())
            break;
        bool hasId = false;
        {
            const juce::ScopedLock ll (library.libraryLock);
            hasId = entry.hasProperty ("id");
        }
        if (! hasId)
            completeEntryFromFile (entry);
    }
    // Last, because tidying drops entries with neither id nor path, and completion may just have
    // supplied one.
    if (! threadShouldExit())
        tidyLibraryTree (tree);
    // Set after a stop as well; otherwise a later tick would start the whole upkeep again.
    upkeepDone = true;
}

void InternalPlugin::PresetSearcher::completeEntryFromFile (juce::ValueTree entry)
{
    auto& library = sharedData->getLibraryManager();
    juce::String name, path;
    {
        const juce::ScopedLock ll (library.libraryLock);
        name = entry.getProperty ("name").toString();
        path = entry.getProperty ("path").toString();
    }
    if (name.isEmpty())
        return;
    // The file a scan listed is read directly: a search by name walks every pack folder.
    auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const auto productFolder = safeChildFile (userPresetsFolder, processorName);
    const auto sharedFolder = safeChildFile (sharedPresetsFolder, processorName);
    // The stored path is used only if it names an existing preset file inside one of this
    // processor's two folders; otherwise the file is searched for by name.
    if (! file.existsAsFile() || ! file.hasFileExtension (presetFileExtension)
        || ! (file.isAChildOf (productFolder) || file.isAChildOf (sharedFolder)))
        file = locatePresetFile (processorName, name);
    if (! file.existsAsFile())
        return;
    auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return;

    auto fromFile = juce::ValueTree::fromXml (*xml);
    // The folder the file lies in overrides the pack written inside it.
    fromFile.setProperty ("pack", file.getParentDirectory().getFileName(), nullptr);
    fromFile.removeProperty ("state", nullptr);
    // Counts down because a removal shifts the properties behind it. Spellings such as "Owned" are
    // caught too.
    for (int i = fromFile.getNumProperties(); --i >= 0;)
        if (fromFile.getPropertyName (i).toString().equalsIgnoreCase ("owned"))
            fromFile.removeProperty (fromFile.getPropertyName (i), nullptr); // ownership comes from the store only

    if (! enterPresetLock())
        return;
    {
        const HeldLock pl { owner.presetLock };
        const juce::ScopedLock ll (library.libraryLock);
        for (int i = 0; i < fromFile.getNumProperties(); ++i)
        {
            if (threadShouldExit())
                return;
            const auto key = fromFile.getPropertyName (i);
            // The file only fills gaps; a value the entry already has wins. A stop inside this
            // loop leaves the properties copied so far.
            if (! entry.hasProperty (key))
                entry.setProperty (key, fromFile.getProperty (key), nullptr);
        }
        entry.getOrCreateChildWithName ("asset", nullptr);
    }
    if (auto asset = fromFile.getChildWithName ("asset"); asset.isValid())
        post ([asset = asset.createCopy()] (InternalPlugin& p) { p.applyAssetInfo (asset); });
}

juce::File InternalPlugin::PresetSearcher::fileIntoPack (const juce::File& loose)
{
    juce::String pack;
    if (auto xml = juce::parseXML (loose))
        pack = xml->getStringAttribute ("pack");
    // The processor's own name is refused because tidyLibraryTree() takes that pack name as the
    // sign of a loose preset and would try to file it again.
    if (! isUsablePresetFileName (pack) || pack.equalsIgnoreCase (processorName))
        pack = "User";

    const auto packFolder = loose.getParentDirectory().getChildFile (pack);
    const auto target = packFolder.getChildFile (loose.getFileName());
    // Equal times favour the pack's copy. Only a strictly newer loose file goes on to the move
    // below, which replaces the target.
    if (target.existsAsFile() && target.getLastModificationTime() >= loose.getLastModificationTime())
    {
        loose.deleteFile(); // the pack's copy is the newer one
        return target;
    }
    if (packFolder.createDirectory() && loose.moveFileTo (target))
        return target;
    // When the move fails, the caller still gets a path that holds the preset.
    return loose;
}

void InternalPlugin::PresetSearcher::tidyLibraryTree (juce::ValueTree tree)
{
    auto& library = sharedData->getLibraryManager();
    // Hashed: a list search per entry made the pass grow with the square of the library.
    std::unordered_set<juce::String, TidyKeyHash> seenKeys;
    int index = 0;
    {
        const juce::ScopedLock ll (library.libraryLock);
        index = tree.getNumChildren();
    }
    // Counts down so that a removal does not shift entries still to be visited. The locks are
    // released between entries, so the tree may shrink meanwhile; getChild() then gives an invalid
    // entry, which is skipped.
    while (--index >= 0)
    {
        if (threadShouldExit() || ! enterPresetLock())
            return;
        const HeldLock pl { owner.presetLock };
        const juce::ScopedLock ll (library.libraryLock);
        auto entry = tree.getChild (index);
        if (! entry.isValid())
            continue;

        const auto readable = makeReadableName (entry.getProperty ("name").toString());
        if (readable.isEmpty())
        {
            tree.removeChild (entry, nullptr);
            continue;
        }
        entry.removeProperty ("state", nullptr);

        // A preset lying directly in the processor's folder is filed into its pack, not deleted.
        if (entry.getProperty ("pack").toString().equalsIgnoreCase (processorName))
        {
            const juce::File loose (entry.getProperty ("path").toString());
            if (entry.getProperty ("path").toString().isNotEmpty() && loose.existsAsFile())
            {
                const auto filed = fileIntoPack (loose);
                entry.setProperty ("path", filed.getFullPathName(), nullptr);
                entry.setProperty ("pack", filed.getParentDirectory().getFileName(), nullptr);
            }
            else
            {
                tree.removeChild (entry, nullptr);
                continue;
            }
        }

        if (! entry.hasProperty ("id") && ! entry.hasProperty ("path"))
        {
            tree.removeChild (entry, nullptr);
            continue;
        }

        // "Bass" in pack "User" gives the key "BassUser"; a second such entry is removed, while
        // "Bass" in another pack stays. Walking backwards, the entry nearest the end survives. Its
        // file is not touched.
        if (! seenKeys.insert (readable + entry.getProperty ("pack").toString()).second)
            tree.removeChild (entry, nullptr);
    }
}
