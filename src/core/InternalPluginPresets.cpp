// The processor's preset operations: files in the preset folders, the meta tree, the
// current preset's asset and stepping through the preset list.

#include "InternalPlugin.h"
#include "Constants.h"
#include "FileUtils.h"
#include "web/WebCache.h"
#include "presets_library/PresetFiles.h"
#include "presets_library/PresetSearcher.h"
#include "presets_library/LibraryManager.h"
#include "MySharedData.h"
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* presetExtension = ".fx";
    constexpr float presetFormatVersion = 9.07f;

    /** The last preset whose download any processor asked for: one immediate repeat is dropped. */
    juce::SpinLock lastDownloadLock;
    juce::String lastDownloadName;

    /** Ownership comes from the store only: a file's "owned" is dropped at every depth. */
    void removeOwnedEverywhere (juce::ValueTree tree)
    {
        for (int i = tree.getNumProperties(); --i >= 0;)
            if (tree.getPropertyName (i).toString().equalsIgnoreCase ("owned"))
                tree.removeProperty (tree.getPropertyName (i), nullptr);
        for (auto child : tree)
            removeOwnedEverywhere (child);
    }

    /** The asset's preferred link, with the retired media host number mapped to the live one. */
    juce::String assetLinkOf (const juce::ValueTree& asset)
    {
        for (auto* key : { "download_link", "audio_link", "preview_link" })
            if (asset.hasProperty (key))
                return asset.getProperty (key).toString().replace ("/API/Media/7310/", "/API/Media/1/");
        return {};
    }

    /** When a scan's new list replaces another, each entry of the new list takes what the old
        entry of its name held and it lacks (the store's id, ownership, price, title, the item),
        so replacing the list loses no record; current is skipped (it moves over by itself). The
        new list may be the library's tree: the caller holds the library lock. */
    void keepPresetRecordsOf (const juce::ValueTree& oldList, juce::ValueTree list, const juce::ValueTree& current)
    {
        if (! oldList.isValid() || oldList == list || oldList.getNumChildren() == 0)
            return;
        std::unordered_map<juce::String, juce::ValueTree> scanned;
        scanned.reserve ((size_t) list.getNumChildren());
        for (auto entry : list)
            scanned.emplace (makeReadableName (entry.getProperty ("name").toString()), entry);
        static const juce::Identifier assetId ("asset");
        for (const auto& old : oldList)
        {
            if (old == current)
                continue;
            const auto found = scanned.find (makeReadableName (old.getProperty ("name").toString()));
            if (found == scanned.end())
                continue;
            auto entry = found->second;
            for (int p = 0; p < old.getNumProperties(); ++p)
                if (const auto key = old.getPropertyName (p); ! entry.hasProperty (key))
                    entry.setProperty (key, old.getProperty (key), nullptr);
            if (auto asset = old.getChildWithName (assetId); asset.isValid() && ! entry.getChildWithName (assetId).isValid())
                entry.addChild (asset.createCopy(), 0, nullptr);
        }
    }
}

