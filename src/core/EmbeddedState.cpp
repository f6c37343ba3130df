/*
 * Stores inner processors' states as named children of one tree and reads them back, falling back
 * to the tree itself.
 */
#include "EmbeddedState.h"
#include "InternalPlugin.h"

juce::ValueTree childOrTree (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto child = tree.getChildWithName (name);
    return child.isValid() ? child : tree;
}

void saveEmbeddedStates (juce::ValueTree tree, EmbeddedProcessors processors)
{
    // A ValueTree copy refers to the same node, so the caller's tree receives the children.
    for (const auto& [name, processor] : processors)
        processor->saveToTree (tree.getOrCreateChildWithName (name, nullptr));
}

void loadEmbeddedStates (const juce::ValueTree& tree, EmbeddedProcessors processors)
{
    for (const auto& [name, processor] : processors)
        processor->loadFromTree (childOrTree (tree, name));
}
