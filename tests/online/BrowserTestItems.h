#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <initializer_list>
#include <utility>

namespace test::online
{
    /** A result item as the JSON reader makes one (type "object") with these properties. */
    inline juce::ValueTree makeItem (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree item ("object");
        for (auto& [name, value] : properties)
            item.setProperty (name, value, nullptr);
        return item;
    }
}
