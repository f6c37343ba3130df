#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <functional>

class LibraryManager;

/** Reads the library's index files into its trees once, on its own thread ("Library
    Reader"), started when it is built, holding the library lock for the pass. Every file
    that opens is read; one that does not open is left alone (and never written over); one
    that holds no tree is set aside as "<name>.damaged" (a zero-byte one is deleted) with a
    notice. The manager's change message follows the pass. */
class LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& owner);
    ~LibraryReader() override;
    void run() override;

    /** True on the reader's own thread. */
    static bool isReaderThread() noexcept;
    /** When set and true for a file, the file counts as one that does not open (tests). */
    static std::function<bool (const juce::File&)>& openFailure();

private:
    LibraryManager& owner;
    juce::ValueTree library;

    JUCE_DECLARE_NON_COPYABLE (LibraryReader)
};
