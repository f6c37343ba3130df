#include "ParameterChangeDispatcher.h"
#include "MidiParam.h"
#include <thread>

ParameterChangeDispatcher::ParameterChangeDispatcher()
{
    poll.start();
}

ParameterChangeDispatcher::~ParameterChangeDispatcher()
{
    poll.stop();
    releaseExpired (true);
}

void ParameterChangeDispatcher::enqueue (MidiParam& param) noexcept
{
    // A plain load first: a parameter that changes every sample is already queued, and
    // the read avoids a contended read-modify-write on each change.
    if (param.queued.load (std::memory_order_acquire) || param.queued.exchange (true, std::memory_order_acq_rel))
        return;
    push (param);
}

void ParameterChangeDispatcher::push (MidiParam& param) noexcept
{
    auto* head = top.load (std::memory_order_relaxed);
    do
        param.nextQueued = head;
    while (! top.compare_exchange_weak (head, &param, std::memory_order_release, std::memory_order_relaxed));
}

void ParameterChangeDispatcher::forget (MidiParam& param)
{
    const juce::ScopedLock sl (queueLock);

    if (param.queued.load (std::memory_order_acquire))
    {
        // Unlink it from the batch being dispatched...
        for (auto** link = &inFlight; *link != nullptr; link = &(*link)->nextQueued)
        {
            if (*link == &param)
            {
                *link = param.nextQueued;
                break;
            }
        }

        // ...and from the stack: take the stack, then push everything else back.
        auto* node = top.exchange (nullptr, std::memory_order_acquire);
        while (node != nullptr)
        {
            auto* next = node->nextQueued;
            if (node != &param)
                push (*node);
            node = next;
        }
    }

    // A parameter being destroyed must never be queued again.
    param.queued.store (true, std::memory_order_release);
    param.nextQueued = nullptr;

    // Its work may be running on the message thread right now, outside the lock; it ends
    // before the parameter goes. (On the message thread it is that work destroying it.)
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || ! mm->isThisTheMessageThread())
    {
        while (isRunning (param))
        {
            const juce::ScopedUnlock unlocked (queueLock);
            std::this_thread::yield();
        }
    }
}

void ParameterChangeDispatcher::dispatchNow()
{
    JUCE_ASSERT_MESSAGE_THREAD

    {
        const juce::ScopedLock sl (queueLock);

        if (auto* batch = top.exchange (nullptr, std::memory_order_acquire))
        {
            auto* tail = batch;
            while (tail->nextQueued != nullptr)
                tail = tail->nextQueued;
            tail->nextQueued = inFlight;
            inFlight = batch;
        }

        // Popped one at a time, so that work which destroys another queued parameter (its
        // destructor calls forget) leaves the batch consistent. The work runs outside the
        // lock: it reaches listeners that take their own locks (a processor's pad or chain
        // list), and a thread destroying parameters under those locks then calls forget.
        while (auto* param = inFlight)
        {
            inFlight = param->nextQueued;
            param->nextQueued = nullptr;
            param->queued.store (false, std::memory_order_release);
            // Work may dispatch again (a wait for the dispatcher on the message thread): the
            // parameters whose work is under way stack up.
            const bool tracked = runningDepth < maxRunningDepth;
            if (tracked)
                running[runningDepth++] = param;
            {
                const juce::ScopedUnlock unlocked (queueLock);
                param->handlePendingWork();
            }
            if (tracked)
                --runningDepth;
        }
    }

    releaseExpired (false);
}

bool ParameterChangeDispatcher::dispatchQueued()
{
    // Retired objects are not work that comes in bursts: the poll sleeps while they wait,
    // its watcher wakes it once one may go, and letting it go keeps no busy pace.
    const bool queued = top.load (std::memory_order_acquire) != nullptr;
    dispatchNow();
    return queued;
}

bool ParameterChangeDispatcher::retiredObjectExpired() const noexcept
{
    return anyRetired.load (std::memory_order_acquire)
        && juce::Time::getMillisecondCounter() - oldestRetiredSince.load (std::memory_order_relaxed) >= retireGraceMs;
}

bool ParameterChangeDispatcher::isRunning (const MidiParam& param) const noexcept
{
    for (int i = 0; i < runningDepth; ++i)
        if (running[i] == &param)
            return true;
    return false;
}

void ParameterChangeDispatcher::dispatchUntilSettled()
{
    // The listeners' reactions may queue linked parameters again; a few rounds settle them.
    for (int round = 0; round < 4; ++round)
    {
        dispatchNow();
        if (top.load (std::memory_order_acquire) == nullptr)
            return;
    }
}

bool ParameterChangeDispatcher::dispatchOnMessageThreadAndWait (int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
    {
        dispatchUntilSettled();
        return true;
    }

    // The posted call keeps the dispatcher and the event alive: it may run after the wait
    // has given up.
    auto done = std::make_shared<juce::WaitableEvent>();
    const bool posted = juce::MessageManager::callAsync ([done, self = juce::SharedResourcePointer<ParameterChangeDispatcher>()]
    {
        self->dispatchUntilSettled();
        done->signal();
    });
    return posted && done->wait ((double) timeoutMs);
}

void ParameterChangeDispatcher::retire (ParameterValueObject::Ptr valueObject)
{
    if (valueObject == nullptr)
        return;
    const juce::ScopedLock sl (retireLock);
    retired.push_back ({ std::move (valueObject), juce::Time::getMillisecondCounter() });
    noteOldestRetired();
}

void ParameterChangeDispatcher::noteOldestRetired() noexcept
{
    // Entries are kept in the order they came, so the first is the oldest.
    if (! retired.empty())
        oldestRetiredSince.store (retired.front().since, std::memory_order_relaxed);
    anyRetired.store (! retired.empty(), std::memory_order_release);
}

int ParameterChangeDispatcher::getNumRetired() const
{
    const juce::ScopedLock sl (retireLock);
    return (int) retired.size();
}

void ParameterChangeDispatcher::releaseExpired (bool all)
{
    std::vector<ParameterValueObject::Ptr> expired;
    {
        const juce::ScopedLock sl (retireLock);
        if (retired.empty())
            return;

        const auto now = juce::Time::getMillisecondCounter();
        auto keep = std::stable_partition (retired.begin(), retired.end(), [&] (const Retired& r) {
            return ! all && now - r.since < retireGraceMs;
        });
        for (auto it = keep; it != retired.end(); ++it)
            expired.push_back (std::move (it->object));
        retired.erase (keep, retired.end());
        noteOldestRetired();
    }
    // Released outside the lock: a value object's destructor may take other locks.
    expired.clear();
}
