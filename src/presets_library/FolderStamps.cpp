#include "FolderStamps.h"
#include <chrono>
#include <filesystem>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/stat.h>
 #define TAVRIN_STAT_STAMPS 1
#else
 #define TAVRIN_STAT_STAMPS 0
#endif

namespace
{
    // Longer than a timestamp step: a kernel tick where stamps carry nanoseconds; where they
    // are whole seconds (some file systems), two seconds and a little.
    constexpr juce::int64 fineStampMarginNs = 100'000'000, coarseStampMarginNs = 2'100'000'000;

    template <typename TimePoint>
    juce::int64 nanosecondsSinceEpoch (TimePoint t)
    {
        return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (t.time_since_epoch()).count();
    }
}

namespace FolderStamps
{
    juce::int64 stampOf (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (path.isEmpty())
            return -1;
       #if TAVRIN_STAT_STAMPS
        // One call, in nanoseconds of the system clock.
        struct stat info;
        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return -1;
        return (juce::int64) info.st_mtim.tv_sec * 1'000'000'000 + (juce::int64) info.st_mtim.tv_nsec;
       #else
        std::error_code error;
        const std::filesystem::path p (path.toStdString());
        if (! std::filesystem::is_directory (p, error) || error)
            return -1;
        const auto t = std::filesystem::last_write_time (p, error);
        return error ? -1 : nanosecondsSinceEpoch (t);
       #endif
    }

    juce::int64 now()
    {
       #if TAVRIN_STAT_STAMPS
        return nanosecondsSinceEpoch (std::chrono::system_clock::now());
       #else
        return nanosecondsSinceEpoch (std::filesystem::file_time_type::clock::now());
       #endif
    }

    bool isSettled (juce::int64 stamp, juce::int64 listedAt) noexcept
    {
        if (stamp == -1)
            return true;
        const bool coarse = stamp % 1'000'000'000 == 0;
        return stamp < listedAt - (coarse ? coarseStampMarginNs : fineStampMarginNs);
    }
}
