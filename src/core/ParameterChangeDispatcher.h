#pragma once

#include "PacedPoll.h"
#include "ParameterValueObject.h"
#include <vector>

class MidiParam;

/** Carries the work that parameter changes cause, from whatever thread changed them, to the
    message thread: host value notifications, change messages, the "paramState" tree and the
    gesture edges of hosts that take gestures from the message thread.

    A changed parameter is queued at most once, on a lock-free intrusive stack, so the audio
    thread neither allocates, locks nor posts messages; a paced poll drains the stack (every
    10 ms while changes come; after a quiet spell its watcher looks every 50 ms).
    The dispatcher also keeps value objects that a relink replaced alive for a grace period,
    so that a block that still reads one never sees it freed; they are released on the
    message thread. One instance per process, shared by every parameter. */
class ParameterChangeDispatcher
{
public:
    ParameterChangeDispatcher();
    ~ParameterChangeDispatcher();

    /** Queues the parameter's pending work. Any thread; lock-free, never allocates. */
    void enqueue (MidiParam& param) noexcept;
    /** Takes a parameter that is being destroyed out of the queue; from another thread it
        also waits for the parameter's work running on the message thread to end. Not from
        the audio thread. */
    void forget (MidiParam& param);

    /** Runs every queued parameter's work and releases expired value objects. Message
        thread; the timer calls it. */
    void dispatchNow();

    /** Runs the queued work on the message thread and returns once it has run: at once when
        called there, else through a posted call that the caller waits for, at most timeoutMs.
        False when the message thread did not get to it in time. Not from the audio thread. */
    bool dispatchOnMessageThreadAndWait (int timeoutMs);

    /** Keeps a replaced value object alive for retireGraceMs, then releases it on the
        message thread. Not from the audio thread. */
    void retire (ParameterValueObject::Ptr valueObject);
    int getNumRetired() const;

    /** How long a replaced value object outlives its replacement: well beyond the longest
        block any host runs. Milliseconds. */
    static constexpr juce::uint32 retireGraceMs = 1000;

    /** True while the poll sleeps and only its watcher looks for work; for tests. */
    bool isPollAsleep() const noexcept { return poll.isWatched(); }

private:
    /** dispatchNow, answering whether anything was queued. */
    bool dispatchQueued();
    /** dispatchNow until no work is left, for a few rounds at most. Message thread. */
    void dispatchUntilSettled();
    /** Pushes a parameter onto the stack; it must be marked queued already. */
    void push (MidiParam& param) noexcept;
    void releaseExpired (bool all);

    std::atomic<MidiParam*> top { nullptr };
    /** Parameters taken off the stack and not yet dispatched; guarded by queueLock. */
    MidiParam* inFlight = nullptr;
    /** The parameters whose work the message thread is running (outside queueLock), the
        innermost last; guarded by queueLock. */
    static constexpr int maxRunningDepth = 8;
    MidiParam* running[maxRunningDepth] {};
    int runningDepth = 0;
    /** True while param's work runs. Under queueLock. */
    bool isRunning (const MidiParam& param) const noexcept;
    juce::CriticalSection queueLock;

    struct Retired
    {
        ParameterValueObject::Ptr object;
        juce::uint32 since;
    };
    std::vector<Retired> retired;
    juce::CriticalSection retireLock;
    /** Whether retired holds entries, and when its oldest was retired (millisecond counter),
        for the poll's look from another thread: a waiting object wakes the poll only once it
        may go. */
    std::atomic<bool> anyRetired { false };
    std::atomic<juce::uint32> oldestRetiredSince { 0 };
    bool retiredObjectExpired() const noexcept;
    /** Publishes anyRetired and oldestRetiredSince from retired. Under retireLock. */
    void noteOldestRetired() noexcept;
    PacedPoll poll { [this] { return dispatchQueued(); },
                     [this] { return top.load (std::memory_order_acquire) != nullptr || retiredObjectExpired(); } };

    JUCE_DECLARE_NON_COPYABLE (ParameterChangeDispatcher)
};
