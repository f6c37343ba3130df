#include "CrashHandler.h"
#include <juce_core/juce_core.h>
#include <atomic>

#if JUCE_LINUX || JUCE_MAC
 #include <signal.h>
 #include <cstring>
#endif

namespace CrashHandler
{
    static std::atomic<Callback> currentCallback { nullptr };
    static std::atomic<bool> installed { false };

   #if JUCE_LINUX || JUCE_MAC
    static const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
    static constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));
    static struct sigaction previousActions[numCrashSignals];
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
        struct sigaction previous {};
        if (index >= 0)
            previous = previousActions[index];

        // Put the earlier handler back so a repeated fault reaches it directly.
        sigaction (sig, &previous, nullptr);

        if ((previous.sa_flags & SA_SIGINFO) != 0)
        {
            if (previous.sa_sigaction != nullptr)
            {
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
        raise (sig);
    }

    static bool isOurs (const struct sigaction& action)
    {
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
        currentCallback = callback;

       #if JUCE_LINUX || JUCE_MAC
        for (int i = 0; i < numCrashSignals; ++i)
        {
            struct sigaction current {};
            if (sigaction (crashSignals[i], nullptr, &current) != 0 || isOurs (current))
                continue;

            struct sigaction ours {};
            ours.sa_sigaction = onCrash;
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
}
