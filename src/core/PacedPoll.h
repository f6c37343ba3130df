#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>

/** A message-thread poll of work that other threads only flag (the audio thread may not post
    messages): it ticks every busyMs while its ticks find work and slows to idleMs once
    idleAfterMs passed without any, so an idle program wakes the message thread rarely. The
    first work after a quiet spell waits at most idleMs; what follows is polled at the busy
    pace again.

    Given a test of waiting work, a quiet poll stops its timer instead of slowing down: the
    process's one watcher thread wakes every shortest idleMs among such polls, runs each
    poll's test at least every idleMs of its own, and wakes a poll (a message to the message
    thread) only when its test answers true. Idle, they all cost one thread's wake-up per
    interval and the message thread sleeps. Message thread, apart from the test. */
class PacedPoll : private juce::Timer
{
public:
    /** poll runs the pending work and answers whether there was any. */
    explicit PacedPoll (std::function<bool()> poll, int busyMs = 10, int idleMs = 50, int idleAfterMs = 250);
    /** pending answers whether poll would find work; the watcher thread calls it, so it must
        be safe from any thread and brief (atomics, at most a short try-lock). */
    PacedPoll (std::function<bool()> poll, std::function<bool()> pending, int busyMs = 10, int idleMs = 50,
               int idleAfterMs = 250);
    ~PacedPoll() override;

    /** Starts (or restarts) polling at the busy pace. */
    void start();
    void stop();

    /** True while the poll ticks or the watcher looks for its work. */
    bool isRunning() const noexcept { return isTimerRunning() || watched.load(); }
    /** True while the poll runs at its idle pace, or waits for the watcher. */
    bool isIdle() const noexcept { return watched.load() || (isTimerRunning() && getTimerInterval() == idleInterval); }
    /** True while the poll's timer is stopped and the watcher thread looks for its work. */
    bool isWatched() const noexcept { return watched.load(); }

    /** Runs one tick now (tests, and callers that know work is waiting). */
    void pollNow() { timerCallback(); }

    /** 1 while the watcher thread exists (some poll with a test of waiting work does), else 0;
        for tests. */
    static int getNumWatcherThreads();

private:
    class Watcher;
    /** What the watcher and its posted wake-ups hold of a poll, so a late wake-up finds it gone. */
    struct Anchor
    {
        std::mutex lock;
        PacedPoll* poll = nullptr;
        std::atomic<bool> wakePosted { false };
        std::function<bool()> pending;
        int intervalMs = 50;
        /** When the watcher last ran the test (millisecond counter); the watcher's own. */
        juce::uint32 lastTestedMs = 0;
    };

    void timerCallback() override;
    /** The watcher found work: runs it now, then polls at the busy pace if there was any, or
        goes back to the watcher if there was none. */
    void wake();
    void watch();
    void unwatch();

    std::function<bool()> work;
    const int busyInterval, idleInterval, ticksBeforeSlowing;
    int quietTicks = 0;
    std::atomic<bool> watched { false };
    std::shared_ptr<Anchor> anchor;
    std::shared_ptr<Watcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (PacedPoll)
};