void InternalPlugin::setPresetMeta (juce::ValueTree info)
{
    if (! info.isValid())
        return;

    bool fetchNewer = false;
    juce::String entryName;
    {
        // Waits: holders keep the lock only while they change the trees.
        const juce::ScopedLock sl (presetLock);
        const auto name = info.getProperty ("name").toString();
        if (name.isEmpty() || info.getProperty ("product_name").toString() != getName())
            return;

        auto entry = getPresetNode (name);
        if (entry == info)
            return;

        const int entryId = entry.getProperty ("id", -1);
        const int infoId = info.getProperty ("id", -1);
        if (entryId == -1 || entryId == infoId)
        {
            if (info.getType().toString().equalsIgnoreCase ("asset"))
                return;
            const double entryVersion = entry.getProperty ("product_version", 0.0);
            const double infoVersion = info.getProperty ("product_version", 0.0);
            if (entryVersion > infoVersion && entryVersion > 1.0)
                return;
            fetchNewer = entryVersion < infoVersion && entryVersion > 1.0;
            entryName = entry.getProperty ("name").toString();

            for (int i = 0; i < info.getNumProperties(); ++i)
            {
                const auto key = info.getPropertyName (i);
                const auto keyText = key.toString();
                const auto value = info.getProperty (key);
                if (keyText.equalsIgnoreCase ("state") || keyText.equalsIgnoreCase ("dirty"))
                    continue;
                if ((keyText.equalsIgnoreCase ("name") || keyText.equalsIgnoreCase ("preset_name")) && value.toString().isEmpty())
                    continue;
                if (keyText.equalsIgnoreCase ("id"))
                {
                    if (! entry.hasProperty (key))
                        entry.setProperty (key, value, nullptr);
                    continue;
                }
                if (keyText.equalsIgnoreCase ("owned"))
                {
                    if (! (bool) entry.getProperty (key, false) && (bool) value)
                        entry.setProperty (key, true, nullptr);
                    continue;
                }
                if (keyText == "download_link" && value.toString().endsWith ("fx"))
                    continue;
                if (entry.getProperty (key).toString() != value.toString())
                    entry.setProperty (key, value, nullptr);
            }

            for (auto* key : { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                               "fendrasoly_asset_id", "fendrasoly_producer_name" })
                entry.removeProperty (key, nullptr);
        }
        else
        {
            if (entry.getProperty ("name").toString().equalsIgnoreCase (name))
            {
                entry.removeAllChildren (nullptr);
                entry.removeAllProperties (nullptr);
                entry.copyPropertiesAndChildrenFrom (info, nullptr);
            }
            return;
        }
    }

    // The local file stays until the newer one has arrived completely.
    if (fetchNewer)
        downloadPresetFile (entryName);
    sendChangeMessage();
}

void InternalPlugin::copyMetaFrom (juce::ValueTree source)
{
    const juce::ScopedLock sl (presetLock);
    if (metaTree != source)
    {
        if (source.isValid())
            metaTree.copyPropertiesFrom (source, nullptr);
        else
            metaTree.removeAllProperties (nullptr);
    }
    if (auto asset = source.getChildWithName ("asset"); asset.isValid())
    {
        // One "asset" child: the source's replaces the old one.
        for (auto old = metaTree.getChildWithName ("asset"); old.isValid(); old = metaTree.getChildWithName ("asset"))
            metaTree.removeChild (old, nullptr);
        metaTree.addChild (asset.createCopy(), 0, nullptr);
    }
    if (auto state = metaTree.getChildWithName ("state"); state.isValid())
        metaTree.removeChild (state, nullptr);
}

void InternalPlugin::resetPresetTrees()
{
    // Assignment keeps the trees' listeners.
    {
        const juce::ScopedLock pl (presetLock);
        metaTree = juce::ValueTree ("meta");
    }
    const juce::ScopedLock sl (stateLock);
    stateTree = juce::ValueTree ("state");
}

juce::File InternalPlugin::locateOwnPresetFile (const juce::String& name)
{
    return locatePresetFile (getName(), name);
}

juce::File InternalPlugin::findPresetFile (const juce::String& presetName)
{
    const auto wanted = presetName + presetExtension;
    const auto folder = safeChildFile (userPresetsFolder, getName());
    if (presetName.isEmpty() || folder == juce::File() || ! folder.isDirectory())
        return {};
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName() == wanted)
            return entry.getFile();
    return {};
}

