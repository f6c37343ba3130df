#include "SafeFileBatch.h"
#include "FileUtils.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <unistd.h>
#endif

SafeFileBatch::~SafeFileBatch()
{
    dropAll();
}

bool SafeFileBatch::write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target.getFullPathName().isEmpty() || ! target.getParentDirectory().createDirectory() || target.isDirectory())
        return false;

    const auto temp = target.getSiblingFile (target.getFileNameWithoutExtension() + "_temp"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                             + target.getFileExtension());
    bool ok = false;
    {
        // No buffer: every write reaches the file at once, so a failed one shows in the
        // status, and no fsync per file (commit syncs them all).
        juce::FileOutputStream out (temp, 0);
        ok = out.openedOk() && out.getPosition() == 0 && writer (out) && out.getStatus().wasOk()
             && ! failFileWritesForTests.load();
    }
    if (! ok)
    {
        temp.deleteFile();
        return false;
    }
    files.push_back ({ temp, target });
    return true;
}

int SafeFileBatch::commit()
{
    int replaced = 0;
    if (syncAll())
    {
        for (const auto& f : files)
        {
            if (! f.temp.replaceFileIn (f.target))
                break;
            ++replaced;
        }
        files.erase (files.begin(), files.begin() + replaced);
    }
    dropAll();
    return replaced;
}

bool SafeFileBatch::syncAll() const
{
    if (files.empty())
        return true;
   #if JUCE_LINUX
    // One wait for the whole batch: syncing the file system the files are on writes them
    // all out together, where an fsync per file waits for the disk once per file.
    const int fd = ::open (files.front().temp.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs (fd) == 0;
    ::close (fd);
    if (ok)
        return true;
   #endif
    for (const auto& f : files)
    {
        juce::FileOutputStream out (f.temp, 0);
        if (! out.openedOk())
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return true;
}

void SafeFileBatch::dropAll()
{
    for (const auto& f : files)
        f.temp.deleteFile();
    files.clear();
}
