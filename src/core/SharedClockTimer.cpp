#include "SharedClockTimer.h"
#include <algorithm>
#include <vector>

/** The one JUCE timer behind every SharedClockTimer: it ticks at the shortest interval among
    them and calls each timer at the first tick at which its own interval is (within half a
    tick) due, so timers of every interval share the same wake-ups. */
class SharedClockTimer::IntervalClock : private juce::Timer
{
public:
    static IntervalClock& get()
    {
        // Kept for the life of the process: without timers it is stopped, never deleted, so
        // it is not destroyed inside its own tick or after JUCE has shut down.
        static auto* clock = new IntervalClock();
        return *clock;
    }

    void add (SharedClockTimer* t)
    {
        entries.push_back ({ t, now() + t->timerIntervalMs });
        retune();
    }

    void remove (SharedClockTimer* t) noexcept
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            if (entries[i].timer != t)
                continue;
            // A tick under way walks the list: it is compacted once the tick ends.
            if (ticking)
                entries[i].timer = nullptr;
            else
                entries.erase (entries.begin() + (long) i);
            break;
        }
        retune();
    }

    int getTickMs() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

private:
    struct Entry
    {
        SharedClockTimer* timer;
        double due;
    };

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    void timerCallback() override
    {
        ticking = true;
        const auto t = now();
        const auto slack = 0.5 * getTimerInterval();
        // Timers a callback starts join at the end and tick from the next round.
        for (size_t i = 0, n = entries.size(); i < n; ++i)
        {
            auto* timer = entries[i].timer;
            if (timer == nullptr || entries[i].due - slack > t)
                continue;
            auto& due = entries[i].due;
            due += timer->timerIntervalMs;
            if (due - slack <= t)
                due = t + timer->timerIntervalMs; // fell behind (a long block of the loop)
            timer->timerCallback(); // may add to entries: nothing above is used after it
        }
        ticking = false;
        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.timer == nullptr; }),
                       entries.end());
        retune();
    }

    void retune() noexcept
    {
        if (ticking)
            return;
        int shortest = 0;
        for (auto& e : entries)
            if (e.timer != nullptr && (shortest == 0 || e.timer->timerIntervalMs < shortest))
                shortest = e.timer->timerIntervalMs;
        if (shortest == 0)
            stopTimer();
        else if (! isTimerRunning() || getTimerInterval() != shortest)
            startTimer (shortest);
    }

    std::vector<Entry> entries;
    bool ticking = false;
};

SharedClockTimer::~SharedClockTimer()
{
    stopTimer();
}

void SharedClockTimer::startTimer (int intervalMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (intervalMs <= 0)
    {
        stopTimer();
        return;
    }
    if (intervalMs == timerIntervalMs)
        return;
    stopTimer();
    timerIntervalMs = intervalMs;
    IntervalClock::get().add (this);
}

void SharedClockTimer::stopTimer() noexcept
{
    if (timerIntervalMs <= 0)
        return;
    IntervalClock::get().remove (this);
    timerIntervalMs = 0;
}

int SharedClockTimer::getNumRunningClocks()
{
    return IntervalClock::get().getTickMs() > 0 ? 1 : 0;
}
