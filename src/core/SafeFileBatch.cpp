#include "SafeFileBatch.h"
#include "FileUtils.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/statfs.h>
 #include <unistd.h>
#endif
#include <algorithm>
#include <cerrno>
#include <utility>

#if JUCE_LINUX
namespace
{
    /** A new file written straight through its descriptor. */
    class BatchFileStream : public juce::OutputStream
    {
    public:
        explicit BatchFileStream (const juce::File& file)
            : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
        ~BatchFileStream() override
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool openedOk() const noexcept { return fd >= 0; }
        bool wasOk() const noexcept { return fd >= 0 && ! failed; }
        /** Hands the written data to the disk without waiting for it. */
        void startWriteBack() { if (fd >= 0) ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
        /** The descriptor, now the caller's to close. */
        int release() noexcept { return std::exchange (fd, -1); }

        void flush() override {}
        bool setPosition (juce::int64 newPosition) override
        {
            if (fd < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return false;
            position = newPosition;
            return true;
        }
        juce::int64 getPosition() override { return position; }
        bool write (const void* data, size_t numBytes) override
        {
            auto* bytes = static_cast<const char*> (data);
            while (numBytes > 0 && ! failed && fd >= 0)
            {
                const auto written = ::write (fd, bytes, numBytes);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                {
                    failed = true;
                    break;
                }
                bytes += written;
                numBytes -= (size_t) written;
                position += written;
            }
            return fd >= 0 && ! failed;
        }

    private:
        int fd = -1;
        juce::int64 position = 0;
        bool failed = false;
    };
}
#endif

SafeFileBatch::~SafeFileBatch()
{
    dropAll();
}

namespace
{
    juce::File randomSiblingOf (const juce::File& target)
    {
        return target.getSiblingFile (target.getFileNameWithoutExtension() + "_temp"
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                      + target.getFileExtension());
    }

