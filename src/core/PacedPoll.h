#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/** A message-thread poll of work that other threads only flag (the audio thread may not post
    messages): it ticks every busyMs while its ticks find work and slows to idleMs once
    idleAfterMs passed without any, so an idle program wakes the message thread rarely. The
    first work after a quiet spell waits at most idleMs; what follows is polled at the busy
    pace again. Message thread. */
class PacedPoll : private juce::Timer
{
public:
    /** poll runs the pending work and answers whether there was any. */
    explicit PacedPoll (std::function<bool()> poll, int busyMs = 10, int idleMs = 50, int idleAfterMs = 1000)
        : work (std::move (poll)), busyInterval (busyMs), idleInterval (idleMs),
          ticksBeforeSlowing (juce::jmax (1, idleAfterMs / juce::jmax (1, busyMs)))
    {
    }

    ~PacedPoll() override { stopTimer(); }

    /** Starts (or restarts) polling at the busy pace. */
    void start()
    {
        quietTicks = 0;
        startTimer (busyInterval);
    }

    void stop() { stopTimer(); }

    bool isRunning() const noexcept { return isTimerRunning(); }
    /** True while the poll runs at its idle pace. */
    bool isIdle() const noexcept { return isTimerRunning() && getTimerInterval() == idleInterval; }

    /** Runs one tick now (tests, and callers that know work is waiting). */
    void pollNow() { timerCallback(); }

private:
    void timerCallback() override
    {
        const bool found = work();
        if (! isTimerRunning())
            return; // a tick run by hand on a stopped poll leaves it stopped
        if (found)
        {
            quietTicks = 0;
            if (getTimerInterval() != busyInterval)
                startTimer (busyInterval);
        }
        else if (++quietTicks >= ticksBeforeSlowing && getTimerInterval() != idleInterval)
        {
            startTimer (idleInterval);
        }
    }

    std::function<bool()> work;
    const int busyInterval, idleInterval, ticksBeforeSlowing;
    int quietTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (PacedPoll)
};
