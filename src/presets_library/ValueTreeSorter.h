#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Orders value trees by a primary, then a secondary property, compared as text naturally and
    case-insensitively ("Take 2" before "Take 10"). A missing property is empty text on both
    sides, so the order is a strict weak ordering and can sort stably. Any thread; not shared. */
class ValueTreeSorter
{
public:
    /** Sorts by primary, then by secondary (an empty secondary is not compared; an empty
        primary leaves everything equal). */
    void setSortProperties (const juce::String& primary, const juce::String& secondary);

    /** Negative, zero or positive as a sorts before, with or after b (the form
        juce::ValueTree::sort takes). Invalid trees compare equal to everything. */
    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const;

private:
    juce::Identifier primaryProperty, secondaryProperty;
    bool hasPrimary = false, hasSecondary = false;
};
