#include "core/PacedPoll.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <atomic>

namespace paced_poll_test
{

TEST (PacedPoll, slowsDownAfterAQuietSpellAndSpeedsUpWhenWorkComes)
{
    std::atomic<int> pending { 0 };
    int polls = 0, worked = 0;
    PacedPoll poll ([&]
    {
        ++polls;
        if (pending.exchange (0) == 0)
            return false;
        ++worked;
        return true;
    }, 5, 40, 30);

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

} // namespace paced_poll_test
