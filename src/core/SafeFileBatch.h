#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <vector>

/** Writes many files safely with one wait for the disk instead of one per file: every file
    is written to a temporary sibling of its target, then commit() makes those files (and
    nothing else of the file system) durable together and only then renames each over its
    target, in the order written. A crash
    before the renames leaves the old targets; a crash after leaves whole new files, never
    half-written ones. Temporary files not committed are deleted with the batch. One thread
    at a time. */
class SafeFileBatch
{
public:
    SafeFileBatch() = default;
    ~SafeFileBatch();

    /** Writes target's new content to a temporary sibling (creating the folder when
        missing). False, with nothing left behind, when the writer fails, the write fails
        or target is a folder. Honours failFileWritesForTests. */
    bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);

    /** Syncs the written files to the disk, then renames them over their targets in the
        order written. Returns how many targets were replaced; stops at the first rename that
        fails (the rest are dropped). Nothing is renamed when the sync fails. */
    int commit();

    /** Files written and not yet committed. */
    int pending() const { return (int) files.size(); }

private:
    struct Pending
    {
        juce::File temp, target;
        int handle = -1; // the temporary file kept open for the sync, where the platform has one
    };
    std::vector<Pending> files;
    int openHandles = 0;

    bool syncAll();
    void closeHandles();
    void dropAll();

    JUCE_DECLARE_NON_COPYABLE (SafeFileBatch)
};