void InternalPlugin::readPresetFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    auto xml = juce::parseXML (file);
    if (xml == nullptr)
    {
        {
            const juce::ScopedLock sl (presetLock);
            const auto forgotten = file.getFileNameWithoutExtension();
            for (auto child : presetsTree)
                if (child.getProperty ("name").toString() == forgotten)
                {
                    presetsTree.removeChild (child, nullptr);
                    break;
                }
            presetNames.removeString (forgotten);
        }
        if (auto damaged = setAsideDamagedFile (file); damaged.existsAsFile())
            notify (damagedFileNotice (damaged));
        return;
    }
    if (xml->getNumAttributes() == 0)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (tree.getNumProperties() == 0)
        return;
    removeOwnedEverywhere (tree);

    auto name = tree.getProperty ("name").toString();
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    juce::String listed;
    {
        const juce::ScopedLock sl (presetLock);
        auto entry = getPresetNode (name);
        listed = entry.getProperty ("name").toString();
        // Files never hold ownership: what the store granted stays.
        const bool owned = entry.getProperty ("owned", false);
        entry.removeAllChildren (nullptr);
        entry.removeAllProperties (nullptr);
        entry.copyPropertiesAndChildrenFrom (tree, nullptr);
        if (! entry.hasProperty ("name"))
            entry.setProperty ("name", listed, nullptr);
        if (owned)
            entry.setProperty ("owned", true, nullptr);

        if (! presetNames.contains (listed))
        {
            presetNames.add (listed);
            presetNames.sortNatural();
        }
    }

    // A loose file in the processor's own folder goes into its pack's folder.
    const auto productFolder = safeChildFile (userPresetsFolder, getName());
    if (productFolder != juce::File()
        && file.getParentDirectory().getFullPathName().equalsIgnoreCase (productFolder.getFullPathName()))
    {
        auto pack = tree.getProperty ("pack").toString();
        if (pack.isEmpty())
            pack = "User";
        if (! isUsablePresetFileName (pack))
        {
            notify ("Preset name not usable: " + pack);
            return;
        }
        const auto packFolder = productFolder.getChildFile (pack);
        if (packFolder.createDirectory())
            file.moveFileTo (packFolder.getChildFile (file.getFileName()));
    }
}

void InternalPlugin::downloadPresetFile (const juce::String& name)
{
    {
        const juce::SpinLock::ScopedLockType sl (lastDownloadLock);
        if (name == lastDownloadName)
        {
            lastDownloadName.clear();
            return;
        }
        lastDownloadName = name;
    }

    juce::String readable, pack;
    {
        const juce::ScopedLock sl (presetLock);
        auto entry = getPresetNode (name);
        readable = entry.getProperty ("name").toString();
        pack = entry.getProperty ("pack").toString();
    }
    if (pack.isEmpty())
        pack = "User";
    for (const auto& part : { readable, pack })
        if (! isUsablePresetFileName (part))
        {
            notify ("Preset name not usable: " + part);
            return;
        }

    const auto productFolder = safeChildFile (userPresetsFolder, getName());
    if (productFolder == juce::File())
        return;
    juce::File target;
    if (auto existing = locateOwnPresetFile (readable); existing.existsAsFile() && existing.isAChildOf (productFolder))
    {
        target = replacementFileFor (existing);
        if (! webClient.isDownloading (target.getFullPathName()))
            target.deleteFile(); // left over from an interrupted run
    }
    else
    {
        target = productFolder.getChildFile (pack).getChildFile (readable + presetExtension);
    }
    webClient.downloadPresetInto (readable, getName(), target);
}

void InternalPlugin::forgetLastPresetDownload()
{
    const juce::SpinLock::ScopedLockType sl (lastDownloadLock);
    lastDownloadName.clear();
}

void InternalPlugin::requestPresetInfo (bool synchronous)
{
    if (! isTopLevel() || ! metaTree.isValid())
        return;
    int id = -1;
    juce::String name;
    {
        // Waits: a skipped request would leave the preset without its record.
        const juce::ScopedLock sl (presetLock);
        id = metaTree.getProperty ("id", -1);
        name = metaTree.getProperty ("name").toString();
        if (name.isEmpty())
            name = metaTree.getProperty ("preset_name").toString();
    }
    if (id != -1)
        webClient.getPresetById (id, synchronous);
    else if (name.isNotEmpty())
        webClient.getPresetByName (getName(), name, synchronous);
}

juce::ValueTree InternalPlugin::getAssetNode()
{
    return metaTree.getOrCreateChildWithName ("asset", nullptr);
}

int InternalPlugin::getAssetId() const
{
    const int id = metaTree.getChildWithName ("asset").getProperty ("id", -1);
    if (id != -1)
        return id;
    const int assetId = metaTree.getProperty ("asset_id", -1);
    return assetId != -1 ? assetId : (int) metaTree.getProperty ("asset_clip", -1);
}

