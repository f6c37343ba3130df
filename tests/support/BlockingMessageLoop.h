#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

namespace juce
{
    // The message loop step JUCE's own dispatch loop uses; with false it sleeps until an event.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace test
{
    /** Runs the message loop for the given time the way an application's loop runs: asleep
        until the next event, unlike runDispatchLoopUntil, which polls every millisecond and
        so costs the thread a few percent of a core by itself. For measuring what views and
        timers cost. Message thread. */
    inline void runMessageLoopAsleepFor (int milliseconds)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        struct Waker : juce::Thread
        {
            Waker (std::shared_ptr<std::atomic<bool>> d, int ms) : juce::Thread ("loop waker"), done (std::move (d)), delayMs (ms) {}
            void run() override
            {
                juce::Thread::wait (delayMs);
                auto flag = done;
                juce::MessageManager::callAsync ([flag] { *flag = true; });
            }
            std::shared_ptr<std::atomic<bool>> done;
            int delayMs;
        } waker (done, milliseconds);
        waker.startThread();
        while (! done->load())
            juce::dispatchNextMessageOnSystemQueue (false);
        waker.stopThread (5000);
    }
}
