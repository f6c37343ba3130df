#include "LibraryManager.h"
#include "FolderStamps.h"
#include <unordered_set>
#include "LibraryReader.h"
#include "LibraryPathIndex.h"
#include "AudioScanner.h"
#include "PackDownloader.h"
#include "PresetFiles.h"
#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/PackArchive.h"
#include "web/WebCache.h"
#include "core/FileUtils.h"
#include "core/ThreadUtils.h"
#include "ui/widgets/DisplayWindow.h"

const std::array<const char*, LibraryManager::numIndexFiles> LibraryManager::indexNames { "Samples", "Tracks", "Presets", "Packs" };
std::atomic<bool> LibraryManager::failIndexWrites { false };

namespace
{
    constexpr const char* samplePlayerName = "Sample Player";

    juce::File samplesFolder() { return DataFolders::child (userDataRoot, "Samples"); }

    bool writeIndex (const juce::File& file, const juce::ValueTree& tree)
    {
        if (LibraryManager::failIndexWrites.load())
            return false;
        return writeValueTreeFile (file, tree);
    }

    /** Adds the names of a folder's children (without extension) that match what. */
    struct ListedNameHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    void addNames (juce::StringArray& names, std::unordered_set<juce::String, ListedNameHash>& seen,
                   const juce::File& folder, int what, const juce::String& pattern)
    {
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
            return;
        for (const auto& f : folder.findChildFiles (what, false, pattern, juce::File::FollowSymlinks::noCycles))
            if (auto name = f.getFileNameWithoutExtension(); seen.insert (name).second)
                names.add (name);
    }
}

std::function<void (const juce::String&)>& LibraryManager::notice()
{
    static std::function<void (const juce::String&)> hook = [] (const juce::String& text) { showDisplayMessage (text); };
    return hook;
}

juce::File LibraryManager::indexFile (const juce::String& name) const
{
    return DataFolders::child (indexFolder, name);
}

LibraryManager::LibraryManager()
    : indexFolder (userLibraryFolder)
{
    if (auto folder = samplesFolder(); folder.getFullPathName().isNotEmpty())
        folder.getChildFile ("Downloads").createDirectory();

    for (auto* tree : { &tracks, &samples, &presets, &packs })
        library.addChild (*tree, 0, nullptr);
    library.addListener (&watcher);
    itemIndex = std::make_unique<LibraryPathIndex> (library, libraryLock, std::initializer_list<juce::Identifier> { "path", "audioFile" });

    self = this;
    libraryReader = std::make_unique<LibraryReader> (*this);
    formatManager.registerBasicFormats();

    const auto settingsFile = indexFile ("Settings");
    if (settingsFile.getFullPathName().isNotEmpty())
    {
        if (! settingsFile.existsAsFile())
            settingsFile.create();
        readSettings (readValueTreeFile (settingsFile));
    }

    // Never a message-manager lock here: from another thread the rest waits for the loop.
    if (juce::MessageManager::existsAndIsCurrentThread())
        startOnMessageThread();
    else
        juce::MessageManager::callAsync ([weak = self]
                                         {
                                             if (auto* manager = weak.get())
                                                 manager->startOnMessageThread();
                                         });
}

LibraryManager::~LibraryManager()
{
    stopTimer();
    audioScanner.reset(); // stops its walk before the trees it fills go
    if (libraryReader != nullptr)
        stopThreadCooperatively (*libraryReader, 10000);
    apiAdaptor.removeChangeListener (this);
    stopThreadCooperatively (writer, 10000);
    library.removeListener (&watcher);

    if (indexFolder.getFullPathName().isNotEmpty())
    {
        if (indexFolder.existsAsFile())
            indexFolder.deleteFile();
        indexFolder.createDirectory();
    }
    writeIndexFiles();
    masterReference.clear();
}

void LibraryManager::startOnMessageThread()
{
    apiAdaptor.addChangeListener (this);
    apiAdaptor.listPresetPacks ("Tavrin");
    if (const auto downloads = DataFolders::child (samplesFolder(), "Downloads"); downloads.getFullPathName().isNotEmpty())
        scanLibraryFolders (downloads.getFullPathName());
    started = true;
    timerWanted = true;
    startTimer (indexPollMs);
}