juce::URL InternalPlugin::getAssetUrl() const
{
    const auto link = assetLinkOf (metaTree.getChildWithName ("asset"));
    // A stale host: the record is asked for anew, once per item, as a record may still name it.
    if (link.contains ("radaz-iduver"))
        if (const int id = getAssetId(); staleLinkAskedFor.exchange (id) != id)
            const_cast<InternalPlugin*> (this)->refreshAssetInfo (false);
    return link.isEmpty() ? juce::URL() : juce::URL (link);
}

juce::File InternalPlugin::getAssetFile() const
{
    auto url = getAssetUrl();
    return url.isEmpty() ? juce::File() : getLocalFileForURL (url);
}

void InternalPlugin::applyAssetInfo (juce::ValueTree answer)
{
    if (! answer.isValid())
        return;
    getSharedData().getLibraryManager().updateSampleInfo (answer.createCopy());
    if (! answer.hasProperty ("id"))
        return;

    bool fetch = false;
    juce::URL url;
    {
        // Waits: the record would otherwise be lost while a save runs.
        const juce::ScopedLock sl (presetLock);
        const int recordId = answer.getProperty ("id", -1);
        auto asset = getAssetNode();
        const int assetId = asset.getProperty ("id", -1);
        if (recordId == -1 || (assetId != -1 && assetId != recordId))
            return;
        const bool available = isAvailable();
        for (int i = 0; i < answer.getNumProperties(); ++i)
        {
            const auto key = answer.getPropertyName (i);
            if (key.toString().equalsIgnoreCase ("owned"))
            {
                if (available || (bool) answer.getProperty (key))
                    asset.setProperty ("owned", true, nullptr);
                continue;
            }
            asset.setProperty (key, answer.getProperty (key), nullptr);
        }
        // Not getAssetUrl: a record still naming a stale host must not ask again and again.
        const auto link = assetLinkOf (asset);
        url = link.isEmpty() ? juce::URL() : juce::URL (link);
        fetch = ! url.isEmpty() && ! getLocalFileForURL (url).existsAsFile();
    }
    if (fetch)
        webClient.downloadToCache (url);
    sendChangeMessage();
}

void InternalPlugin::refreshAssetInfo (bool wait)
{
    if (! metaTree.isValid())
        return;
    // The message thread never waits for the service: its look-ups are queued and their
    // answers reach applyAssetInfo through the answer handler.
    const bool mayWait = ! juce::MessageManager::existsAndIsCurrentThread();
    const int id = getAssetId();
    if (id == -1)
    {
        if (metaTree.hasProperty ("asset_id"))
        {
            if (const int v = metaTree.getProperty ("asset_id"); v != 0)
            {
                const auto answer = webClient.getAudioInfoById (v, mayWait, false);
                if (mayWait)
                    applyAssetInfo (answer.tree);
            }
        }
        else if (metaTree.hasProperty ("SampleBankName"))
        {
            const auto fileName = metaTree.getProperty ("SampleBankName").toString() + "_sample.flac";
            if (! mayWait)
            {
                assetLookupFileName = fileName;
                webClient.getAudioInfoByFilename (fileName, {}, false);
            }
            else
            {
                applyAssetInfo (webClient.getAudioInfoByFilename (fileName, {}, true).tree);
            }
        }
        return;
    }
    // The asset keeps its links until a record of this id arrives: offline, saves still hold them.
    const bool waiting = wait && mayWait;
    const auto answer = webClient.getAudioInfoById (id, waiting, isAvailable());
    if (waiting && (int) answer.tree.getProperty ("id", -1) == id)
        applyAssetInfo (answer.tree);
}

void InternalPlugin::fillMetaFromPreset (juce::ValueTree preset)
{
    if (! preset.isValid())
        return;
    const juce::ScopedLock sl (presetLock);
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        auto key = preset.getPropertyName (i);
        if (key.toString() != "state")
            metaTree.setProperty (key, preset.getProperty (key), nullptr);
    }
    if (! metaTree.hasProperty ("name") && preset.hasProperty ("preset_name"))
        metaTree.setProperty ("name", preset.getProperty ("preset_name"), nullptr);
    if (auto asset = preset.getChildWithName ("asset"); asset.isValid())
    {
        if (auto old = metaTree.getChildWithName ("asset"); old.isValid())
            metaTree.removeChild (old, nullptr);
        metaTree.addChild (asset.createCopy(), 0, nullptr);
    }
}

