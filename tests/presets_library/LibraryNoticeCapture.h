/*
 * Replaces the library's shared notice callback with one that collects each text under a lock, and
 * restores the previous callback on destruction, so nested captures must end in the reverse order
 * of their creation.
 */
#pragma once

#include "presets_library/LibraryManager.h"

namespace test
{
    /** Collects the library's notices (from any thread) while it lives. */
    struct LibraryNoticeCapture
    {
        LibraryNoticeCapture() : previous (LibraryManager::notice())
        {
            LibraryManager::notice() = [this] (const juce::String& t) { const juce::ScopedLock sl (lock); texts.add (t); };
        }
        ~LibraryNoticeCapture() { LibraryManager::notice() = previous; }
        juce::StringArray get() const { const juce::ScopedLock sl (lock); return texts; }

        std::function<void (const juce::String&)> previous;
        juce::CriticalSection lock;
        juce::StringArray texts;
    };
}
