#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <vector>

/** Writes many files safely with one wait for the disk instead of one per file: every file
    is written to a temporary sibling of its target, then commit() makes those files (and
    nothing else of the file system) durable together and only then renames each over its
    target, in the order written. The files of a folder that does not exist yet may instead
    be written into a staging folder that commit() moves into place with one rename
    (stageNewFolder). A crash before the renames leaves the old targets; a crash after leaves
    whole new files, never half-written ones. Temporary files and staging folders not
    committed are deleted with the batch. Where the platform allows, a thread of the batch's
    own syncs each file while the next ones are written, and commit waits for it before any
    rename. One thread at a time. */
class SafeFileBatch
{
public:
    SafeFileBatch();
    ~SafeFileBatch();

    /** Writes target's new content to a temporary sibling (creating the folder when
        missing). False, with nothing left behind, when the writer fails, the write fails
        or target is a folder. Honours failFileWritesForTests. */
    bool write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);

    /** From now on, the files written below folder, which does not exist yet, go into a new
        staging folder below stagingRoot under their own names; commit moves the whole folder
        into place with one rename (or, when folder has appeared meanwhile, each file on its
        own). False, with nothing changed, when folder exists, stagingRoot lies on another file
        system or no staging folder can be made there; the files then go the usual way. */
    bool stageNewFolder (const juce::File& folder, const juce::File& stagingRoot);

    /** Deletes the staging folders below stagingRoot last changed more than maxAge ago (left
        by a process that ended before its commit), then stagingRoot when it is empty. */
    static void removeAbandonedStaging (const juce::File& stagingRoot, juce::RelativeTime maxAge);

    /** Syncs the written files to the disk, then renames them over their targets in the
        order written, a staged folder's files together at the place of its first. Returns how
        many targets were replaced; stops at the first rename that fails (the rest are
        dropped). Nothing is renamed when the sync fails. */
    int commit();

    /** Files written and not yet committed. */
    int pending() const { return (int) files.size(); }

private:
    struct Pending
    {
        juce::File temp, target;
        int handle = -1; // the temporary file kept open for the sync, where the platform has one
        int staged = -1; // the staged folder temp lies in, or -1
        bool handedToSyncer = false;
    };
    class Syncer;
    struct Staged
    {
        juce::File folder, staging;
        bool moved = false;
    };
    std::vector<Pending> files;
    std::vector<Staged> stagedFolders;
    int openHandles = 0;
    std::unique_ptr<Syncer> syncer;
    bool syncerFailedToStart = false;
    /** Folders this batch made or found, so a file's folder is asked for once. */
    juce::StringArray knownFolders;

    int stagedFolderOf (const juce::File& target) const;
    /** Moves staged folder index into place; adds the files it held to replaced. */
    bool moveStaged (int index, int& replaced);
    bool syncAll();
    /** Hands the written file to the syncing thread (started on first use); false when
        there is none, and the file is synced at commit. */
    bool handToSyncer (Pending& file);
    /** Stops the syncing thread; abandon skips the files it has not synced yet. */
    bool stopSyncer (bool abandon);
    void closeHandles();
    void dropAll();

    JUCE_DECLARE_NON_COPYABLE (SafeFileBatch)
};
