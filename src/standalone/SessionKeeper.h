#pragma once

#include "core/InternalPlugin.h"

/** Keeps the stand-alone program's session in a file of the per-user data folder: restores
    it at start, writes it at quit and, while the program runs, once a minute when it changed,
    so a crash loses at most a minute of work. A file that cannot be read is renamed aside,
    never deleted, and the program starts empty. Message thread. */
class SessionKeeper : private juce::Timer
{
public:
    SessionKeeper (InternalPlugin& processor, juce::File sessionFile);
    ~SessionKeeper() override;

    enum class Restore
    {
        nothingSaved, restored, setAside
    };

    /** Loads the saved session into the processor; a damaged file is set aside with a notice. */
    Restore restore();
    /** Writes the processor's whole state when it differs from what was last written or read.
        Returns false when a write failed (the previous file stays; the user is told). */
    bool saveIfChanged();
    /** Starts the periodic save. Milliseconds. */
    void startPeriodicSave (int intervalMs = 60000) { startTimer (intervalMs); }
    void stopPeriodicSave() { stopTimer(); }

    const juce::File& getFile() const noexcept { return file; }
    /** Where the last damaged file went; an empty File when none was set aside. */
    const juce::File& getSetAsideFile() const noexcept { return setAsideFile; }

private:
    void timerCallback() override;
    juce::MemoryBlock currentState();
    void setAside (const juce::String& reason);

    InternalPlugin& processor;
    juce::File file, setAsideFile;
    juce::MemoryBlock lastWritten;
    bool savingAllowed = true, failureTold = false;

    JUCE_DECLARE_NON_COPYABLE (SessionKeeper)
};