void InternalPlugin::mergeLoadedPreset (juce::ValueTree preset)
{
    setPresetMeta (preset);
    // A store record never says whether a file was changed; the loaded file itself does.
    if (preset.hasProperty ("dirty"))
    {
        const juce::ScopedLock sl (presetLock);
        metaTree.setProperty ("dirty", preset.getProperty ("dirty"), nullptr);
    }
    // The file's item joins the entry unless the entry already holds a record of that item,
    // whose store-merged values (ownership, links) are newer than the file's.
    if (auto asset = preset.getChildWithName ("asset"); asset.isValid())
    {
        const juce::ScopedLock sl (presetLock);
        auto current = metaTree.getChildWithName ("asset");
        const int fileId = asset.getProperty ("id", -1);
        if (current.isValid() && fileId != -1 && (int) current.getProperty ("id", -1) == fileId)
        {
            for (int i = 0; i < asset.getNumProperties(); ++i)
                if (const auto key = asset.getPropertyName (i); ! current.hasProperty (key))
                    current.setProperty (key, asset.getProperty (key), nullptr);
        }
        else
        {
            if (current.isValid())
                metaTree.removeChild (current, nullptr);
            metaTree.addChild (asset.createCopy(), 0, nullptr);
        }
    }
}

void InternalPlugin::detachMetaFromPresetsEntry()
{
    const juce::ScopedLock sl (presetLock);
    if (metaTree.getParent().isValid())
        metaTree = juce::ValueTree ("meta");
}

