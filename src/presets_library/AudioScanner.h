#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <set>
#include <string>

class LibraryManager;

/** The library's audio folder walk ("Audio Scanner"): every file of the folders and their
    sub-folders that a format of the library knows (names matched ignoring case) goes to
    LibraryManager::addAudioFile, except files lying directly in a folder named
    "Quillon Synth". Links are followed, each folder walked once; a link back into its own
    ancestors is skipped and named in one notice per scan. The lock is never held across
    the walk: addAudioFile decodes outside it and inserts under a short hold. The exit
    request is checked before every file. Owned and deleted only by its library. */
class AudioScanner : public juce::Thread
{
public:
    /** Copies the folders (full paths, walked in order); the library starts the thread. */
    AudioScanner (LibraryManager& manager, const juce::StringArray& folders);
    /** Stops the walk (waiting 1000 ms, then on; never killing it). */
    ~AudioScanner() override;

    void run() override;

    const juce::StringArray& getFolders() const noexcept { return folders; }
    /** Files handed to the library so far. Any thread. */
    int getNumFilesAdded() const noexcept { return filesAdded.load(); }

    /** Test hook, called on the scanner's thread before each file is handed to the library. */
    static std::function<void (const juce::File&)>& fileHook();

    /** The notice naming skipped link loops. */
    static juce::String loopNotice (const juce::StringArray& links);

private:
    /** Walks one folder; false when the thread was asked to exit. */
    bool walk (const juce::File& folder);
    bool isAudioFileName (const juce::String& name) const;

    LibraryManager& manager;
    const juce::StringArray folders;
    juce::StringArray patterns;
    std::set<std::string> walkedFolders;
    juce::StringArray loops;
    std::atomic<int> filesAdded { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
