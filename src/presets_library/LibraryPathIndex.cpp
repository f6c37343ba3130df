/*
 * Answers lookups of tree nodes by property value from hash buckets, and walks the tree when the
 * buckets can't settle the answer. The constructor fills the buckets, and the listener callbacks
 * then follow the tree's changes. A property change only adds the node under its new value, so old
 * entries stay behind and find checks each candidate against the live tree. The lock is held by
 * reference, so its owner must outlive the index.
 */
#include "presets_library/LibraryPathIndex.h"
#include <algorithm>

namespace
{
    void erase (std::vector<juce::ValueTree>& nodes, const juce::ValueTree& node)
    {
        nodes.erase (std::remove (nodes.begin(), nodes.end(), node), nodes.end());
    }

    // The check matters when a value goes from a to b and back to a: the first entry may still be
    // in its bucket then.
    void addOnce (std::vector<juce::ValueTree>& nodes, const juce::ValueTree& node)
    {
        if (std::find (nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back (node);
    }
}

LibraryPathIndex::LibraryPathIndex (juce::ValueTree r, juce::CriticalSection& l, std::initializer_list<juce::Identifier> properties)
    : root (std::move (r)), lock (l)
{
    // The list is filled here and not resized later, so nodesFor can search it without the lock
    // and its pointers stay good.
    for (const auto& property : properties)
        indexes.emplace_back (property, Nodes());
    // Building and registering share one hold of the lock, so no change made under that lock can
    // fall between them unseen.
    const juce::ScopedLock sl (lock);
    rebuild();
    root.addListener (this);
}

LibraryPathIndex::~LibraryPathIndex()
{
    const juce::ScopedLock sl (lock);
    root.removeListener (this);
}

LibraryPathIndex::Nodes* LibraryPathIndex::nodesFor (const juce::Identifier& property)
{
    for (auto& [name, nodes] : indexes)
        if (name == property)
            return &nodes;
    return nullptr;
}

void LibraryPathIndex::add (const juce::ValueTree& node)
{
    for (auto& [property, nodes] : indexes)
    {
        if (! node.hasProperty (property))
            continue;
        const auto& value = node.getProperty (property);
        addOnce (value.isString() ? nodes.byText[value.toString()] : nodes.other, node);
    }
}

void LibraryPathIndex::addSubtree (const juce::ValueTree& node)
{
    add (node);
    for (const auto& child : node)
        addSubtree (child);
}

// Finds entries by the value a node has now; one left under an earlier value stays until find
// drops it.
void LibraryPathIndex::removeSubtree (const juce::ValueTree& node)
{
    for (auto& [property, nodes] : indexes)
    {
        if (! node.hasProperty (property))
            continue;
        const auto& value = node.getProperty (property);
        if (! value.isString())
            erase (nodes.other, node);
        else if (auto bucket = nodes.byText.find (value.toString()); bucket != nodes.byText.end())
        {
            erase (bucket->second, node);
            if (bucket->second.empty())
                nodes.byText.erase (bucket);
        }
    }
    for (const auto& child : node)
        removeSubtree (child);
}

void LibraryPathIndex::rebuild()
{
    for (auto& entry : indexes)
        entry.second = Nodes();
    addSubtree (root);
}

bool LibraryPathIndex::isUnderRoot (juce::ValueTree node) const
{
    for (; node.isValid(); node = node.getParent())
        if (node == root)
            return true;
    return false;
}

// Compares the two paths down from the root at the first step where they part. If a is the third
// child of the root's first child and b is the root's second child, positions 0 and 1 decide and a
// comes first.
bool LibraryPathIndex::isBefore (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    const auto chain = [this] (juce::ValueTree node)
    {
        std::vector<juce::ValueTree> nodes;
        for (; node.isValid() && node != root; node = node.getParent())
            nodes.push_back (node);
        std::reverse (nodes.begin(), nodes.end());
        return nodes;
    };
    const auto chainA = chain (a), chainB = chain (b);
    const auto depth = std::min (chainA.size(), chainB.size());
    for (size_t i = 0; i < depth; ++i)
    {
        if (chainA[i] == chainB[i])
            continue;
        const auto parent = chainA[i].getParent();
        return parent.indexOf (chainA[i]) < parent.indexOf (chainB[i]);
    }
    return chainA.size() < chainB.size(); // an ancestor comes before its descendants
}

juce::ValueTree LibraryPathIndex::walk (const juce::ValueTree& node, const juce::Identifier& property,
                                        const juce::var& value)
{
    if (node.hasProperty (property) && node.getProperty (property) == value)
        return node;
    for (const auto& child : node)
        if (auto found = walk (child, property, value); found.isValid())
            return found;
    return {};
}

juce::ValueTree LibraryPathIndex::find (const juce::Identifier& property, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    auto* nodes = nodesFor (property);
    jassert (nodes != nullptr);
    const juce::var value (text);
    if (nodes == nullptr)
        return walk (root, property, value);

    juce::ValueTree best;
    bool stale = false;
    // Text entries are stale unless they still match; the others only once gone or text.
    const auto consider = [&] (std::vector<juce::ValueTree>& candidates, bool isText)
    {
        for (auto it = candidates.begin(); it != candidates.end();)
        {
            const bool present = isUnderRoot (*it) && it->hasProperty (property);
            // The same comparison as the walk's, so a number "path" matches as it does there.
            const bool matches = present && it->getProperty (property) == value;
            if (isText ? ! matches : ! present || it->getProperty (property).isString())
            {
                it = candidates.erase (it);
                // Once stale is set, find walks even if a match is left, because the buckets
                // lagged behind the tree. A value that merely changed from a number to text
                // doesn't set it, since the property callback has filed the node under that text.
                stale = stale || isText || ! present;
                continue;
            }
            if (matches && (! best.isValid() || isBefore (*it, best)))
                best = *it;
            ++it;
        }
    };
    if (auto bucket = nodes->byText.find (text); bucket != nodes->byText.end())
    {
        consider (bucket->second, true);
        if (bucket->second.empty())
            nodes->byText.erase (bucket);
    }
    // A number 5 equals the text "5" but sits in no text bucket, so these nodes are checked on
    // each lookup; isBefore then picks the first match across both groups.
    consider (nodes->other, false);

    if (best.isValid() && ! stale)
        return best;
    ++walks;
    best = walk (root, property, value);
    // Files the node again so that the next lookup can find it in the buckets. A miss files
    // nothing, so asking for it again walks again.
    if (best.isValid())
        add (best);
    return best;
}

void LibraryPathIndex::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    if (nodesFor (property) == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    add (node); // an entry under its old value is dropped when a lookup finds it stale
}

void LibraryPathIndex::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    const juce::ScopedLock sl (lock);
    // JUCE reports only the top node of an added branch, so its descendants are filed here too.
    addSubtree (child);
}

void LibraryPathIndex::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    const juce::ScopedLock sl (lock);
    removeSubtree (child);
}

void LibraryPathIndex::valueTreeRedirected (juce::ValueTree&)
{
    const juce::ScopedLock sl (lock);
    rebuild();
}