void InternalPlugin::loadPreset (const juce::String& requested, bool reload)
{
    lastPresetRequest = requested;
    presetLoaded = true;
    const auto name = makeReadableName (requested);
    if (name.isEmpty())
        return;
    auto file = locateOwnPresetFile (name);
    if (! reload && getCurrentPresetName().equalsIgnoreCase (name))
        return;
    // A load or session apply still running would overwrite the preset being loaded.
    if (isLoadingOrBusy())
        stopLoadSave();
    if (reload)
        forgetLastPresetDownload();

    awaitedPreset = name;
    const auto productFolder = safeChildFile (userPresetsFolder, getName());
    {
        juce::String pack;
        {
            const juce::ScopedLock sl (presetLock);
            pack = getPresetNode (name).getProperty ("pack", "User").toString();
        }
        const auto target = file.existsAsFile() ? file
                                                : safeChildFile (safeChildFile (productFolder, pack), name + presetExtension);
        if (target != juce::File() && webClient.isDownloading (target.getFullPathName()))
            return; // the arriving download loads it
    }
    if (! file.existsAsFile())
    {
        downloadPresetFile (name);
        return;
    }
    awaitedPreset.clear();

    double known = 0.0;
    {
        // From here on the current preset's record is its presets entry: records merged
        // into the entry later (store id, ownership, price, an upload's answer) are the
        // current preset's.
        const juce::ScopedLock sl (presetLock);
        metaTree = getPresetNode (name);
        known = metaTree.getProperty ("product_version", 0.0);
        metaTree.setProperty ("name", name, nullptr);
        metaTree.setProperty ("preset_name", name, nullptr);
        metaTree.setProperty ("path", file.getFullPathName(), nullptr);
        metaTree.setProperty ("file", file.getRelativePathFrom (productFolder), nullptr);
    }
    {
        const juce::ScopedLock sl (stateLock);
        stateTree = juce::ValueTree ("state");
    }

    auto tree = readXmlTreeFile (file, [this] (const juce::String& text) { notify (text); });
    if (! tree.isValid())
        return;
    removeOwnedEverywhere (tree);

    // Compared in single precision: a file written as "9.07" is not older than the program.
    const auto version = (float) (double) tree.getProperty ("product_version", -1.0);
    if (version == -1.0f || version < presetFormatVersion)
        requestPresetInfo (false);
    if (known != 0.0 && version < (float) known)
        downloadPresetFile (name); // beside the local file, which loads meanwhile

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (tree.getProperty ("state").toString());
    if (bytes.isEmpty())
    {
        // Unusable: set aside rather than deleted, so a hand-made file is not lost.
        if (auto damaged = setAsideDamagedFile (file); damaged.existsAsFile())
            notify (damagedFileNotice (damaged));
        return;
    }
    {
        const juce::ScopedValueSetter<bool> loading (applyingPresetFile, true);
        setStateFromMemory (bytes.getData(), (int) bytes.getSize(), false);
    }
    tree.removeProperty ("state", nullptr);
    mergeLoadedPreset (tree);
    tellHostDisplayChanged (ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

namespace
{
    /** Every file below folder whose whole name equals fileName, ignoring case (never a pattern). */
    juce::Array<juce::File> findSameNamedFiles (const juce::File& folder, const juce::String& fileName)
    {
        juce::Array<juce::File> found;
        if (! folder.isDirectory())
            return found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
            if (entry.getFile().getFileName().equalsIgnoreCase (fileName))
                found.add (entry.getFile());
        return found;
    }
}

bool InternalPlugin::savePreset()
{
    if (isLoadingOrBusy())
        return false;

    juce::MemoryBlock state;
    getStateInformation (state);

    // Held for the whole save: merges wait instead of changing the tree mid-write.
    const juce::ScopedLock sl (presetLock);
    metaTree.setProperty ("product_name", getName(), nullptr);
    metaTree.setProperty ("product_version", "9.07", nullptr);
    getAssetNode();
    auto tree = makePresetFileTree (metaTree, state);
    removeOwnedEverywhere (tree);

    auto name = tree.getProperty ("name").toString();
    if (name.isEmpty())
        name = tree.getProperty ("preset_name").toString();
    if (name.isEmpty())
        return false;
    tree.setProperty ("preset_name", name, nullptr);

    const auto folder = safeChildFile (userPresetsFolder, getName());
    const auto pack = getSharedData().isAdminUser() ? tree.getProperty ("pack", "Core").toString() : juce::String ("User");
    for (const auto& part : { name, pack })
        if (! isUsablePresetFileName (part))
        {
            notify ("Preset name not usable: " + part);
            return false;
        }
    const auto packFolder = safeChildFile (folder, pack);
    const auto target = safeChildFile (packFolder, name + presetExtension);
    if (folder == juce::File() || packFolder == juce::File() || target == juce::File())
    {
        notify ("Preset name not usable: " + name);
        return false;
    }

    if (! writePresetFile (target, tree))
    {
        notify ("Preset could not be saved");
        return false;
    }
    target.setLastModificationTime (juce::Time::getCurrentTime());

    // Other copies go only once the new file is in place.
    for (const auto& other : findSameNamedFiles (folder, target.getFileName()))
        if (other != target && other.getParentDirectory().getFullPathName() != packFolder.getFullPathName())
            other.deleteFile();
    sendChangeMessage();
    return true;
}

void InternalPlugin::forgetPreset (const juce::String& name)
{
    if (auto file = locateOwnPresetFile (name); file.existsAsFile())
        file.deleteFile();
    refreshPresetList();
}

void InternalPlugin::reloadCurrentPreset()
{
    const auto name = getCurrentPresetName();
    if (name.isEmpty())
        return;
    // The local file stays until its replacement has arrived; the arrival loads it.
    forgetLastPresetDownload();
    awaitedPreset = makeReadableName (name);
    downloadPresetFile (name);
}

juce::var InternalPlugin::getStateValue (const juce::Identifier& key, const juce::var& defaultValue) const
{
    return stateTree.getProperty (key, defaultValue);
}

void InternalPlugin::setStateValue (const juce::Identifier& key, const juce::var& value)
{
    // ValueTree announces a property change only when the value differs.
    stateTree.setProperty (key, value, nullptr);
}

void InternalPlugin::clearPreset()
{
    resetPresetTrees();
    if (metaTree.isValid())
        sendChangeMessage();
    tellHostDisplayChanged (ChangeDetails().withProgramChanged (true));
}

void InternalPlugin::setProgramNameOverride (int index, const juce::String& name)
{
    if (index < 0)
        return;
    while (programNameOverrides.size() <= index)
        programNameOverrides.add ({});
    programNameOverrides.set (index, name);
}

juce::String InternalPlugin::getProgramDisplayName (int index)
{
    if (! juce::isPositiveAndBelow (index, programNameOverrides.size()))
        return {};
    const auto name = programNameOverrides[index];
    return name.isNotEmpty() ? name : getProgramName (index);
}

juce::StringArray InternalPlugin::getPresetNames()
{
    refreshPresetList();
    const juce::ScopedLock sl (presetLock);
    return presetNames;
}

void InternalPlugin::setPresetNames (const juce::StringArray& names)
{
    const juce::ScopedLock sl (presetLock);
    presetNames = names;
}

void InternalPlugin::refreshPresetList()
{
    if (presetSearcher != nullptr)
        presetSearcher->requestFolderScan();
}

void InternalPlugin::setPresetList (juce::ValueTree list)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        auto* thread = juce::Thread::getCurrentThread();
        if (thread != nullptr && thread->threadShouldExit())
        {
            // Stopped: the tree is taken, no name added, nothing sorted, no message.
            const juce::ScopedLock sl (presetLock);
            presetsTree = list;
            return;
        }
        // The lists belong to the message thread, which reads them without waiting.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this), list]
        {
            if (auto* self = weak.get())
                self->setPresetList (list);
        });
        return;
    }

    {
        const juce::ScopedLock sl (presetLock);
        {
            const juce::ScopedLock ll (getSharedData().getLibraryManager().libraryLock);
            keepPresetRecordsOf (presetsTree, list, metaTree);
        }
        presetsTree = list;
        keepCurrentEntryIn (presetsTree);
        // Names met so far, case-blind, so a long list is merged in one pass.
        std::unordered_set<juce::String> known;
        known.reserve ((size_t) (presetNames.size() + list.getNumChildren()));
        for (const auto& name : presetNames)
            known.insert (name.toLowerCase());
        for (auto child : list)
        {
            const auto name = makeReadableName (child.getProperty ("name").toString());
            if (name.isNotEmpty() && known.insert (name.toLowerCase()).second)
                presetNames.add (name);
        }
        presetNames.sort (true);
    }
    sendChangeMessage();
}

