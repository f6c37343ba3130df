/*
 * Runs a registered callback once when the process crashes, then hands the signal on to whatever
 * handled it before. On Linux and macOS, install puts onCrash in front of each signal in
 * crashSignals and keeps the replaced action, which onCrash later restores and calls. Elsewhere
 * JUCE's hook runs the callback, and the two log functions do nothing. The state is static because
 * a signal handler receives no user pointer. For a backtrace log, setLogFile has to run before the
 * crash and the callback has to call writeLogFromSignal, which then finds its file names ready.
 */
#include "CrashHandler.h"
#include <juce_core/juce_core.h>
#include <atomic>

#if JUCE_LINUX || JUCE_MAC
 #include <signal.h>
 #include <cstring>
 #include <execinfo.h>
 #include <fcntl.h>
 #include <unistd.h>
 #include <cstdio>
#endif

namespace CrashHandler
{
    // Atomic because the handler reads it on whichever thread crashed, perhaps while install
    // replaces it.
    static std::atomic<Callback> currentCallback { nullptr };
    static std::atomic<bool> installed { false };

   #if JUCE_LINUX || JUCE_MAC
    static const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
    static constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));
    // Parallel to crashSignals: entry i holds the action that was in place for crashSignals[i]
    // before ours.
    static struct sigaction previousActions[numCrashSignals];
    // Nothing sets this back to false, so the callback runs at most once per process, even if an
    // earlier handler recovers.
    static std::atomic<bool> handling { false };

    static int indexOf (int sig)
    {
        for (int i = 0; i < numCrashSignals; ++i)
            if (crashSignals[i] == sig)
                return i;
        return -1;
    }

    static void onCrash (int sig, siginfo_t* info, void* context)
    {
        // Only the first crash writes the log; a crash inside the callback goes on below.
        if (! handling.exchange (true))
            if (auto cb = currentCallback.load())
                cb();

        const int index = indexOf (sig);
        // Zeroed, this means no flags and SIG_DFL, so a signal that is not in the table takes the
        // default path at the end.
        struct sigaction previous {};
        if (index >= 0)
            previous = previousActions[index];

        // Put the earlier handler back so a repeated fault reaches it directly.
        sigaction (sig, &previous, nullptr);

        if ((previous.sa_flags & SA_SIGINFO) != 0)
        {
            if (previous.sa_sigaction != nullptr)
            {
                // The original info and context are passed on so the earlier handler sees the real
                // fault address and registers.
                previous.sa_sigaction (sig, info, context);
                return;
            }
        }
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
        {
            previous.sa_handler (sig);
            return;
        }

        // No earlier handler: the default action ends the process once this one returns.
        signal (sig, SIG_DFL);
        // The signal is blocked while its handler runs, so this one stays pending and ends the
        // process when onCrash returns.
        raise (sig);
    }

    static bool isOurs (const struct sigaction& action)
    {
        // sa_handler and sa_sigaction may share storage, so the flag is tested before the pointer
        // is compared.
        return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onCrash;
    }
   #else
    static void onJuceCrash (void*)
    {
        if (auto cb = currentCallback.load())
            cb();
    }
   #endif

    void install (Callback callback)
    {
        // Set before the handlers go in, so a crash during the loop already finds the callback.
        currentCallback = callback;

       #if JUCE_LINUX || JUCE_MAC
        for (int i = 0; i < numCrashSignals; ++i)
        {
            struct sigaction current {};
            // Skipping our own handler keeps previousActions intact. Saving onCrash there would
            // make it call itself on the next crash.
            if (sigaction (crashSignals[i], nullptr, &current) != 0 || isOurs (current))
                continue;

            struct sigaction ours {};
            ours.sa_sigaction = onCrash;
            // SA_ONSTACK uses the thread's alternate signal stack if it has one, which lets a
            // stack overflow still be handled.
            ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset (&ours.sa_mask);
            sigaction (crashSignals[i], &ours, &previousActions[i]);
        }
       #else
        juce::SystemStats::setApplicationCrashHandler (onJuceCrash);
       #endif

        installed = true;
    }

    bool isInstalled() { return installed.load(); }

   #if JUCE_LINUX || JUCE_MAC
    static constexpr size_t maxPathBytes = 4096;
    // The names are at most 4095 bytes plus a terminator. The 8 spare bytes hold the
    // four-character suffixes.
    static char logPath[maxPathBytes], rawPath[maxPathBytes + 8], tmpPath[maxPathBytes + 8];
    static std::atomic<bool> hasLogPath { false };

    static void writeAll (int fd, const char* data, size_t size) noexcept
    {
        // write may accept only part of the data, so the rest is offered again until it is all
        // taken or a call fails.
        while (size > 0)
        {
            const auto done = ::write (fd, data, size);
            if (done <= 0)
                return;
            data += done;
            size -= (size_t) done;
        }
    }

    /** Copies raw into out with "\r\n" between lines, dropping a line end after the last. */
    static bool copyWithCrLf (int raw, int out) noexcept
    {
        static char in[4096], converted[8192];
        bool wroteAny = false;
        // Line ends are held back until another character follows, also across reads. "a\n\nb\n"
        // becomes "a\r\n\r\nb": two are written before b, and the last is never written.
        int pendingLineEnds = 0;
        for (;;)
        {
            const auto got = ::read (raw, in, sizeof (in));
            if (got <= 0)
                break;
            size_t n = 0;
            for (ssize_t i = 0; i < got; ++i)
            {
                const char c = in[i];
                if (c == '\n' || c == '\r')
                {
                    // Only "\n" counts, so "\r\n" is one line end and a lone "\r" disappears.
                    pendingLineEnds += c == '\n' ? 1 : 0;
                    continue;
                }
                if (wroteAny)
                    for (; pendingLineEnds > 0; --pendingLineEnds)
                    {
                        // One 4096-byte read grows to at most 8192 bytes, but line ends pending
                        // from earlier reads come on top, so the buffer is emptied when full.
                        if (n + 2 > sizeof (converted))
                        {
                            writeAll (out, converted, n);
                            n = 0;
                        }
                        converted[n++] = '\r';
                        converted[n++] = '\n';
                    }
                pendingLineEnds = 0;
                if (n + 1 > sizeof (converted))
                {
                    writeAll (out, converted, n);
                    n = 0;
                }
                converted[n++] = c;
                wroteAny = true;
            }
            writeAll (out, converted, n);
        }
        return wroteAny;
    }
   #endif

    void setLogFile (const juce::String& path)
    {
       #if JUCE_LINUX || JUCE_MAC
        // Cleared first and set again last, so the names are not used while they are being
        // rewritten. A path that is empty or too long leaves logging off.
        hasLogPath = false;
        const auto utf8 = path.toRawUTF8();
        if (path.isEmpty() || std::strlen (utf8) >= maxPathBytes)
            return;
        std::snprintf (logPath, sizeof (logPath), "%s", utf8);
        std::snprintf (rawPath, sizeof (rawPath), "%s.raw", utf8);
        std::snprintf (tmpPath, sizeof (tmpPath), "%s.tmp", utf8);
        // The first backtrace loads the unwinder, which allocates: do it here, not in a crash.
        void* frames[4];
        (void) backtrace (frames, 4);
        hasLogPath = true;
       #else
        juce::ignoreUnused (path);
       #endif
    }

    void writeLogFromSignal() noexcept
    {
       #if JUCE_LINUX || JUCE_MAC
        if (! hasLogPath.load())
            return;
        // Static to spare the signal stack, which can be small.
        static void* frames[128];
        const int count = backtrace (frames, 128);
        if (count <= 0)
            return;
        const int raw = ::open (rawPath, O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (raw < 0)
            return;
        // Writes straight to the descriptor, whereas backtrace_symbols would allocate its result.
        // The raw file is then rewound and read back for the line-end conversion.
        backtrace_symbols_fd (frames, count, raw);
        bool written = false;
        if (::lseek (raw, 0, SEEK_SET) == 0)
        {
            const int out = ::open (tmpPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0)
            {
                // An empty copy counts as a failure, and fsync comes before the rename so the new
                // name does not point to data still unwritten.
                written = copyWithCrLf (raw, out) && ::fsync (out) == 0;
                // close stands first in the condition so that it runs even when the copy failed.
                written = ::close (out) == 0 && written;
            }
        }
        ::close (raw);
        ::unlink (rawPath);
        // An older log stays unless the new one is complete.
        if (written)
            ::rename (tmpPath, logPath);
        else
            ::unlink (tmpPath);
       #endif
    }
}
