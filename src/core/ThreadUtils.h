#pragma once

#include <juce_core/juce_core.h>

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