void LibraryManager::announce()
{
    sendChangeMessage();
}

void LibraryManager::readerFinished (bool sendChange)
{
    readingDone = true;
    // Sent from the message thread, so listeners registered right after building hear it.
    if (sendChange)
        juce::MessageManager::callAsync ([weak = self]
                                         {
                                             if (auto* manager = weak.get())
                                                 manager->sendChangeMessage();
                                         });
}

// ---- index files ----------------------------------------------------------------------

void LibraryManager::ChangeWatcher::changed()
{
    if (LibraryReader::isReaderThread())
        return; // what it reads is what the files hold
    owner.lastChangeTick = juce::Time::getMillisecondCounter();
    owner.dirty = true;
    // The index timer runs only while a write waits (JUCE's timers may start from any thread).
    if (owner.started.load() && ! owner.timerWanted.exchange (true))
        owner.startTimer (indexPollMs);
}

void LibraryManager::timerCallback()
{
    if (! dirty.load())
    {
        timerWanted = false;
        stopTimer();
        // A change between the look and the stop started no timer: start it again.
        if (dirty.load() && ! timerWanted.exchange (true))
            startTimer (indexPollMs);
        return;
    }
    // While the library settles the timer sleeps until the settle time is due, not in ticks;
    // a change meanwhile moves the due time on, which the next tick finds.
    const auto sinceChange = juce::Time::getMillisecondCounter() - lastChangeTick.load();
    if (sinceChange < (juce::uint32) writeDelayMs)
    {
        startTimer (juce::jmax (1, writeDelayMs - (int) sinceChange));
        return;
    }
    if (writer.isThreadRunning())
    {
        startTimer (indexPollMs); // the next tick starts it again
        return;
    }
    dirty = false;
    startTimer (indexPollMs);
    writer.startThread();
}

LibraryManager::IndexWriter::~IndexWriter() { stopThreadCooperatively (*this, 10000); }

void LibraryManager::IndexWriter::run()
{
    if (! owner.writeIndexFiles())
        owner.dirty = true; // tried again once changes settle
}

bool LibraryManager::writeIndexFiles()
{
    std::array<juce::ValueTree, numIndexFiles> copies;
    juce::ValueTree settings ("settings");
    {
        const juce::ScopedLock sl (libraryLock);
        const std::array<juce::ValueTree*, numIndexFiles> trees { &samples, &tracks, &presets, &packs };
        for (size_t i = 0; i < copies.size(); ++i)
            if (indexRead[i].load())
                copies[i] = trees[i]->createCopy();
        writeSettings (settings);
    }

    const juce::ScopedLock wl (writeLock);
    bool ok = true;
    for (size_t i = 0; i < copies.size(); ++i)
        if (copies[i].isValid())
            ok = writeIndex (indexFile (indexNames[i]), copies[i]) && ok;
    ok = writeIndex (indexFile ("Settings"), settings) && ok;
    if (ok)
        ++indexWrites;
    return ok;
}

void LibraryManager::readSettings (juce::ValueTree settings)
{
    if (! settings.isValid())
        return;
    settings.getOrCreateChildWithName ("Library", nullptr);
    auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);
    for (auto child : pathList)
    {
        const auto path = child.getProperty ("path").toString();
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        const juce::File folder (path);
        if (folder.exists())
            libraryFolders.addIfNotAlreadyThere (folder);
    }
}

void LibraryManager::writeSettings (juce::ValueTree settings) const
{
    settings.getOrCreateChildWithName ("Library", nullptr);
    auto pathList = settings.getOrCreateChildWithName ("PathList", nullptr);
    for (int i = 0; i < libraryFolders.getNumPaths(); ++i)
        pathList.appendChild (juce::ValueTree ("pathType").setProperty ("path", libraryFolders[i].getFullPathName(), nullptr),
                              nullptr);
}

// ---- lookups --------------------------------------------------------------------------

juce::ValueTree LibraryManager::childOfType (juce::ValueTree parent, const juce::String& type)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, nullptr);
    }
    return child;
}

juce::ValueTree LibraryManager::findItemWithProperty (const juce::Identifier& name, const juce::var& value) const
{
    const juce::ScopedLock sl (libraryLock);
    return LibraryPathIndex::walk (library, name, value);
}

