/*
 * Turns preset names into file names, finds the files below the user and shared folders, and reads
 * and writes their contents. A look-up makes the name readable, asks the shared index for matches
 * and keeps the newest; reading tries XML, then the binary form, and sets aside what is neither.
 * Writing goes through a staging sibling and a rename, so a failed write leaves the old file in
 * place. Looking up and reading can therefore delete or rename files.
 */
#include "PresetFiles.h"
#include "PresetFileIndex.h"
#include <string>
#include <cstdio>
#include "core/Constants.h"
#include "core/FileUtils.h"
#include <filesystem>

namespace
{
    constexpr const char* presetExtension = ".fx";
    constexpr const char* replacementSuffix = ".replacement";

    bool isWordBreak (juce::juce_wchar c) noexcept
    {
        return juce::CharacterFunctions::isWhitespace (c) || c == '_';
    }

    /** The path with every link resolved; the plain path when it cannot be resolved. */
    juce::String resolvedPath (const juce::File& file)
    {
        std::error_code error;
        auto resolved = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);
        return error ? file.getFullPathName() : juce::String (resolved.string());
    }

    bool staysInside (const juce::File& file, const juce::File& root)
    {
        const auto base = resolvedPath (root);
        const auto path = resolvedPath (file);
        // The separator keeps a sibling with a longer name out: with root "/a/Presets",
        // "/a/Presets2/x.fx" does not count as inside.
        return base.isNotEmpty() && path.startsWith (base + juce::File::getSeparatorString());
    }

    juce::Array<juce::File> filesNamed (const juce::File& folder, const juce::String& fileName)
    {
        juce::Array<juce::File> found;
        juce::StringArray seen;
        for (const auto& file : PresetFileIndex::shared().filesNamed (folder, fileName))
        {
            // One file reached by two ways (a link to a folder of the tree) is one candidate.
            const auto real = resolvedPath (file);
            if (! seen.contains (real))
            {
                seen.add (real);
                found.add (file);
            }
        }
        // The walk's order is the file system's: sorted, "the first" means the same every time.
        std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compareNatural (b.getFullPathName()) < 0; });
        return found;
    }
}

bool isUsablePresetFileName (const juce::String& name)
{
    return name.isNotEmpty() && sanitiseFileName (name) == name;
}

juce::String makeReadableName (const juce::String& name)
{
    juce::String result;
    bool capitaliseNext = true;
    bool first = true;

    // The step clears first even after a continue, so a leading "_" still counts as a character
    // and the word after it gets a blank before it. Breaks at the end add nothing: "pad_" gives
    // "Pad".
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p, first = false)
    {
        const auto c = *p;
        // "deepNight" becomes "Deep Night" here. For "deep_Night" this step adds the blank too,
        // and the check of the last character below then prevents a second one. "AB" stays "AB",
        // since no lower-case letter comes before the B.
        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (result.getLastCharacter()))
            result << ' ';

        if (isWordBreak (c))
        {
            capitaliseNext = true;
            continue;
        }

        if (capitaliseNext)
        {
            const auto last = result.getLastCharacter();
            if (! first && ! (last != 0 && isWordBreak (last)))
                result << ' ';
            result << juce::String::charToString (juce::CharacterFunctions::toUpperCase (c));
            capitaliseNext = false;
        }
        else
        {
            result << juce::String::charToString (c);
        }
    }
    return result;
}

juce::File locatePresetFile (const juce::String& productName, const juce::String& presetName)
{
    const auto fileName = makeReadableName (presetName) + presetExtension;
    // An empty name, or one made only of blanks and "_", leaves just the extension; no file is
    // looked for.
    if (fileName == presetExtension)
        return {};

    // The first root with a match decides: when the user folder has one, copies in the shared
    // folder are neither compared nor deleted.
    for (const auto& root : { userPresetsFolder, sharedPresetsFolder })
    {
        const auto productFolder = safeChildFile (root, productName);
        auto found = filesNamed (productFolder, fileName);
        if (found.isEmpty())
            continue;

        auto chosen = found.getFirst();
        auto chosenTime = chosen.getLastModificationTime().toMilliseconds();
        for (const auto& f : found)
        {
            const auto t = f.getLastModificationTime().toMilliseconds();
            // Strictly newer, so the sorted order settles ties: with times 100, 300 and 300 the
            // second file is chosen.
            if (t > chosenTime)
            {
                chosen = f;
                chosenTime = t;
            }
        }

        // Runs only after the choice is final. A path that differs from the chosen one only in
        // case is kept, because on a file system that ignores case it is the same file.
        for (const auto& f : found)
            if (! f.getFullPathName().equalsIgnoreCase (chosen.getFullPathName()) && staysInside (f, root))
                f.deleteFile();
        return chosen;
    }
    return {};
}