void InternalPlugin::keepCurrentEntryIn (juce::ValueTree list)
{
    // Only a meta tree that is an entry of the replaced list: a copy stays a copy.
    auto oldList = metaTree.getParent();
    if (! oldList.isValid() || oldList == list)
        return;
    const auto name = metaTree.getProperty ("name").toString();
    if (name.isEmpty())
        return;
    // The list may be the library's tree, which its scanners change under its lock.
    const juce::ScopedLock ll (getSharedData().getLibraryManager().libraryLock);
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        auto scanned = list.getChild (i);
        if (makeReadableName (scanned.getProperty ("name").toString()) != name)
            continue;
        // The scan read the file; the entry also holds what the store merged since.
        for (int p = 0; p < scanned.getNumProperties(); ++p)
            if (const auto key = scanned.getPropertyName (p); ! metaTree.hasProperty (key))
                metaTree.setProperty (key, scanned.getProperty (key), nullptr);
        oldList.removeChild (metaTree, nullptr);
        list.removeChild (i, nullptr);
        list.addChild (metaTree, i, nullptr);
        return;
    }
    // A scan that did not see its file (yet) still lists the preset that is loaded.
    oldList.removeChild (metaTree, nullptr);
    list.appendChild (metaTree, nullptr);
}

void InternalPlugin::moveMetaToEntry (const juce::String& name)
{
    const juce::ScopedLock sl (presetLock);
    // A loaded preset's record that a replaced list left outside joins the list first, so
    // the entry it came from keeps the record when the meta moves on.
    if (metaTree.hasType ("Preset") && metaTree.getParent() != presetsTree)
        getPresetNode (metaTree.getProperty ("name").toString());
    // A copy (nothing loaded yet) is edited in place; so is the entry of that very name.
    if (! metaTree.getParent().isValid() || name.isEmpty()
        || makeReadableName (metaTree.getProperty ("name").toString()) == makeReadableName (name))
        return;
    auto entry = getPresetNode (name);
    if (entry == metaTree)
        return;
    entry.copyPropertiesAndChildrenFrom (metaTree, nullptr);
    metaTree = entry;
}