juce::ValueTree LibraryManager::findItemWithPath (const juce::String& path) const
{
    const juce::ScopedLock sl (libraryLock);
    if (auto found = itemIndex->find ("path", path); found.isValid())
        return found;
    return itemIndex->find ("audioFile", path);
}

juce::ValueTree LibraryManager::findAudioItemWithFileName (const juce::String& fileName) const
{
    if (fileName.isEmpty())
        return {};
    const juce::ScopedLock sl (libraryLock);
    for (const auto& list : { samples, tracks })
        for (const auto& item : list)
            for (const auto* key : { "path", "audioFile" })
            {
                const auto p = item.getProperty (key).toString();
                if (p.isNotEmpty() && juce::File::isAbsolutePath (p))
                {
                    const juce::File file (p);
                    if (file.getFileName().equalsIgnoreCase (fileName) && file.existsAsFile())
                        return item;
                }
            }
    return {};
}

juce::ValueTree LibraryManager::getPresetTreeFor (const juce::String& processorName)
{
    const juce::ScopedLock sl (libraryLock);
    if (processorName == samplePlayerName)
        return samples;
    return childOfType (presets, processorName);
}

juce::ValueTree LibraryManager::getSample (int index) const
{
    const juce::ScopedLock sl (libraryLock);
    return samples.getChild (index);
}

juce::ValueTree LibraryManager::getSampleById (int id)
{
    if (id == -1)
        return {};
    {
        const juce::ScopedLock sl (libraryLock);
        if (auto found = samples.getChildWithProperty ("id", id); found.isValid())
            return found;
    }
    apiAdaptor.getAudioInfoById (id, false, false);
    return {};
}

bool LibraryManager::isSampleOwned (int id)
{
    auto entry = getSampleById (id);
    return entry.isValid() && (bool) entry.getProperty ("owned", false);
}

void LibraryManager::updateSampleInfo (juce::ValueTree answer)
{
    const int id = answer.getProperty ("id", -1);
    if (id == -1)
        return;
    const juce::ScopedLock sl (libraryLock);
    auto entry = samples.getChildWithProperty ("id", id);
    if (! entry.isValid())
    {
        entry = juce::ValueTree ("sample");
        entry.setProperty ("id", id, nullptr);
        samples.appendChild (entry, nullptr);
    }
    if (entry == answer)
        return;
    entry.copyPropertiesFrom (answer, nullptr);
    entry.removeAllChildren (nullptr);
    for (auto child : answer)
        entry.appendChild (child.createCopy(), nullptr);
}

juce::ValueTree LibraryManager::getPackById (const juce::String& processorName, int id)
{
    {
        const juce::ScopedLock sl (libraryLock);
        if (auto found = childOfType (packs, processorName).getChildWithProperty ("id", id); found.isValid())
            return found;
    }
    if (processorName == samplePlayerName)
        apiAdaptor.getClipPackInfo (id);
    else
        apiAdaptor.getPresetPack (id);
    return {};
}

juce::ValueTree LibraryManager::getPackByName (const juce::String& processorName, const juce::String& packName)
{
    const auto readable = makeReadableName (packName);
    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (libraryLock);
        auto owner = childOfType (packs, processorName);
        entry = owner.getChildWithProperty ("name", packName);
        if (! entry.isValid())
            entry = owner.getChildWithProperty ("name", readable);
        if (! entry.isValid())
        {
            entry = juce::ValueTree ("pack");
            entry.setProperty ("name", readable, nullptr);
            owner.appendChild (entry, nullptr);
        }
        if (readable != packName)
            entry.setProperty ("name", readable, nullptr);
        if (entry.hasProperty ("id"))
            return entry;
    }
    if (processorName == samplePlayerName)
        apiAdaptor.getClipPackInfoByName (packName);
    else
        apiAdaptor.getPresetPackByName (processorName, packName);
    return entry;
}

