#pragma once

#include <juce_core/juce_core.h>

/** The folder below the data folder in which an install stages new pack folders. */
inline constexpr const char* packStagingFolderName = "Installing";

/** What installing one pack archive did. */
struct PackArchiveResult
{
    /** False when the archive could not be read or an entry could not be written; the
        entries written before stay. */
    bool complete = true;
    /** Files written. */
    int installed = 0;
    /** The refused entries' names, in archive order. */
    juce::StringArray refused;
};

/** Installs one ".zip" pack archive below root. Only entries "Presets/<product>/<pack>/<file>"
    whose every part is a usable file name unchanged by the sanitiser are written; link
    entries, entries under a folder the archive makes a link and paths through a link on the
    disk are refused. Each file is written to a temporary sibling (the files of a pack folder
    that does not exist yet into a staging folder below root's packStagingFolderName); once
    all are written they are synced to the disk together and renamed over the old ones (a
    staged pack folder moved into place with one rename). Stops at the first entry
    that cannot be read or written; the entries before it are installed. The archive is neither
    deleted nor announced here. Any thread. */
PackArchiveResult installPackArchive (const juce::File& archive, const juce::File& root);