void InternalPlugin::importPresetFile (const juce::String& name)
{
    const auto file = locateOwnPresetFile (name);
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    readPresetFile (file);
    sendChangeMessage();
}

juce::ValueTree InternalPlugin::getPacks()
{
    juce::StringArray packs;
    {
        const juce::ScopedLock sl (presetLock);
        // One library look-up per pack, not per preset.
        for (auto entry : presetsTree)
            packs.addIfNotAlreadyThere (entry.getProperty ("pack").toString());
    }
    auto& library = getSharedData().getLibraryManager();
    for (const auto& pack : packs)
    {
        auto record = library.getPackByName (getName(), pack);
        const juce::ScopedLock sl (library.libraryLock);
        if (record.isValid())
            record.getOrCreateChildWithName ("presets", nullptr);
    }
    return packsTree;
}

juce::StringArray InternalPlugin::getPresetNamesInPack (const juce::String& packName)
{
    return getSharedData().getLibraryManager().getPresetNamesInPack (getName(), packName);
}

juce::StringArray InternalPlugin::getPackNames()
{
    return getSharedData().getLibraryManager().getPackNames (getName());
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    juce::String name;
    {
        const juce::ScopedLock sl (presetLock);
        name = presetNames[index];
    }
    loadPreset (name, false);
}

void InternalPlugin::loadNextPreset()
{
    int n = 0, i = -1;
    {
        const juce::ScopedLock sl (presetLock);
        n = presetNames.size();
        i = presetNames.indexOf (getCurrentPresetName(), true);
    }
    if (n > 0)
        loadPresetAtIndex ((i + 1) % n);
}

void InternalPlugin::loadPreviousPreset()
{
    int n = 0, i = -1;
    {
        const juce::ScopedLock sl (presetLock);
        n = presetNames.size();
        i = presetNames.indexOf (getCurrentPresetName(), true);
    }
    // The remainder keeps the dividend's sign: from "not in the list" this is the last but one.
    if (n > 0)
        loadPresetAtIndex ((n - 1 + i) % n);
}

juce::ValueTree InternalPlugin::getPresetNode (const juce::String& name)
{
    auto wanted = makeReadableName (name);
    const auto current = getCurrentPresetName();
    if (name != current && name.equalsIgnoreCase (current))
        wanted = makeReadableName (current);
    // One identifier for the walk: building it from text per child costs a string-pool look-up each.
    static const juce::Identifier nameId ("name");
    const bool currentIsOutside = metaTree.hasType ("Preset") && metaTree.getParent() != presetsTree
                                  && metaTree.getProperty (nameId).toString() == wanted;
    for (auto child : presetsTree)
    {
        if (child.getProperty (nameId).toString() != wanted)
            continue;
        if (! currentIsOutside || child == metaTree)
            return child;
        // The loaded preset's record, left outside by a replaced list, takes the place of the
        // list's entry of its name (keeping what that entry adds), so the store's records
        // merged into it stay the list's.
        for (int i = 0; i < child.getNumProperties(); ++i)
            if (const auto key = child.getPropertyName (i); ! metaTree.hasProperty (key))
                metaTree.setProperty (key, child.getProperty (key), nullptr);
        if (auto old = metaTree.getParent(); old.isValid())
            old.removeChild (metaTree, nullptr);
        const int index = presetsTree.indexOf (child);
        presetsTree.removeChild (index, nullptr);
        presetsTree.addChild (metaTree, index, nullptr);
        return metaTree;
    }
    // The loaded preset's record left the list (a replaced or pruned list): it joins again,
    // so what is merged under its name still reaches the current preset.
    if (metaTree.hasType ("Preset") && metaTree.getParent() != presetsTree && metaTree.getProperty (nameId).toString() == wanted)
    {
        if (auto old = metaTree.getParent(); old.isValid())
            old.removeChild (metaTree, nullptr);
        presetsTree.appendChild (metaTree, nullptr);
        return metaTree;
    }
    juce::ValueTree node ("Preset");
    node.setProperty ("name", wanted, nullptr);
    presetsTree.appendChild (node, nullptr);
    return node;
}

juce::ValueTree InternalPlugin::getPresetAssetNode (const juce::String& name)
{
    return getPresetNode (name).getChildWithName ("asset");
}
