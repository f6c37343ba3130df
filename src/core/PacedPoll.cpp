#include "PacedPoll.h"
#include "ThreadUtils.h"
#include <algorithm>
#include <mutex>
#include <vector>

/** The thread that looks for the waiting work of quiet polls, every shortest interval among
    them while there are any, and sleeps otherwise. One per process while any poll that can
    be watched exists. */
class PacedPoll::Watcher : private juce::Thread
{
public:
    Watcher() : juce::Thread ("poll watcher") { startThread (juce::Thread::Priority::low); }
    ~Watcher() override { stopThreadCooperatively (*this, 2000); }

    static std::shared_ptr<Watcher> get()
    {
        static std::mutex creation;
        static std::weak_ptr<Watcher> current;
        const std::lock_guard<std::mutex> l (creation);
        auto w = current.lock();
        if (w == nullptr)
        {
            w = std::make_shared<Watcher>();
            current = w;
        }
        return w;
    }

    static bool exists()
    {
        return instances.load() > 0;
    }

    void add (std::shared_ptr<Anchor> a)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            a->wakePosted = false;
            a->lastTestedMs = juce::Time::getMillisecondCounter() - (juce::uint32) a->intervalMs; // tested at the next round
            watched.push_back (std::move (a));
        }
        notify();
    }

    /** Returns once no test of the anchor's poll runs. */
    void remove (const Anchor& a)
    {
        const std::lock_guard<std::mutex> l (lock);
        watched.erase (std::remove_if (watched.begin(), watched.end(), [&a] (const auto& w) { return w.get() == &a; }),
                       watched.end());
    }

    static std::atomic<int> instances;

private:
    struct Counted
    {
        Counted() { ++instances; }
        ~Counted() { --instances; }
    } counted;

    void run() override
    {
        while (! threadShouldExit())
        {
            int interval = -1;
            {
                const std::lock_guard<std::mutex> l (lock);
                for (auto& a : watched)
                    interval = interval < 0 ? a->intervalMs : juce::jmin (interval, a->intervalMs);
                const auto now = juce::Time::getMillisecondCounter();
                for (auto& a : watched)
                {
                    // A longer interval's test runs on the last round before it would be late.
                    if (a->wakePosted.load() || (int) (now - a->lastTestedMs) + interval <= a->intervalMs)
                        continue;
                    a->lastTestedMs = now;
                    if (! a->pending())
                        continue;
                    a->wakePosted = true;
                    juce::MessageManager::callAsync ([a]
                    {
                        const std::lock_guard<std::mutex> al (a->lock);
                        if (a->poll != nullptr && a->poll->isWatched())
                            a->poll->wake();
                    });
                }
            }
            wait (interval);
        }
    }

    std::mutex lock;
    std::vector<std::shared_ptr<Anchor>> watched;
};

std::atomic<int> PacedPoll::Watcher::instances { 0 };

PacedPoll::PacedPoll (std::function<bool()> poll, int busyMs, int idleMs, int idleAfterMs)
    : work (std::move (poll)), busyInterval (busyMs), idleInterval (idleMs),
      ticksBeforeSlowing (juce::jmax (1, idleAfterMs / juce::jmax (1, busyMs)))
{
}

PacedPoll::PacedPoll (std::function<bool()> poll, std::function<bool()> pending, int busyMs, int idleMs, int idleAfterMs)
    : PacedPoll (std::move (poll), busyMs, idleMs, idleAfterMs)
{
    anchor = std::make_shared<Anchor>();
    anchor->poll = this;
    anchor->pending = std::move (pending);
    anchor->intervalMs = idleInterval;
    watcher = Watcher::get();
}

PacedPoll::~PacedPoll()
{
    if (anchor != nullptr)
    {
        const std::lock_guard<std::mutex> l (anchor->lock);
        anchor->poll = nullptr;
    }
    unwatch();
    stopTimer();
}

void PacedPoll::start()
{
    unwatch();
    quietTicks = 0;
    startTimer (busyInterval);
}

void PacedPoll::wake()
{
    // The work found waits no further tick; only work that was there brings on the busy pace.
    start();
    if (! work() && isTimerRunning() && watcher != nullptr)
    {
        stopTimer();
        watch();
    }
}

void PacedPoll::stop()
{
    unwatch();
    stopTimer();
}

void PacedPoll::watch()
{
    if (watcher == nullptr || watched.exchange (true))
        return;
    watcher->add (anchor);
}

void PacedPoll::unwatch()
{
    if (watched.exchange (false))
        watcher->remove (*anchor);
}

void PacedPoll::timerCallback()
{
    const bool found = work();
    if (! isTimerRunning())
        return; // a tick run by hand on a stopped or watched poll leaves it so
    if (found)
    {
        quietTicks = 0;
        if (getTimerInterval() != busyInterval)
            startTimer (busyInterval);
    }
    else if (++quietTicks >= ticksBeforeSlowing)
    {
        if (watcher != nullptr)
        {
            stopTimer();
            watch();
        }
        else if (getTimerInterval() != idleInterval)
        {
            startTimer (idleInterval);
        }
    }
}

int PacedPoll::getNumWatcherThreads()
{
    return Watcher::exists() ? 1 : 0;
}