void LibraryManager::updatePackInfo (const juce::String& processorName, juce::ValueTree answer)
{
    if (! answer.hasProperty ("id") || ! answer.hasProperty ("name"))
        return;

    const juce::ScopedLock sl (libraryLock);
    auto owner = childOfType (packs, processorName);
    auto entry = owner.getChildWithProperty ("id", answer.getProperty ("id"));
    if (! entry.isValid())
    {
        if (auto sameName = owner.getChildWithProperty ("name", answer.getProperty ("name")); sameName.isValid())
            owner.removeChild (sameName, nullptr);
        entry = juce::ValueTree ("pack");
        owner.appendChild (entry, nullptr);
    }
    entry.copyPropertiesFrom (answer, nullptr);

    auto known = entry.getOrCreateChildWithName ("presets", nullptr);
    const auto listed = answer.getChildWithName ("presets");
    for (int i = 0; i < listed.getNumProperties(); ++i)
    {
        const auto name = listed.getProperty (listed.getPropertyName (i)).toString();
        if (! known.getChildWithProperty ("name", name).isValid())
            known.appendChild (juce::ValueTree ("preset").setProperty ("name", name, nullptr), nullptr);
    }
}

juce::StringArray LibraryManager::namesInFolders (const juce::File& first, const juce::File& second, int what,
                                                  const juce::String& pattern) const
{
    const auto key = juce::String (what) + pattern + "\n" + first.getFullPathName() + "\n" + second.getFullPathName();
    const juce::int64 stamps[2] = { FolderStamps::stampOf (first), FolderStamps::stampOf (second) };
    {
        const juce::ScopedLock sl (listingLock);
        if (auto found = folderListings.find (key); found != folderListings.end())
            if (const auto& l = found->second; l.settled && l.stamps[0] == stamps[0] && l.stamps[1] == stamps[1])
                return l.names;
    }

    const auto listedAt = FolderStamps::now();
    FolderListing listing;
    std::unordered_set<juce::String, ListedNameHash> seen;
    addNames (listing.names, seen, first, what, pattern);
    addNames (listing.names, seen, second, what, pattern);
    listing.names.sortNatural();
    listing.stamps[0] = stamps[0];
    listing.stamps[1] = stamps[1];
    listing.settled = FolderStamps::isSettled (stamps[0], listedAt) && FolderStamps::isSettled (stamps[1], listedAt);

    const juce::ScopedLock sl (listingLock);
    return (folderListings[key] = std::move (listing)).names;
}

juce::StringArray LibraryManager::getPackNames (const juce::String& processorName) const
{
    return namesInFolders (safeChildFile (sharedPresetsFolder, processorName), safeChildFile (userPresetsFolder, processorName),
                           juce::File::findDirectories, "*");
}

juce::StringArray LibraryManager::getPresetNamesInPack (const juce::String& processorName, const juce::String& packName) const
{
    // No pack: the presets lying loose in the processor's own folders.
    const auto folderOf = [&] (const juce::File& root)
    {
        const auto processorFolder = safeChildFile (root, processorName);
        return packName.isEmpty() ? processorFolder : safeChildFile (processorFolder, packName);
    };
    return namesInFolders (folderOf (sharedPresetsFolder), folderOf (userPresetsFolder), juce::File::findFiles, "*.fx");
}

void LibraryManager::downloadFromUrl (const juce::URL& url, bool asInstall)
{
    if (! url.isWellFormed())
        return;
    if (asInstall)
        if (const auto local = getLocalFileForURL (url); local != juce::File())
            installTargets.addIfNotAlreadyThere (local.getFullPathName());
    apiAdaptor.downloadToCache (url);
}

bool LibraryManager::isServiceLink (const juce::URL& url)
{
    const auto address = url.toString (false);
    const auto service = API_Adaptor::getServiceAddress();
    if (service.isEmpty() || ! API_Adaptor::isPermittedAddress (address))
        return false;
    return address.upToFirstOccurrenceOf ("://", false, false).equalsIgnoreCase (service.upToFirstOccurrenceOf ("://", false, false))
           && hostOf (address) == hostOf (service);
}

juce::String LibraryManager::hostOf (const juce::String& address)
{
    return address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false).toLowerCase();
}

bool LibraryManager::isInstallRequested (const juce::File& file) const
{
    return installTargets.contains (file.getFullPathName());
}

void LibraryManager::installDownloadedArchive (const juce::File& archive)
{
    const auto result = installPackArchive (archive, userDataRoot);
    notice() (result.complete ? "New Presets Installed" : "Install Failed");
    packsInstalled.sendChangeMessage();
    if (! result.refused.isEmpty())
        if (auto& refusal = archiveRefusalNotice())
        {
            juce::StringArray names;
            for (const auto& name : result.refused)
                names.add (archive.getFileName() + ": " + name);
            refusal (names);
        }
    // Deleted even when damaged: it can be fetched again.
    archive.deleteFile();
}

