#include "SafeFileBatch.h"
#include "FileUtils.h"

#if JUCE_LINUX
 #include <fcntl.h>
 #include <pthread.h>
 #include <sys/stat.h>
 #include <sys/statfs.h>
 #include <unistd.h>
#endif
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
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

#if JUCE_LINUX
namespace safe_file_batch_detail
{
    constexpr long ext4Magic = 0xEF53;
    using LastOnDevice = std::vector<std::pair<dev_t, juce::String>>;

    /** Starts the written-back of a written file's data, without waiting for it. */
    void startWriteBack (int fd) { ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

    /** The file system of the folder last asked about: the files of one folder share it. */
    struct FileSystemOf
    {
        juce::String folder;
        bool ext4 = false;
        dev_t device = 0;
    };

    /** Makes one written file durable: on ext4 its data is written back and waited for (the
        journal commit of the last one on its device then holds it); elsewhere a data sync.
        lastOnDevice notes the ext4 files in the order synced. */
    bool syncWrittenFile (int fd, const juce::String& path, LastOnDevice& lastOnDevice, FileSystemOf& known)
    {
        if (const auto folder = path.upToLastOccurrenceOf ("/", false, false); folder != known.folder || folder.isEmpty())
        {
            struct statfs fsInfo;
            struct stat info;
            known.ext4 = ::fstatfs (fd, &fsInfo) == 0 && (long) fsInfo.f_type == ext4Magic && ::fstat (fd, &info) == 0;
            known.device = known.ext4 ? info.st_dev : 0;
            known.folder = folder;
        }
        if (! known.ext4)
            return ::fdatasync (fd) == 0;
        if (::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return false;
        auto same = std::find_if (lastOnDevice.begin(), lastOnDevice.end(), [&] (const auto& d) { return d.first == known.device; });
        if (same == lastOnDevice.end())
            lastOnDevice.emplace_back (known.device, path);
        else
            same->second = path;
        return true;
    }

    /** What is at file: 0 nothing, 1 a file (or anything else not a folder), 2 a folder. */
    int kindAt (const juce::File& file)
    {
        struct stat info;
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;
        return S_ISDIR (info.st_mode) ? 2 : 1;
    }
}
using namespace safe_file_batch_detail;

/** Syncs the batch's files while the batch writes the next ones: each file's write-back is
    started as it arrives, and while nothing new arrives the oldest started one is waited
    for and closed, so the disk takes many files at once. Waits in the order written. A
    std::thread, so that finishing joins it at once instead of polling for its end; it
    stops by itself once finishing is asked and its files are done. */
class SafeFileBatch::Syncer
{
public:
    /** Throws std::system_error when no thread can be started. */
    Syncer() : worker ([this] { run(); }) {}
    ~Syncer() { finish (true); }

    /** Takes over fd (closed once synced) of the file at path. */
    void add (int fd, const juce::String& path)
    {
        // Past the limit the file is opened again when its turn comes.
        if (openFiles.load() >= maxOpenHandles)
            ::close (std::exchange (fd, -1));
        else
            ++openFiles;
        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.push_back ({ fd, path });
        }
        wake.notify_one();
    }

    /** Waits until every file handed over is synced, or with abandon closed unsynced. True
        when all were synced; lastOnDevice gets the ext4 files last synced per device. */
    bool finish (bool abandon, LastOnDevice* lastOnDevice = nullptr)
    {
        if (abandon)
            abandoned = true;
        {
            const std::lock_guard<std::mutex> guard (lock);
            finishing = true;
        }
        wake.notify_one();
        if (worker.joinable())
            worker.join();
        if (lastOnDevice != nullptr)
            *lastOnDevice = last;
        return ! failed && ! abandoned;
    }

    static constexpr int maxOpenHandles = 256;

private:
    struct Item
    {
        int fd = -1;
        juce::String path;
    };

    void run()
    {
        pthread_setname_np (pthread_self(), "File Batch Sync");
        for (;;)
        {
            Item item;
            bool have = false;
            {
                std::unique_lock<std::mutex> guard (lock);
                // Idle only with nothing started to wait for.
                if (queue.empty() && started.empty())
                {
                    if (finishing)
                        return;
                    wake.wait (guard, [this] { return finishing || ! queue.empty(); });
                    continue;
                }
                if (! queue.empty())
                {
                    item = std::move (queue.front());
                    queue.pop_front();
                    have = true;
                }
            }
            if (have)
                start (std::move (item));
            else
                waitForOldest();
        }
    }

    void start (Item item)
    {
        if (item.fd < 0)
        {
            // Room for one more open file first.
            while (! started.empty() && openFiles.load() >= maxOpenHandles)
                waitForOldest();
            item.fd = ::open (item.path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (item.fd < 0)
            {
                failed = true;
                return;
            }
            ++openFiles;
        }
        if (! failed && ! abandoned)
            startWriteBack (item.fd);
        started.push_back (std::move (item));
    }

    void waitForOldest()
    {
        auto item = std::move (started.front());
        started.pop_front();
        if (! failed && ! abandoned && ! syncWrittenFile (item.fd, item.path, last, known))
            failed = true;
        ::close (item.fd);
        --openFiles;
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    bool finishing = false;
    // The worker's own until it has been joined.
    std::deque<Item> started;
    LastOnDevice last;
    FileSystemOf known;
    std::atomic<bool> failed { false }, abandoned { false };
    std::atomic<int> openFiles { 0 };
    std::thread worker; // last: starts once everything above is made
};
#endif

SafeFileBatch::SafeFileBatch() = default;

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
    knownFolders.add (staging.getFullPathName());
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
        // target lies below the staged folder: its path goes on after the folder's.
        file = s.staging.getChildFile (target.getFullPathName().substring (s.folder.getFullPathName().length() + 1));
    }
    const auto folder = file.getParentDirectory();
    if (! knownFolders.contains (folder.getFullPathName()))
    {
        if (! folder.createDirectory())
            return false;
        knownFolders.add (folder.getFullPathName());
    }
   #if JUCE_LINUX
    const int kind = kindAt (file);
   #else
    const int kind = file.isDirectory() ? 2 : (file.exists() ? 1 : 0);
   #endif
    if (kind == 2)
        return false;
    const auto temp = staged >= 0 && kind == 0 ? file : randomSiblingOf (file);

    bool ok = false;
    int handle = -1;
   #if JUCE_LINUX
    {
        // Unbuffered, so a failed write shows at once.
        BatchFileStream out (temp);
        ok = out.openedOk() && writer (out) && out.wasOk() && ! failFileWritesForTests.load();
        if (ok)
            handle = out.release();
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
            ::close (handle);
       #endif
        temp.deleteFile();
        return false;
    }
    files.push_back ({ staged >= 0 ? file : temp, target, handle, staged });
   #if JUCE_LINUX
    auto& written = files.back();
    if (! handToSyncer (written))
    {
        // Its data starts for the disk now, so commit mostly finds it there; kept open for
        // commit up to a limit well inside the process's share of descriptors.
        startWriteBack (written.handle);
        if (openHandles < Syncer::maxOpenHandles)
            ++openHandles;
        else
            ::close (std::exchange (written.handle, -1));
    }
   #endif
    return true;
}

bool SafeFileBatch::handToSyncer (Pending& file)
{
   #if JUCE_LINUX
    if (syncerFailedToStart || file.handle < 0)
        return false;
    if (syncer == nullptr)
    {
        try
        {
            syncer = std::make_unique<Syncer>();
        }
        catch (const std::system_error&)
        {
            syncerFailedToStart = true;
            return false;
        }
    }
    syncer->add (std::exchange (file.handle, -1), file.temp.getFullPathName());
    file.handedToSyncer = true;
    return true;
   #else
    juce::ignoreUnused (file);
    return false;
   #endif
}

bool SafeFileBatch::stopSyncer (bool abandon)
{
   #if JUCE_LINUX
    if (syncer == nullptr)
        return true;
    const bool ok = syncer->finish (abandon);
    syncer.reset();
    return ok;
   #else
    juce::ignoreUnused (abandon);
    return true;
   #endif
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
    // Only the files written go to the disk, never the whole file system: each one's data is
    // written back and waited for (by the syncing thread as the next are written). On ext4
    // one data sync per file system then makes them all durable: its journal commits in
    // order and flushes the disk's cache before each commit, so the commit that holds the
    // last file's allocation holds every earlier one's. Elsewhere every file is synced.
    LastOnDevice lastOnDevice; // one commit each, on ext4
    FileSystemOf known;
    bool ok = true;
    if (syncer != nullptr)
    {
        ok = syncer->finish (false, &lastOnDevice);
        syncer.reset();
    }
    for (auto& f : files)
    {
        if (! ok)
            break;
        if (f.handedToSyncer)
            continue;
        const int fd = f.handle >= 0 ? f.handle : ::open (f.temp.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (f.handle >= 0)
        {
            f.handle = -1;
            --openHandles;
        }
        ok = fd >= 0 && syncWrittenFile (fd, f.temp.getFullPathName(), lastOnDevice, known);
        if (fd >= 0)
            ::close (fd);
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
    stopSyncer (true);
    closeHandles();
    for (const auto& f : files)
        if (f.staged < 0)
            f.temp.deleteFile();
    files.clear();
    knownFolders.clear();
    for (const auto& s : stagedFolders)
    {
        s.staging.deleteRecursively (false);
        s.staging.getParentDirectory().deleteFile(); // only when empty
    }
    stagedFolders.clear();
}