   #if JUCE_LINUX
    /** The device of file or of its nearest existing folder; 0 when none is found. */
    dev_t deviceOfNearest (juce::File file)
    {
        for (; file.getFullPathName().isNotEmpty(); file = file.getParentDirectory())
        {
            struct stat info;
            if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
                return info.st_dev;
            if (file.getParentDirectory() == file)
                break;
        }
        return 0;
    }
   #endif
}

bool SafeFileBatch::stageNewFolder (const juce::File& folder, const juce::File& stagingRoot)
{
   #if JUCE_LINUX
    if (folder.getFullPathName().isEmpty() || folder.exists() || folder.isSymbolicLink() || stagedFolderOf (folder) >= 0
        || ! stagingRoot.createDirectory())
        return false;
    // One rename moves the folder only within its file system.
    const auto device = deviceOfNearest (folder);
    if (device == 0 || device != deviceOfNearest (stagingRoot))
        return false;
    const auto staging = stagingRoot.getChildFile (folder.getFileName() + "_"
                                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    if (staging.exists() || ! staging.createDirectory())
        return false;
    stagedFolders.push_back ({ folder, staging });
    return true;
   #else
    juce::ignoreUnused (folder, stagingRoot);
    return false;
   #endif
}

void SafeFileBatch::removeAbandonedStaging (const juce::File& stagingRoot, juce::RelativeTime maxAge)
{
    if (! stagingRoot.isDirectory())
        return;
    const auto before = juce::Time::getCurrentTime() - maxAge;
    for (const auto& staging : stagingRoot.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (staging.getLastModificationTime() < before)
            staging.deleteRecursively (false);
    stagingRoot.deleteFile(); // only when empty: another install may be staging there
}

int SafeFileBatch::stagedFolderOf (const juce::File& target) const
{
    for (size_t i = 0; i < stagedFolders.size(); ++i)
        if (target == stagedFolders[i].folder || target.isAChildOf (stagedFolders[i].folder))
            return (int) i;
    return -1;
}

bool SafeFileBatch::write (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    if (target.getFullPathName().isEmpty())
        return false;
    const int staged = stagedFolderOf (target);
    // A staged file is written under its own name; a second one of the same target replaces
    // it inside the staging folder, which nobody sees before commit.
    juce::File file = target;
    if (staged >= 0)
    {
        const auto& s = stagedFolders[(size_t) staged];
        if (target == s.folder)
            return false;
        file = s.staging.getChildFile (target.getRelativePathFrom (s.folder));
    }
    if (! file.getParentDirectory().createDirectory() || file.isDirectory())
        return false;
    const auto temp = staged >= 0 && ! file.exists() ? file : randomSiblingOf (file);

    bool ok = false;
    int handle = -1;
   #if JUCE_LINUX
    {
        // Unbuffered, so a failed write shows at once; its data starts for the disk as soon
        // as it is written, so commit mostly finds it there. Kept open for commit (up to a
        // limit well inside the process's share of descriptors).
        constexpr int maxOpenHandles = 256;
        BatchFileStream out (temp);
        ok = out.openedOk() && writer (out) && out.wasOk() && ! failFileWritesForTests.load();
        if (ok)
        {
            out.startWriteBack();
            if (openHandles < maxOpenHandles)
            {
                handle = out.release();
                ++openHandles;
            }
        }
    }
   #else
    {
        // No buffer: every write reaches the file at once, so a failed one shows in the
        // status, and no fsync per file (commit syncs them all).
        juce::FileOutputStream out (temp, 0);
        ok = out.openedOk() && out.getPosition() == 0 && writer (out) && out.getStatus().wasOk()
             && ! failFileWritesForTests.load();
    }
   #endif
    if (ok && staged >= 0 && temp != file)
        ok = temp.replaceFileIn (file);
    if (! ok)
    {
       #if JUCE_LINUX
        if (handle >= 0)
        {
            ::close (handle);
            --openHandles;
        }
       #endif
        temp.deleteFile();
        return false;
    }
    files.push_back ({ staged >= 0 ? file : temp, target, handle, staged });
    return true;
}

int SafeFileBatch::commit()
{
    int replaced = 0;
    size_t done = 0;
    if (syncAll())
    {
        for (; done < files.size(); ++done)
        {
            const auto& f = files[done];
            if (f.staged >= 0)
            {
                if (! stagedFolders[(size_t) f.staged].moved && ! moveStaged (f.staged, replaced))
                    break;
                continue;
            }
            if (! f.temp.replaceFileIn (f.target))
                break;
            ++replaced;
        }
    }
    // What was moved into place is no longer the batch's to delete.
    files.erase (std::remove_if (files.begin(), files.begin() + (long) done,
                                 [] (const Pending& f) { return f.staged < 0; }),
                 files.begin() + (long) done);
    dropAll();
    return replaced;
}

bool SafeFileBatch::moveStaged (int index, int& replaced)
{
    auto& s = stagedFolders[(size_t) index];
    s.moved = true;
    if (! s.folder.getParentDirectory().createDirectory())
        return false;
    int held = 0;
    for (const auto& f : files)
        held += f.staged == index ? 1 : 0;
   #if JUCE_LINUX
    // Fails when the folder has appeared meanwhile (unless empty, which it replaces).
    if (::rename (s.staging.getFullPathName().toRawUTF8(), s.folder.getFullPathName().toRawUTF8()) == 0)
    {
        replaced += held;
        return true;
    }
   #endif
    for (const auto& f : files)
    {
        if (f.staged != index)
            continue;
        // A target written twice was moved with its first entry.
        if (f.temp.existsAsFile() && ! (f.target.getParentDirectory().createDirectory() && f.temp.replaceFileIn (f.target)))
            return false;
        ++replaced;
    }
    return true;
}

bool SafeFileBatch::syncAll()
{
    if (files.empty())
        return true;
   #if JUCE_LINUX
    // Only the files written go to the disk, never the whole file system: each one's data was
    // started as it was written and is waited for here, so the disk takes them together. On ext4 one data
    // sync per file system then makes them all durable: its journal commits in order and
    // flushes the disk's cache before each commit, so the commit that holds the last file's
    // allocation holds every earlier one's. Elsewhere every file is synced.
    constexpr long ext4Magic = 0xEF53;
    std::vector<std::pair<dev_t, juce::String>> lastOnDevice; // one commit each, on ext4
    bool ok = true;
    for (auto& f : files)
    {
        const int fd = f.handle >= 0 ? f.handle : ::open (f.temp.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (f.handle >= 0)
        {
            f.handle = -1;
            --openHandles;
        }
        if (fd < 0)
        {
            ok = false;
            break;
        }
        struct statfs fsInfo;
        struct stat info;
        if (::fstatfs (fd, &fsInfo) == 0 && (long) fsInfo.f_type == ext4Magic && ::fstat (fd, &info) == 0)
        {
            ok = ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
            auto same = std::find_if (lastOnDevice.begin(), lastOnDevice.end(), [&] (const auto& d) { return d.first == info.st_dev; });
            if (same == lastOnDevice.end())
                lastOnDevice.emplace_back (info.st_dev, f.temp.getFullPathName());
            else
                same->second = f.temp.getFullPathName();
        }
        else
        {
            ok = ::fdatasync (fd) == 0;
        }
        ::close (fd);
        if (! ok)
            break;
    }
    for (const auto& [device, path] : lastOnDevice)
    {
        juce::ignoreUnused (device);
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ok = ok && fd >= 0 && ::fdatasync (fd) == 0;
        if (fd >= 0)
            ::close (fd);
    }
    return ok;
   #else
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
   #endif
}

void SafeFileBatch::closeHandles()
{
   #if JUCE_LINUX
    for (auto& f : files)
        if (f.handle >= 0)
            ::close (std::exchange (f.handle, -1));
   #endif
    openHandles = 0;
}

void SafeFileBatch::dropAll()
{
    closeHandles();
    for (const auto& f : files)
        if (f.staged < 0)
            f.temp.deleteFile();
    files.clear();
    for (const auto& s : stagedFolders)
    {
        s.staging.deleteRecursively (false);
        s.staging.getParentDirectory().deleteFile(); // only when empty
    }
    stagedFolders.clear();
}
