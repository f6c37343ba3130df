// The processor's preset operations: files in the preset folders, the meta tree, the
// current preset's asset and stepping through the preset list.

#include "InternalPlugin.h"
#include "Constants.h"
#include "FileUtils.h"
#include "web/WebCache.h"
#include "presets_library/PresetFiles.h"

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
        tree.removeProperty ("owned", nullptr);
        for (auto child : tree)
            removeOwnedEverywhere (child);
    }

    /** True when a name from a file or the web is usable unchanged as one path element. */
    bool isUsableFileName (const juce::String& name)
    {
        return name.isNotEmpty() && sanitiseFileName (name) == name;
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
        entry.removeAllChildren (nullptr);
        entry.removeAllProperties (nullptr);
        entry.copyPropertiesAndChildrenFrom (tree, nullptr);
        if (! entry.hasProperty ("name"))
            entry.setProperty ("name", listed, nullptr);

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
        if (! isUsableFileName (pack))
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
        if (! isUsableFileName (part))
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
    if (! isTopLevel())
        return;
    const juce::ScopedTryLock tl (loadLock);
    if (! tl.isLocked())
        return;
    if (metaTree.hasProperty ("id"))
    {
        webClient.getPresetById ((int) metaTree.getProperty ("id"), synchronous);
        return;
    }
    auto name = metaTree.getProperty ("name").toString();
    if (name.isEmpty())
        name = metaTree.getProperty ("preset_name").toString();
    if (name.isNotEmpty())
        webClient.getPresetByName (getName(), name, synchronous);
}

juce::ValueTree InternalPlugin::getAssetNode()
{
    return metaTree.getOrCreateChildWithName ("asset", nullptr);
}

int InternalPlugin::getAssetId() const
{
    auto asset = metaTree.getChildWithName ("asset");
    return asset.isValid() ? (int) asset.getProperty ("id", -1) : -1;
}

juce::URL InternalPlugin::getAssetUrl() const
{
    auto asset = metaTree.getChildWithName ("asset");
    for (auto* key : { "download_link", "audio_link", "preview_link" })
        if (auto link = asset.getProperty (key).toString(); link.isNotEmpty())
            return juce::URL (link);
    return {};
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
    const juce::ScopedTryLock tl (loadLock);
    if (! tl.isLocked())
        return;
    auto asset = getAssetNode();
    for (auto* key : { "id", "owned", "download_link", "audio_link", "preview_link" })
        if (answer.hasProperty (key))
            asset.setProperty (key, answer.getProperty (key), nullptr);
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

void InternalPlugin::loadPreset (const juce::String& requested, bool reload)
{
    lastPresetRequest = requested;
    presetLoaded = true;
    const auto name = makeReadableName (requested);
    if (name.isEmpty())
        return;
    if (reload)
        forgetLastPresetDownload();
    auto file = locateOwnPresetFile (name);
    if (! reload && getCurrentPresetName().equalsIgnoreCase (name))
        return;

    awaitedPreset = name;
    const auto productFolder = safeChildFile (userPresetsFolder, getName());
    if (! file.existsAsFile())
    {
        juce::String pack;
        {
            const juce::ScopedLock sl (presetLock);
            pack = getPresetNode (name).getProperty ("pack", "User").toString();
        }
        const auto target = safeChildFile (safeChildFile (productFolder, pack), name + presetExtension);
        if (target == juce::File() || ! webClient.isDownloading (target.getFullPathName()))
            downloadPresetFile (name); // the arriving download loads it
        return;
    }
    awaitedPreset.clear();

    auto tree = readXmlTreeFile (file, [this] (const juce::String& text) { notify (text); });
    if (! tree.isValid())
        return;
    removeOwnedEverywhere (tree);

    {
        const juce::ScopedLock sl (presetLock);
        metaTree.setProperty ("name", name, nullptr);
        metaTree.setProperty ("preset_name", name, nullptr);
        metaTree.setProperty ("path", file.getFullPathName(), nullptr);
        metaTree.setProperty ("file", file.getRelativePathFrom (productFolder), nullptr);
    }

    const auto version = (float) (double) tree.getProperty ("product_version", -1.0);
    if (version < presetFormatVersion)
        requestPresetInfo (false);

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (tree.getProperty ("state").toString());
    if (bytes.isEmpty())
    {
        file.deleteFile();
        return;
    }
    setStateFromMemory (bytes.getData(), (int) bytes.getSize(), false);
    tree.removeProperty ("state", nullptr);
    fillMetaFromPreset (tree);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void InternalPlugin::savePreset()
{
    if (isLoadingOrBusy())
        return;

    juce::MemoryBlock state;
    getStateInformation (state);

    juce::ValueTree tree;
    {
        // Held only to read the meta tree; the file is written outside.
        const juce::ScopedLock sl (presetLock);
        metaTree.setProperty ("product_name", getName(), nullptr);
        metaTree.setProperty ("product_version", "9.07", nullptr);
        if (! metaTree.hasProperty ("name") && metaTree.hasProperty ("preset_name"))
            metaTree.setProperty ("name", metaTree.getProperty ("preset_name"), nullptr);
        getAssetNode();
        tree = makePresetFileTree (metaTree, state);
    }

    const auto name = tree.getProperty ("name").toString();
    if (name.isEmpty())
        return;

    const auto folder = safeChildFile (userPresetsFolder, getName());
    const auto pack = getSharedData().isAdminUser() ? tree.getProperty ("pack", "Core").toString() : juce::String ("User");
    for (const auto& part : { name, pack })
        if (! isUsableFileName (part))
        {
            notify ("Preset name not usable: " + part);
            return;
        }
    const auto packFolder = safeChildFile (folder, pack);
    const auto target = safeChildFile (packFolder, name + presetExtension);
    if (folder == juce::File() || packFolder == juce::File() || target == juce::File())
        return;

    folder.getChildFile (target.getFileName()).deleteFile();
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, target.getFileName()))
        if (f.getParentDirectory().getFileNameWithoutExtension() != pack)
            f.deleteFile();

    writePresetFile (target, tree);
    target.setLastModificationTime (juce::Time::getCurrentTime());
    sendChangeMessage();
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    loadPreset (presetNames[index], false);
}

void InternalPlugin::loadNextPreset()
{
    const int n = presetNames.size();
    if (n == 0)
        return;
    const int i = presetNames.indexOf (getCurrentPresetName(), true);
    loadPresetAtIndex ((i + 1) % n);
}

void InternalPlugin::loadPreviousPreset()
{
    const int n = presetNames.size();
    if (n == 0)
        return;
    const int i = presetNames.indexOf (getCurrentPresetName(), true);
    // The remainder keeps the dividend's sign: from "not in the list" this is the last but one.
    loadPresetAtIndex ((n - 1 + i) % n);
}

juce::ValueTree InternalPlugin::getPresetNode (const juce::String& name)
{
    auto wanted = makeReadableName (name);
    const auto current = getCurrentPresetName();
    if (name != current && name.equalsIgnoreCase (current))
        wanted = makeReadableName (current);
    for (auto child : presetsTree)
        if (child.getProperty ("name").toString() == wanted)
            return child;
    juce::ValueTree node ("Preset");
    node.setProperty ("name", wanted, nullptr);
    presetsTree.appendChild (node, nullptr);
    return node;
}

juce::ValueTree InternalPlugin::getPresetAssetNode (const juce::String& name)
{
    return getPresetNode (name).getChildWithName ("asset");
}
