#pragma once

#include <juce_core/juce_core.h>

/** The process's crash handler. On Linux a layer over sigaction: the handlers that were
    installed before (a host's own, for instance) are kept and called after ours, so the
    host still reports its crash. Elsewhere JUCE's crash-handler hook. */
namespace CrashHandler
{
    using Callback = void (*)();

    /** Installs the callback for the crash signals. Installing again only replaces the
        callback; the handlers kept from before stay the same. */
    void install (Callback callback);

    /** True once install has run in this process. */
    bool isInstalled();

    /** Where writeLogFromSignal writes: the path is copied now (with the names of its two
        temporary siblings), so the signal path builds nothing. Empty: it writes nothing.
        Call while no crash is being handled. */
    void setLogFile (const juce::String& path);

    /** Writes the calling thread's backtrace as the log file (one frame a line, "\r\n"
        between lines, none after the last) through a temporary sibling renamed over it.
        Safe inside a signal handler: no allocation and no lock, only system calls on
        buffers made by setLogFile. */
    void writeLogFromSignal() noexcept;
}
