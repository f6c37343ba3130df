#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/** Where the files below a folder are, by name ignoring case, so that finding one preset's
    file does not walk every pack folder. A folder's tree is walked again only when one of
    its folders changed (FolderStamps): a look-up costs one status call per folder, not one
    per file. Links to folders are followed, each real folder once (no cycles). Any thread;
    one lock for all trees. */
class PresetFileIndex
{
public:
    /** The one index of the process. */
    static PresetFileIndex& shared();

    /** Every file below folder (at any depth) whose name equals fileName ignoring case, in
        the order of a depth-first walk. Empty when folder is not a folder. */
    juce::Array<juce::File> filesNamed (const juce::File& folder, const juce::String& fileName);

    /** Times a tree was walked (diagnostics). */
    int getNumWalks() const noexcept { return walks; }

private:
    struct NameHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    struct Tree
    {
        std::vector<std::pair<juce::File, juce::int64>> folders; // each with its stamp before it was listed
        std::unordered_map<juce::String, juce::Array<juce::File>, NameHash> byName; // upper-case names
        juce::int64 walkedAt = 0;
        bool settled = false;
    };

    bool isCurrent (const Tree& tree) const;
    void walk (const juce::File& folder, Tree& tree, std::unordered_set<juce::String, NameHash>& realFolders);

    juce::CriticalSection lock;
    std::map<juce::String, Tree> trees;
    int walks = 0;
};
