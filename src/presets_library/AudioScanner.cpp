#include "presets_library/AudioScanner.h"
#include "presets_library/LibraryManager.h"
#include "core/ThreadUtils.h"
#include <filesystem>

namespace
{
    constexpr const char* skippedFolderName = "Quillon Synth";

    /** The folder's real path with every link resolved; empty when it cannot be resolved. */
    std::string realPathOf (const juce::File& folder)
    {
        std::error_code error;
        const auto real = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
        return error ? std::string() : real.string();
    }

    bool isInside (const std::string& path, const std::string& folder)
    {
        return path == folder || (path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0
                                  && path[folder.size()] == '/');
    }
}

AudioScanner::AudioScanner (LibraryManager& m, const juce::StringArray& f)
    : juce::Thread ("Audio Scanner"), manager (m), folders (f)
{
    patterns.addTokens (manager.getFormatManager().getWildcardForAllFormats(), ";", {});
    patterns.trim();
    patterns.removeEmptyStrings();
}

AudioScanner::~AudioScanner() { stopThreadCooperatively (*this, 1000); }

std::function<void (const juce::File&)>& AudioScanner::fileHook()
{
    static std::function<void (const juce::File&)> hook;
    return hook;
}

juce::String AudioScanner::loopNotice (const juce::StringArray& links)
{
    return (links.size() == 1 ? "Folder link loop skipped: " : "Folder link loops skipped: ") + links.joinIntoString (", ");
}

bool AudioScanner::isAudioFileName (const juce::String& name) const
{
    for (const auto& pattern : patterns)
        if (name.matchesWildcard (pattern, true))
            return true;
    return false;
}

void AudioScanner::run()
{
    // The reader's pass replaces the trees with the index files: entries go in after it.
    while (! manager.hasFinishedReading())
    {
        if (threadShouldExit())
            return;
        wait (5);
    }

    for (const auto& path : folders)
    {
        if (threadShouldExit())
            break;
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File folder (path);
        if (folder.isDirectory() && ! walk (folder))
            break;
    }
    if (! loops.isEmpty() && ! threadShouldExit())
        LibraryManager::notice() (loopNotice (loops));
}

bool AudioScanner::walk (const juce::File& folder)
{
    const auto real = realPathOf (folder);
    if (real.empty() || ! walkedFolders.insert (real).second)
        return true; // walked already through another way in

    juce::Array<juce::File> subFolders;
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (threadShouldExit())
            return false;
        const auto file = item.getFile();
        if (item.isDirectory())
        {
            subFolders.add (file);
            continue;
        }
        if (! isAudioFileName (file.getFileName()))
            continue;
        if (folder.getFileName() == skippedFolderName)
            continue;
        if (auto& hook = fileHook())
            hook (file);
        if (threadShouldExit())
            return false;
        manager.addAudioFile (file.getFullPathName());
        ++filesAdded;
    }

    for (const auto& sub : subFolders)
    {
        if (threadShouldExit())
            return false;
        if (sub.isSymbolicLink())
        {
            const auto target = realPathOf (sub);
            if (! target.empty() && isInside (real, target))
            {
                loops.addIfNotAlreadyThere (sub.getFullPathName());
                continue;
            }
        }
        if (! walk (sub))
            return false;
    }
    return true;
}
