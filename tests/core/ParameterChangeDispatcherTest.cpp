#include "core/ParameterChangeDispatcher.h"
#include "core/MidiParam.h"
#include "support/ParamTestHost.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace parameter_change_dispatcher_test
{

namespace
{
    using Event = test::ParamTestHost::Event;

    struct Fixture
    {
        Fixture()
        {
            param = host.registerParam (new MidiParam ("Level", juce::NormalisableRange<float> (0.0f, 1.0f)));
            test::deliverPending();
            host.takeEvents();
        }

        test::ParamTestHost host;
        MidiParam* param = nullptr;
        juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
    };
}

// A host makes a plug-in on a thread of its own; the plug-in hands the processor over only
// once its message thread has delivered what the construction queued.
TEST (ParameterChangeDispatcherWait, workQueuedOnAnotherThreadHasReachedTheListenersOnTheMessageThreadWhenTheWaitReturns)
{
    Fixture f;
    std::atomic<bool> queued { false }, returned { false }, delivered { false };
    std::vector<Event> seenAtReturn;
    std::thread maker ([&]
    {
        f.param->applyValue (0.75f, true);
        queued = true;
        delivered = f.dispatcher->dispatchOnMessageThreadAndWait (20000);
        seenAtReturn = f.host.takeEvents();
        returned = true;
    });

    // The message thread is held still: the maker cannot get past its wait meanwhile.
    while (! queued.load())
        std::this_thread::yield();
    juce::Thread::sleep (50);
    EXPECT_FALSE (returned.load());

    EXPECT_TRUE (test::pumpUntil ([&] { return returned.load(); }, 30000));
    maker.join();
    EXPECT_TRUE (delivered.load());
    ASSERT_EQ (seenAtReturn.size(), 1u);
    EXPECT_EQ (seenAtReturn[0].kind, Event::value);
    EXPECT_FLOAT_EQ (seenAtReturn[0].newValue, 0.75f);
    EXPECT_TRUE (seenAtReturn[0].onMessageThread);
}

TEST (ParameterChangeDispatcherWait, onTheMessageThreadTheWorkRunsAtOnce)
{
    Fixture f;
    f.param->applyValue (0.25f, true);
    EXPECT_TRUE (f.dispatcher->dispatchOnMessageThreadAndWait (0));
    const auto events = f.host.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FLOAT_EQ (events[0].newValue, 0.25f);
}

// A message thread that does not come in time fails the wait; the posted call still runs
// later, after the caller has gone on.
TEST (ParameterChangeDispatcherWait, aWaitThatTimesOutReportsItAndTheWorkStillArrivesLater)
{
    Fixture f;
    bool delivered = true;
    std::thread maker ([&]
    {
        f.param->applyValue (0.5f, true);
        delivered = f.dispatcher->dispatchOnMessageThreadAndWait (30);
    });
    maker.join();
    EXPECT_FALSE (delivered);

    EXPECT_TRUE (test::deliverPending());
    const auto events = f.host.takeEvents();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FLOAT_EQ (events[0].newValue, 0.5f);
}

namespace
{
    /** Hears a parameter's host notifications on the message thread and runs a reaction there. */
    struct ReactingListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (reaction)
                reaction();
        }
        void parameterGestureChanged (int, bool) override {}
        std::function<void()> reaction;
    };

    bool waitFor (const std::atomic<bool>& flag, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! flag.load())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
}

// A listener of a parameter takes a list lock (a processor's pads, a chain's slots) while
// another thread destroys parameters under that lock: neither waits for the other.
TEST (ParameterChangeDispatcherLocks, workThatTakesAListLockDoesNotBlockAThreadDestroyingParametersUnderIt)
{
    juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
    auto changed = std::make_unique<MidiParam> ("Changed", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto* destroyed = new MidiParam ("Destroyed", juce::NormalisableRange<float> (0.0f, 1.0f));
    juce::CriticalSection listLock;
    std::atomic<bool> listenerStarted { false }, listenerGotTheLock { false }, destroyerDone { false };

    ReactingListener listener;
    listener.reaction = [&] {
        listenerStarted = true;
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! listLock.tryEnter())
            if (juce::Time::getMillisecondCounter() > end)
                return;
        listenerGotTheLock = true;
        listLock.exit();
    };
    changed->addListener (&listener);

    std::thread destroyer ([&] {
        const juce::ScopedLock sl (listLock);
        if (waitFor (listenerStarted, 10000))
            delete destroyed; // while the message thread is inside the changed parameter's work
        destroyerDone = true;
    });

    changed->applyValue (0.3f, true);
    dispatcher->dispatchNow();
    destroyer.join();
    changed->removeListener (&listener);

    EXPECT_TRUE (listenerStarted.load());
    EXPECT_TRUE (listenerGotTheLock.load()) << "the destroying thread was held up by the dispatch";
    EXPECT_TRUE (destroyerDone.load());
}

// A parameter destroyed on another thread while its own work runs on the message thread is
// freed only once that work has returned.
TEST (ParameterChangeDispatcherLocks, aParameterDestroyedWhileItsWorkRunsOutlivesTheWork)
{
    juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
    auto* param = new MidiParam ("Going", juce::NormalisableRange<float> (0.0f, 1.0f));
    std::atomic<bool> inWork { false }, destroying { false }, deleted { false }, deletedDuringWork { false };

    ReactingListener listener;
    listener.reaction = [&] {
        inWork = true;
        waitFor (destroying, 10000);
        // The destructor has begun; it must not finish while this work runs.
        const auto end = juce::Time::getMillisecondCounter() + 100;
        while (juce::Time::getMillisecondCounter() < end)
            if (deleted.load())
                deletedDuringWork = true;
        param->removeListener (&listener); // the parameter is still whole here
    };
    param->addListener (&listener);

    std::thread destroyer ([&] {
        if (waitFor (inWork, 10000))
        {
            destroying = true;
            delete param;
            deleted = true;
        }
    });

    param->applyValue (0.6f, true);
    dispatcher->dispatchNow();
    destroyer.join();

    EXPECT_TRUE (inWork.load());
    EXPECT_TRUE (deleted.load());
    EXPECT_FALSE (deletedDuringWork.load());
}

// A replaced value object waits out its grace without keeping the poll awake: the poll sleeps
// while it waits, and the watcher wakes it to let the object go once the grace has passed.
TEST (ParameterChangeDispatcherRetire, aRetiredObjectLetsThePollSleepAndGoesOnceItsGraceHasPassed)
{
    juce::SharedResourcePointer<ParameterChangeDispatcher> dispatcher;
    ASSERT_TRUE (test::pumpUntil ([&] { return dispatcher->isPollAsleep(); }));

    ParameterValueObject::Ptr kept (new ParameterValueObject());
    const auto retiredAt = juce::Time::getMillisecondCounter();
    dispatcher->retire (kept);
    auto held = [&] { return kept->getReferenceCount() > 1; };
    EXPECT_TRUE (held());

    bool sleptWhileHeld = false;
    ASSERT_TRUE (test::pumpUntil ([&] {
        sleptWhileHeld = sleptWhileHeld || (held() && dispatcher->isPollAsleep());
        return ! held();
    }, 20000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - retiredAt, ParameterChangeDispatcher::retireGraceMs);
    EXPECT_TRUE (sleptWhileHeld) << "a waiting object is no work for the poll";
    EXPECT_TRUE (test::pumpUntil ([&] { return dispatcher->isPollAsleep(); }));
}

} // namespace parameter_change_dispatcher_test
