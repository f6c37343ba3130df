#pragma once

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
}
