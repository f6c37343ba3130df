#include "LibraryManager.h"

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;

juce::ValueTree LibraryManager::findItemWithPath (const juce::String& path) const
{
    std::function<juce::ValueTree (const juce::ValueTree&)> search = [&] (const juce::ValueTree& node) -> juce::ValueTree
    {
        if (node.getProperty ("path").toString() == path)
            return node;
        for (auto child : node)
            if (auto found = search (child); found.isValid())
                return found;
        return {};
    };
    for (auto child : library)
        if (auto found = search (child); found.isValid())
            return found;
    return {};
}
