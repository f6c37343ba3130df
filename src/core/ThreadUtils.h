#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

/** Asks a thread to stop and waits for it. Never kills it: when the time-out passes the
    wait goes on, since a killed thread may hold a lock or leave state half-written.
    Threads are written so they reach their exit check well within the time-out. */
inline void stopThreadCooperatively (juce::Thread& thread, int timeoutMs)
{
    if (! thread.isThreadRunning())
        return;
    thread.signalThreadShouldExit();
    thread.notify();
    if (! thread.waitForThreadToExit (timeoutMs))
    {
        DBG ("Thread \"" << thread.getThreadName() << "\" is late stopping; still waiting");
        thread.waitForThreadToExit (-1);
    }
}

/** A flag of one object that a process-wide count follows, so that a hot path can tell
    without walking every object whether any has it set. The count is the caller's own
    (one per kind of flag); the flag clears itself when its object goes. Any thread,
    lock-free. */
class CountedFlag
{
public:
    explicit CountedFlag (std::atomic<int>& processCount) noexcept : count (processCount) {}
    ~CountedFlag() { set (false); }

    void set (bool on) noexcept
    {
        if (flag.exchange (on) != on)
            count.fetch_add (on ? 1 : -1, std::memory_order_acq_rel);
    }
    bool isSet() const noexcept { return flag.load (std::memory_order_relaxed); }
    /** Clears the flag; answers whether it was set. */
    bool take() noexcept
    {
        if (! flag.load (std::memory_order_acquire) || ! flag.exchange (false, std::memory_order_acq_rel))
            return false;
        count.fetch_sub (1, std::memory_order_acq_rel);
        return true;
    }

private:
    std::atomic<bool> flag { false };
    std::atomic<int>& count;

    JUCE_DECLARE_NON_COPYABLE (CountedFlag)
};
