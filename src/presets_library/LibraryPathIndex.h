#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <unordered_map>
#include <vector>

/** The nodes of a value tree (the root and all descendants) by the text of a few
    properties, kept up to date by listening to the tree: a lookup costs the same at any
    tree size. The answer is exactly what a pre-order walk comparing the property with ==
    gives; an entry found stale (no longer under the root, or its value changed) is dropped,
    and when that or a miss leaves no candidate the walk answers and refreshes the index.

    Every change and lookup takes the given lock (recursive, so callers may already hold
    it), which also guards the tree's other readers and writers. */
class LibraryPathIndex : private juce::ValueTree::Listener
{
public:
    /** Indexes root by the given properties and listens to it. Any thread. */
    LibraryPathIndex (juce::ValueTree root, juce::CriticalSection& lock, std::initializer_list<juce::Identifier> properties);
    ~LibraryPathIndex() override;

    /** The first node (pre-order, the root first) whose property equals value; else
        invalid. property must be one of those indexed. Any thread (takes the lock). */
    juce::ValueTree find (const juce::Identifier& property, const juce::String& value);

    /** The plain walk: the first node under and including node (pre-order) whose property
        equals value; else invalid. Called holding the lock. */
    static juce::ValueTree walk (const juce::ValueTree& node, const juce::Identifier& property, const juce::var& value);

    /** Walks made since the index was built: misses and stale finds (diagnostics, tests). */
    int getNumWalks() const noexcept { return walks.load(); }

private:
    struct Nodes
    {
        /** Nodes by the text of their value, for values that are text. */
        std::unordered_map<juce::String, std::vector<juce::ValueTree>> byText;
        /** Nodes whose value is not text (a number matches more than one text): always candidates. */
        std::vector<juce::ValueTree> other;
    };

    Nodes* nodesFor (const juce::Identifier& property);
    void add (const juce::ValueTree& node);
    void addSubtree (const juce::ValueTree& node);
    void removeSubtree (const juce::ValueTree& node);
    void rebuild();
    bool isUnderRoot (juce::ValueTree node) const;
    /** True when a comes before b in a pre-order walk of the root (both under it). */
    bool isBefore (const juce::ValueTree& a, const juce::ValueTree& b) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree root;
    juce::CriticalSection& lock;
    std::vector<std::pair<juce::Identifier, Nodes>> indexes;
    std::atomic<int> walks { 0 };

    JUCE_DECLARE_NON_COPYABLE (LibraryPathIndex)
};
