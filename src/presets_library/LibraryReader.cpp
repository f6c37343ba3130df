/*
 * Loads the index files into the library's own child trees on a background thread, one after
 * another under the library lock. For each file it settles an indexRead flag: a file that is
 * missing, damaged or loaded sets it, one that can't be opened doesn't. The manager's
 * readerFinished is called only when the loop has run to its end, not when the thread is told to
 * exit.
 */
#include "LibraryReader.h"
#include "LibraryManager.h"
#include "PresetFiles.h"
#include "core/ThreadUtils.h"

namespace
{
    thread_local bool onReaderThread = false;
}

LibraryReader::LibraryReader (LibraryManager& o)
    : juce::Thread ("Library Reader"), owner (o), library (o.getLibraryTree())
{
    startThread();
}

LibraryReader::~LibraryReader()
{
    stopThreadCooperatively (*this, 2000);
}

bool LibraryReader::isReaderThread() noexcept { return onReaderThread; }

std::function<bool (const juce::File&)>& LibraryReader::openFailure()
{
    static std::function<bool (const juce::File&)> hook;
    return hook;
}

void LibraryReader::run()
{
    const juce::ScopedValueSetter<bool> mark (onReaderThread, true);
    const juce::ScopedLock sl (owner.libraryLock);

    for (int i = 0; i < LibraryManager::numIndexFiles; ++i)
    {
        if (threadShouldExit())
            return;

        const juce::String name (LibraryManager::indexNames[(size_t) i]);
        const auto file = owner.indexFile (name);
        if (file.getFullPathName().isEmpty())
            continue;
        if (! file.exists() || file.isDirectory())
        {
            owner.indexRead[(size_t) i] = true;
            continue;
        }

        // The inner block closes the stream before setAsideDamagedFile touches the file, since
        // some platforms refuse to move or delete an open file.
        juce::ValueTree read;
        {
            auto& refuse = openFailure();
            if (refuse && refuse (file))
                continue;
            juce::FileInputStream in (file);
            if (! in.openedOk())
                continue; // left as it is, and never written over
            read = juce::ValueTree::readFromStream (in);
            // Any bytes read as some tree: only one of the file's own type, read to its end, counts.
            if (! read.hasType (juce::Identifier (name)) || ! in.isExhausted())
                read = {};
        }

        if (! read.isValid())
        {
            if (auto damaged = setAsideDamagedFile (file); damaged.existsAsFile())
                LibraryManager::notice() (damagedFileNotice (damaged));
            owner.indexRead[(size_t) i] = true;
            continue;
        }

        auto tree = owner.childOfType (library, name);
        if (tree != read)
        {
            // The tree is refilled rather than replaced, so handles held elsewhere still see the
            // library. Children are copied because a ValueTree node can have only one parent, and
            // read is being iterated.
            tree.copyPropertiesFrom (read, nullptr);
            tree.removeAllChildren (nullptr);
            for (auto child : read)
                tree.appendChild (child.createCopy(), nullptr);
        }
        owner.indexRead[(size_t) i] = true;
    }
    owner.readerFinished (true);
}