juce::File setAsideDamagedFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    if (file.getSize() == 0)
    {
        file.deleteFile();
        return {};
    }
    auto damaged = file.getSiblingFile (file.getFileName() + ".damaged");
    damaged.deleteFile();
    // "Lead.fx" becomes "Lead.fx.damaged", which no longer ends in the preset extension. When the
    // rename fails the empty File tells readXmlTreeFile to send no notice.
    return file.moveFileTo (damaged) ? damaged : juce::File();
}

juce::String damagedFileNotice (const juce::File& setAside)
{
    return "Damaged file set aside: " + setAside.getFileName();
}

juce::ValueTree readXmlTreeFile (const juce::File& file, const PresetNotice& notice)
{
    if (! file.existsAsFile())
        return {};

    juce::ValueTree tree;
    // XML that parses but has a root without attributes gives an invalid tree and is set aside;
    // the binary form is tried only when the text is not XML at all.
    if (auto xml = juce::parseXML (file))
        tree = xml->getNumAttributes() > 0 ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    else if (auto binary = readValueTreeFile (file); binary.getNumProperties() > 0)
        tree = binary; // presets saved as binary value trees; any text reads as an empty one

    if (tree.isValid())
        return tree;

    if (auto damaged = setAsideDamagedFile (file); damaged.existsAsFile() && notice)
        notice (damagedFileNotice (damaged));
    return {};
}

juce::String toPresetStateText (const juce::MemoryBlock& bytes)
{
    // Filled in place: appending to a juce::String finds its end on every call, which made a
    // megabyte of state take more than a minute.
    static const char* digits = "0123456789abcdef";
    const auto size = bytes.getSize();
    // Needed before the length below: with size 0, size * 3 - 1 would wrap around to a huge
    // unsigned number.
    if (size == 0)
        return {};
    // Three bytes need 8 characters, as in "0a ff 10". The string starts as all blanks, so the
    // loop writes only the digits and the separators are already there.
    std::string text (size * 3 - 1, ' ');
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t i = 0; i < size; ++i)
    {
        text[3 * i] = digits[data[i] >> 4];
        text[3 * i + 1] = digits[data[i] & 15];
    }
    return juce::String (text.data(), text.size());
}

juce::ValueTree makePresetFileTree (const juce::ValueTree& meta, const juce::MemoryBlock& state)
{
    juce::ValueTree tree ("Preset");
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        // The old state text is dropped here because the state argument replaces it; when that is
        // empty, the tree has no "state" at all.
        if (! key.toString().equalsIgnoreCase ("owned") && ! key.toString().equalsIgnoreCase ("state"))
            tree.setProperty (key, meta.getProperty (key), nullptr);
    }
    // A non-empty "name" overrides a "preset_name" copied from meta; with an empty one the copied
    // value stays.
    if (auto name = tree.getProperty ("name").toString(); name.isNotEmpty())
        tree.setProperty ("preset_name", name, nullptr);
    if (state.getSize() > 0)
        tree.setProperty ("state", toPresetStateText (state), nullptr);

    auto asset = meta.getChildWithName ("asset");
    // Copied because a ValueTree child has only one parent: the original must stay in meta.
    tree.appendChild (asset.isValid() ? asset.createCopy() : juce::ValueTree ("asset"), nullptr);
    return tree;
}

bool writePresetFile (const juce::File& target, const juce::ValueTree& preset)
{
    // An invalid tree has no XML form, so nothing is written for it.
    auto xml = preset.createXml();
    if (xml == nullptr)
        return false;
    const auto text = withCrLf (xml->toString());
    // Staged under a name folder scans never read as a preset, then renamed over the target.
    const auto staging = target.getSiblingFile (target.getFileName() + ".saving");
    const bool written = ! failPresetWrites.load()
                         && writeFileSafely (staging, [&text] (juce::OutputStream& out) { return out.writeText (text, false, false, nullptr); });
    // The staging file is a sibling, so the rename stays within one folder. Whichever step fails,
    // the partial file is removed and the target keeps its old contents.
    if (! written || std::rename (staging.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        staging.deleteFile();
        return false;
    }
    return true;
}

std::atomic<bool> failPresetWrites { false };

juce::File replacementFileFor (const juce::File& presetFile)
{
    return presetFile.getSiblingFile (presetFile.getFileName() + replacementSuffix);
}

juce::File presetFileReplacedBy (const juce::File& download)
{
    const auto name = download.getFileName();
    if (! name.endsWithIgnoreCase (juce::String (presetExtension) + replacementSuffix))
        return {};
    // Only the suffix's 12 characters go: "Lead.fx.replacement" gives "Lead.fx" in the same
    // folder.
    return download.getSiblingFile (name.dropLastCharacters (juce::String (replacementSuffix).length()));
}
