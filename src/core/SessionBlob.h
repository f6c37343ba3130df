#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Strict reading of a binary value-tree stream from outside (a host's saved state, a
    preset's state). JUCE's reader trusts the counts and lengths it finds, so damaged bytes
    can make it allocate gigabytes, recurse without end, or hand back a tree cut short that
    looks valid. The bytes are walked first, bounded by what is really there, and read only
    when they hold exactly one complete tree. */
struct SessionBlob
{
    /** True when data holds one complete value tree and nothing after it, no deeper than
        maxDepth. Any thread. */
    static bool isCompleteTree (const void* data, size_t numBytes, int maxDepth = 64);

    /** The tree the bytes hold, or an invalid tree when they are not exactly one complete
        tree of type expectedType. Any thread. */
    static juce::ValueTree read (const void* data, size_t numBytes, const juce::Identifier& expectedType);
};
