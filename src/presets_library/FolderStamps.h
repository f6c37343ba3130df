#pragma once

#include <juce_core/juce_core.h>

/** Change stamps of folders, for listings kept between calls. A folder's stamp is its
    modification time, which the file system moves whenever an entry is added, removed or
    renamed in it. A listing stays good while the stamp stays the same, provided the stamp
    was already older than the listing by more than the file system's clock step: a change
    in the same step as the listing would leave the stamp unchanged. Any thread. */
namespace FolderStamps
{
    /** A folder's modification time in nanoseconds; -1 when it is not a folder. */
    juce::int64 stampOf (const juce::File& folder);

    /** Now, on the clock of the stamps. Nanoseconds. */
    juce::int64 now();

    /** True when a listing begun at listedAt of a folder stamped stamp can be kept while
        the stamp does not change. */
    bool isSettled (juce::int64 stamp, juce::int64 listedAt) noexcept;
}
