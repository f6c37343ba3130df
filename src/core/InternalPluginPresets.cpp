// The processor's preset operations: files in the preset folders, the meta tree, the
// current preset's asset and stepping through the preset list.

#include "InternalPlugin.h"
#include "Constants.h"
#include "FileUtils.h"
#include "web/WebCache.h"

namespace
{
    constexpr const char* presetExtension = ".fx";
    constexpr float presetFormatVersion = 9.07f;

    /** "myPreset" -> "My Preset": a blank at each lower-to-upper change, "_" and runs of
        blanks as one blank, each word capitalised. */
    juce::String makeReadableName (const juce::String& name)
    {
        juce::String spaced;
        juce::juce_wchar previous = 0;
        for (auto c : name)
        {
            if (c == '_')
                c = ' ';
            if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (previous))
                spaced += ' ';
            spaced += c;
            previous = c;
        }
        auto words = juce::StringArray::fromTokens (spaced, " ", {});
        words.removeEmptyStrings();
        for (auto& w : words)
            w = w.substring (0, 1).toUpperCase() + w.substring (1);
        return words.joinIntoString (" ");
    }

    juce::ValueTree readPresetTree (const juce::File& file)
    {
        if (auto xml = juce::parseXML (file))
            return juce::ValueTree::fromXml (*xml);
        return {};
    }

    juce::File findNamedFile (const juce::File& folder, const juce::String& fileName)
    {
        if (folder == juce::File() || ! folder.isDirectory() || fileName.isEmpty())
            return {};
        for (auto& f : folder.findChildFiles (juce::File::findFiles, true, fileName))
            return f;
        return {};
    }
}

void InternalPlugin::setPresetMeta (juce::ValueTree preset)
{
    if (! preset.isValid())
        return;
    const juce::ScopedTryLock tl (presetLock);
    if (! tl.isLocked())
        return; // a save is writing the meta tree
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

void InternalPlugin::copyMetaFrom (juce::ValueTree source)
{
    const juce::ScopedTryLock tl (loadLock);
    if (! tl.isLocked() || ! source.isValid())
        return;
    metaTree.copyPropertiesFrom (source, nullptr);
    if (auto asset = source.getChildWithName ("asset"); asset.isValid())
        metaTree.addChild (asset.createCopy(), 0, nullptr);
}

void InternalPlugin::resetPresetTrees()
{
    // Assignment keeps the trees' listeners.
    metaTree = juce::ValueTree ("meta");
    const juce::ScopedLock sl (stateLock);
    stateTree = juce::ValueTree ("state");
}

juce::File InternalPlugin::findPreset (const juce::String& name)
{
    auto fileName = sanitiseFileName (name + presetExtension);
    if (fileName.isEmpty())
        return {};
    if (auto f = findNamedFile (safeChildFile (userPresetsFolder, getName()), fileName); f != juce::File())
        return f;
    return findNamedFile (safeChildFile (sharedPresetsFolder, getName()), fileName);
}

void InternalPlugin::addPresetFromFile (const juce::String& name)
{
    auto file = findPreset (name);
    if (! file.existsAsFile())
        return;
    auto tree = readPresetTree (file);
    if (! tree.isValid())
        return;
    tree.removeProperty ("state", nullptr);
    tree.setProperty ("name", name, nullptr);
    tree.setProperty ("path", file.getFullPathName(), nullptr);
    for (auto existing : presetsTree)
        if (existing.getProperty ("name").toString().equalsIgnoreCase (name))
        {
            existing.copyPropertiesFrom (tree, nullptr);
            return;
        }
    presetsTree.appendChild (tree, nullptr);
    presetNames.addIfNotAlreadyThere (name, true);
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

void InternalPlugin::loadPreset (const juce::String& requested, bool reload)
{
    lastPresetRequest = requested;
    presetLoaded = true;
    const auto name = makeReadableName (requested);
    if (name.isEmpty())
        return;
    auto file = findPreset (name);
    if (! reload && getCurrentPresetName().equalsIgnoreCase (name))
        return;

    awaitedPreset = name;
    const auto productFolder = safeChildFile (userPresetsFolder, getName());
    const auto pack = metaTree.getProperty ("pack", "User").toString();
    auto target = file.existsAsFile() ? file : API_Adaptor::presetDownloadTarget (name, getName(), pack);
    if (target != juce::File() && webClient.isDownloading (target.getFullPathName()))
        return; // the arriving download loads it

    if (! file.existsAsFile())
    {
        webClient.downloadPreset (name, getName(), pack);
        return;
    }
    awaitedPreset.clear();

    auto tree = readPresetTree (file);
    if (! tree.isValid() || tree.getNumProperties() == 0)
    {
        file.deleteFile(); // unreadable: fetched again next time
        return;
    }

    metaTree.setProperty ("name", name, nullptr);
    metaTree.setProperty ("preset_name", name, nullptr);
    metaTree.setProperty ("path", file.getFullPathName(), nullptr);
    metaTree.setProperty ("file", file.getRelativePathFrom (productFolder), nullptr);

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
    setPresetMeta (tree);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    sendChangeMessage();
}

void InternalPlugin::savePreset()
{
    if (isLoadingOrBusy())
        return;
    const juce::ScopedLock sl (presetLock);

    metaTree.setProperty ("product_name", getName(), nullptr);
    metaTree.setProperty ("product_version", "9.07", nullptr);

    juce::MemoryBlock state;
    getStateInformation (state);
    juce::StringArray hexBytes;
    for (size_t i = 0; i < state.getSize(); ++i)
        hexBytes.add (juce::String::toHexString ((int) static_cast<const juce::uint8*> (state.getData())[i]).paddedLeft ('0', 2));

    juce::ValueTree tree ("Preset");
    tree.appendChild (getAssetNode().createCopy(), nullptr);
    for (int i = 0; i < metaTree.getNumProperties(); ++i)
    {
        auto key = metaTree.getPropertyName (i).toString();
        if (! key.equalsIgnoreCase ("owned") && ! key.equalsIgnoreCase ("state"))
            tree.setProperty (key, metaTree.getProperty (key), nullptr);
    }
    if (! hexBytes.isEmpty())
        tree.setProperty ("state", hexBytes.joinIntoString (" "), nullptr);

    auto name = tree.getProperty ("name").toString();
    if (name.isEmpty())
        name = tree.getProperty ("preset_name").toString();
    if (name.isEmpty())
        return;
    tree.setProperty ("preset_name", name, nullptr);

    const auto folder = safeChildFile (userPresetsFolder, getName());
    const auto pack = getSharedData().isAdminUser() ? tree.getProperty ("pack", "Core").toString() : juce::String ("User");
    const auto packFolder = safeChildFile (folder, pack);
    const auto target = safeChildFile (packFolder, name + presetExtension);
    if (folder == juce::File() || packFolder == juce::File() || target == juce::File())
        return;

    folder.getChildFile (target.getFileName()).deleteFile();
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, target.getFileName()))
        if (f.getParentDirectory().getFileNameWithoutExtension() != pack)
            f.deleteFile();

    auto xml = tree.createXml();
    if (xml == nullptr)
        return;
    const auto text = withCrLf (xml->toString());
    writeFileSafely (target, [&text] (juce::OutputStream& out) { return out.writeText (text, false, false, nullptr); });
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
