/*
 * Finds files by upper-cased name in a map kept for each folder path. filesNamed takes the lock,
 * has isCurrent compare stored folder stamps with fresh ones, and lets walk rebuild the tree when
 * they differ. isCurrent and walk take no lock themselves, so they rely on filesNamed holding it.
 */
#include "PresetFileIndex.h"
#include "FolderStamps.h"
#include <filesystem>
#include <unordered_set>

namespace
{
    juce::String realFolderPath (const juce::File& folder)
    {
        std::error_code error;
        auto real = std::filesystem::weakly_canonical (std::filesystem::path (folder.getFullPathName().toStdString()), error);
        return error ? folder.getFullPathName() : juce::String (real.string());
    }
}

PresetFileIndex& PresetFileIndex::shared()
{
    static PresetFileIndex index;
    return index;
}

bool PresetFileIndex::isCurrent (const Tree& tree) const
{
    // A new map entry starts with settled false, so a folder asked for the first time is walked.
    if (! tree.settled)
        return false;
    for (const auto& [folder, stamp] : tree.folders)
        if (FolderStamps::stampOf (folder) != stamp)
            return false;
    return true;
}

void PresetFileIndex::walk (const juce::File& folder, Tree& tree, std::unordered_set<juce::String, NameHash>& realFolders)
{
    // Stamped before it is listed: a change made while it is listed shows at the next look-up.
    const auto stamp = FolderStamps::stampOf (folder);
    tree.folders.emplace_back (folder, stamp);
    tree.settled = tree.settled && FolderStamps::isSettled (stamp, tree.walkedAt);
    // A folder stamped -1 is not listed but stays in folders, so another stamp later makes the
    // tree stale.
    if (stamp == -1)
        return;
    // A second way to the same real folder adds its stamp but not its files; this also ends link
    // cycles.
    if (! realFolders.insert (realFolderPath (folder)).second)
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        if (entry.isDirectory())
            walk (file, tree, realFolders);
        else
            tree.byName[file.getFileName().toUpperCase()].add (file);
    }
}

juce::Array<juce::File> PresetFileIndex::filesNamed (const juce::File& folder, const juce::String& fileName)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return {};

    const juce::ScopedLock sl (lock);
    auto& tree = trees[folder.getFullPathName()];
    if (! isCurrent (tree))
    {
        ++walks;
        tree = Tree();
        tree.walkedAt = FolderStamps::now();
        tree.settled = true;
        std::unordered_set<juce::String, NameHash> realFolders;
        walk (folder, tree, realFolders);
    }
    if (auto found = tree.byName.find (fileName.toUpperCase()); found != tree.byName.end())
        return found->second;
    return {};
}
