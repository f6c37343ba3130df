#pragma once

#include <juce_events/juce_events.h>

/** A message-thread timer with juce::Timer's calls that ticks from one clock shared by the
    whole process instead of a JUCE timer of its own: the clock ticks at the shortest interval
    of the timers running and calls each at the first tick at which its own interval is due
    (within half a tick), so the many views that poll atomics every 33, 50 or 100 ms wake the
    message thread together, not once each, and the clock stops with the last timer. A timer's
    first tick comes about one interval after startTimer; restarting it at the same interval
    does not restart the count. Timers tick in the order they were started. Message thread. */
class SharedClockTimer
{
public:
    SharedClockTimer() = default;
    virtual ~SharedClockTimer();

    virtual void timerCallback() = 0;

    /** Starts ticking every intervalMs milliseconds (a running timer takes the new interval). */
    void startTimer (int intervalMs);
    void startTimerHz (int timesPerSecond) { startTimer (timesPerSecond > 0 ? juce::jmax (1, 1000 / timesPerSecond) : 0); }
    void stopTimer() noexcept;

    bool isTimerRunning() const noexcept { return timerIntervalMs > 0; }
    /** Milliseconds; 0 while stopped. */
    int getTimerInterval() const noexcept { return timerIntervalMs; }

    /** 1 while the shared clock runs (some timer is running), else 0; for tests. */
    static int getNumRunningClocks();

private:
    class IntervalClock;
    int timerIntervalMs = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedClockTimer)
};
