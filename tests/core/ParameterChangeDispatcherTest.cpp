#include "core/ParameterChangeDispatcher.h"
#include "core/MidiParam.h"
#include "support/ParamTestHost.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <atomic>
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

} // namespace parameter_change_dispatcher_test
