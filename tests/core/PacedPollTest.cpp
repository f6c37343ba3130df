#include "core/PacedPoll.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace paced_poll_test
{

namespace
{
    /** Work other threads flag, counted where the poll runs it. */
    struct FlaggedWork
    {
        std::atomic<int> pending { 0 }, tests { 0 };
        int polls = 0, worked = 0;

        bool run()
        {
            ++polls;
            if (pending.exchange (0) == 0)
                return false;
            ++worked;
            return true;
        }

        bool test()
        {
            ++tests;
            return pending.load() != 0;
        }
    };
}

TEST (PacedPoll, slowsDownAfterAQuietSpellAndSpeedsUpWhenWorkComes)
{
    FlaggedWork w;
    auto& pending = w.pending;
    auto& polls = w.polls;
    auto& worked = w.worked;
    PacedPoll poll ([&] { return w.run(); }, 5, 40, 30);

    poll.start();
    EXPECT_FALSE (poll.isIdle());
    ASSERT_TRUE (test::pumpUntil ([&] { return poll.isIdle(); }));
    EXPECT_GE (polls, 6) << "quiet busy ticks come before the slow pace";

    // Work flagged from another thread is found at the slow pace, then the pace is busy again.
    pending = 1;
    ASSERT_TRUE (test::pumpUntil ([&] { return worked == 1; }));
    EXPECT_FALSE (poll.isIdle());
    ASSERT_TRUE (test::pumpUntil ([&] { return poll.isIdle(); }));

    poll.stop();
    pending = 1;
    poll.pollNow();
    EXPECT_EQ (worked, 2) << "a tick by hand runs the work";
    EXPECT_FALSE (poll.isRunning()) << "and leaves a stopped poll stopped";
}

TEST (PacedPoll, aQuietPollWithATestOfItsWorkSleepsUntilTheWatcherFindsWork)
{
    FlaggedWork w;
    auto& pending = w.pending;
    auto& tests = w.tests;
    PacedPoll poll ([&] { return w.run(); }, [&] { return w.test(); }, 5, 20, 30);
    EXPECT_EQ (PacedPoll::getNumWatcherThreads(), 1);

    poll.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return poll.isWatched(); }));
    EXPECT_TRUE (poll.isIdle());
    EXPECT_TRUE (poll.isRunning());

    // Watched, the poll never ticks on the message thread; only the watcher looks.
    const int pollsWhenWatched = w.polls, testsWhenWatched = tests;
    ASSERT_TRUE (test::pumpUntil ([&] { return tests.load() >= testsWhenWatched + 3; }));
    EXPECT_EQ (w.polls, pollsWhenWatched);

    // Work flagged from another thread wakes the poll, which runs it at once and then sleeps again.
    std::thread ([&] { pending = 1; }).join();
    ASSERT_TRUE (test::pumpUntil ([&] { return w.worked == 1; }));
    EXPECT_FALSE (poll.isIdle());
    ASSERT_TRUE (test::pumpUntil ([&] { return poll.isWatched(); }));

    // A stopped poll is neither tested nor woken.
    poll.stop();
    EXPECT_FALSE (poll.isRunning());
    const int testsWhenStopped = tests;
    pending = 1;
    test::pumpFor (150);
    EXPECT_EQ (tests.load(), testsWhenStopped);
    EXPECT_EQ (w.worked, 1);
}

// Beside a poll that wants a look every 20 ms, the watcher looks for a slower poll's work only
// as often as that one asks, and still finds it.
TEST (PacedPoll, theWatcherRunsEachTestAtItsOwnIntervalBesideAShorterOne)
{
    FlaggedWork fast, slow;
    PacedPoll fastPoll ([&] { return fast.run(); }, [&] { return fast.test(); }, 5, 20, 10);
    PacedPoll slowPoll ([&] { return slow.run(); }, [&] { return slow.test(); }, 5, 200, 10);
    fastPoll.start();
    slowPoll.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return fastPoll.isWatched() && slowPoll.isWatched(); }));

    const int fastBefore = fast.tests, slowBefore = slow.tests;
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (test::pumpUntil ([&] { return fast.tests.load() >= fastBefore + 40; }, 20000));
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
    const int slowTests = slow.tests.load() - slowBefore;
    // Each look comes on the last round before the slow interval would pass: every 180 ms or more.
    EXPECT_LE (slowTests, elapsed / 180 + 1) << "over " << elapsed << " ms";
    EXPECT_GE (slowTests, 1);

    std::thread ([&] { slow.pending = 1; }).join();
    ASSERT_TRUE (test::pumpUntil ([&] { return slow.worked == 1; }));
    EXPECT_EQ (fast.worked, 0);
}

// A test that answered true for work the poll then did not find (the work was taken by a tick
// by hand, say) costs one look on the message thread, not a busy spell.
TEST (PacedPoll, aWakeUpThatFindsNoWorkSendsThePollBackToTheWatcherAtOnce)
{
    std::atomic<int> flagged { 0 };
    int polls = 0;
    PacedPoll poll ([&] { ++polls; return false; }, [&] { return flagged.exchange (0) != 0; }, 5, 20, 30);
    poll.start();
    ASSERT_TRUE (test::pumpUntil ([&] { return poll.isWatched(); }));

    const int before = polls;
    std::thread ([&] { flagged = 1; }).join();
    ASSERT_TRUE (test::pumpUntil ([&] { return polls > before; }));
    EXPECT_TRUE (poll.isWatched());
    test::pumpFor (100);
    EXPECT_EQ (polls, before + 1) << "no busy ticks followed";
}

TEST (PacedPoll, aWakeUpThatArrivesAfterItsPollWentDoesNothing)
{
    FlaggedWork w;
    auto& pending = w.pending;
    auto& tests = w.tests;
    {
        PacedPoll poll ([&] { return w.run(); }, [&] { return w.test(); }, 5, 20, 10);
        poll.start();
        ASSERT_TRUE (test::pumpUntil ([&] { return poll.isWatched(); }));
        // The watcher finds the work and posts a wake-up (under its lock, which the poll's end
        // waits for); the poll goes before the wake-up is delivered.
        const int before = tests;
        pending = 1;
        const auto start = juce::Time::getMillisecondCounter();
        while (tests.load() < before + 1 && juce::Time::getMillisecondCounter() - start < 10000)
            juce::Thread::sleep (1);
    }
    EXPECT_TRUE (test::deliverPending());
    EXPECT_EQ (w.worked, 0);
}

} // namespace paced_poll_test