// ---- the library client's answers ------------------------------------------------------

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &apiAdaptor)
    {
        if (apiAdaptor.getResponseCount() > 9)
            apiAdaptor.expireResponses();
        const auto answers = apiAdaptor.getResponses();
        for (int i = answers.size(); --i >= 0;)
            handleAnswer (answers.getReference (i));
    }
    sendChangeMessage();
}

void LibraryManager::handleAnswer (const API_Response& answer)
{
    const auto address = API_Adaptor::addressOf (answer.url);
    if (address.startsWith ("file"))
    {
        const juce::File file (answer.text);
        if (file.getFileExtension() == ".zip" && file.existsAsFile() && isInstallRequested (file))
        {
            installTargets.removeString (file.getFullPathName());
            installDownloadedArchive (file);
            apiAdaptor.removeResponse (answer);
        }
        apiAdaptor.expireResponses();
        return;
    }

    const auto base = API_Adaptor::getServiceAddress();
    if (base.isEmpty() || ! address.startsWith (base))
        return;
    const auto path = address.substring (base.length());
    const auto tree = answer.tree;

    if (path == "clip/get_pack_info/")
    {
        updatePackInfo (samplePlayerName, tree);
    }
    else if (path == "presets/get_pack/")
    {
        if (tree.hasProperty ("plugin"))
            updatePackInfo (tree["plugin"].toString(), tree);
    }
    else if (path == "presets/list_packs/")
    {
        // An answer without its product is skipped; the older ones still count.
        const auto names = answer.url.getParameterNames();
        const auto product = answer.url.getParameterValues()[names.indexOf ("product")];
        if (product.isNotEmpty())
            for (auto child : tree.getChildWithName ("packs"))
                updatePackInfo (product, child);
    }
    else if (path == "clip/purchase/")
    {
        if (! tree.hasProperty ("clip_id"))
            return;
        const int clipId = tree["clip_id"];
        juce::ValueTree entry;
        {
            const juce::ScopedLock sl (libraryLock);
            entry = samples.getChildWithProperty ("id", clipId);
        }
        if (entry.isValid())
        {
            entry.setProperty ("owned", 1, nullptr);
            return;
        }
        // Asked once per answer: every answer to the request is itself a broadcast, which
        // would otherwise ask again while the purchase answer is stored.
        const auto key = API_Adaptor::fullTextOf (answer.url) + "@" + juce::String (answer.time);
        if (purchasesAskedFor.contains (key))
            return;
        purchasesAskedFor.add (key);
        if (purchasesAskedFor.size() > 32)
            purchasesAskedFor.remove (0);
        getSampleById (clipId);
    }
}

// ---- whole-pack downloads --------------------------------------------------------------

bool LibraryManager::isPackDownloading (int packId) const
{
    return packDownloader != nullptr && packDownloader->isRunning() && packDownloader->getPackId() == packId;
}

void LibraryManager::startPackDownload (const juce::String& plugin, int packId)
{
    // Abandons the running pass at once; the new one starts when it has let go.
    stopPackDownload();
    if (plugin.isEmpty())
        return;

    // A copy taken under the lock: later merges of the library do not reach the pass.
    juce::ValueTree pack;
    {
        const juce::ScopedLock sl (libraryLock);
        pack = childOfType (packs, plugin).getChildWithProperty ("id", packId).createCopy();
    }
    if (pack.isValid())
    {
        if (plugin == samplePlayerName)
            apiAdaptor.getClipPackInfo (packId);
        else
            apiAdaptor.getPresetPackByName (plugin, pack["name"].toString());
    }
    else
    {
        // Not known yet: the pass asks for the pack's record itself.
        pack = juce::ValueTree ("pack").setProperty ("id", packId, nullptr);
    }

    if (packDownloader == nullptr)
        packDownloader = std::make_unique<PackDownloader> (*this);
    packDownloader->start (pack, plugin);
}

void LibraryManager::stopPackDownload()
{
    if (packDownloader != nullptr)
        packDownloader->stop();
}
