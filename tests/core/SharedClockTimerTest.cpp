#include "core/SharedClockTimer.h"
#include "support/TestEnvironment.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace shared_clock_timer_test
{

namespace
{
    struct Counter : SharedClockTimer
    {
        void timerCallback() override
        {
            ++ticks;
            if (onTick)
                onTick();
        }
        int ticks = 0;
        std::function<void()> onTick;
    };
}

// Timers of every interval tick from one clock, each at its own pace, and the clock stops
// with the last of them, so views that poll wake the message thread once between them.
TEST (SharedClockTimer, timersShareOneClockThatStopsWithTheLastOfThem)
{
    ASSERT_EQ (SharedClockTimer::getNumRunningClocks(), 0) << "no other timer runs";
    Counter a, b, c;
    a.startTimer (20);
    b.startTimer (20);
    c.startTimerHz (20); // every 50 ms
    EXPECT_EQ (SharedClockTimer::getNumRunningClocks(), 1);
    EXPECT_EQ (c.getTimerInterval(), 50);

    ASSERT_TRUE (test::pumpUntil ([&] { return c.ticks >= 6; }));
    EXPECT_LE (std::abs (a.ticks - b.ticks), 1) << "both tick on every round of the clock";
    EXPECT_NEAR ((double) a.ticks / c.ticks, 2.5, 0.8) << "each at its own interval";

    a.stopTimer();
    b.stopTimer();
    const int before = c.ticks;
    ASSERT_TRUE (test::pumpUntil ([&] { return c.ticks >= before + 2; })) << "the slower one goes on alone";
    EXPECT_TRUE (c.isTimerRunning());
    c.stopTimer();
    EXPECT_FALSE (c.isTimerRunning());
    EXPECT_EQ (c.getTimerInterval(), 0);
    EXPECT_EQ (SharedClockTimer::getNumRunningClocks(), 0);

    const int ticks = a.ticks + b.ticks + c.ticks;
    test::pumpFor (100);
    EXPECT_EQ (a.ticks + b.ticks + c.ticks, ticks) << "stopped timers stay still";
}

// A tick may stop, delete or start timers of its own clock: deleted ones are never called,
// started ones tick from the next round, and the clock goes on for those left.
TEST (SharedClockTimer, aTickThatStopsDeletesOrStartsTimersOfItsClockIsSafe)
{
    auto doomed = std::make_unique<Counter>();
    Counter first, last, late;
    int lastTicksAtLatesFirstTick = -1;
    late.onTick = [&]
    {
        if (late.ticks == 1)
            lastTicksAtLatesFirstTick = last.ticks;
    };
    first.onTick = [&]
    {
        if (doomed != nullptr)
            doomed.reset();
        if (first.ticks == 1)
            late.startTimer (15);
        if (first.ticks == 3)
            first.stopTimer();
    };
    first.startTimer (15);
    doomed->startTimer (15);
    last.startTimer (15);

    ASSERT_TRUE (test::pumpUntil ([&] { return last.ticks >= 6; }));
    EXPECT_EQ (first.ticks, 3);
    EXPECT_FALSE (first.isTimerRunning());
    // Started in round one, after which "last" ticked in that round: its first tick comes in
    // a later round. (Counts alone depend on the loop's pace: a late round can catch one up.)
    EXPECT_GE (lastTicksAtLatesFirstTick, 2) << "started in round one, ticking from round two";
    EXPECT_GE (late.ticks, last.ticks - 2);

    last.stopTimer();
    late.stopTimer();
    EXPECT_EQ (SharedClockTimer::getNumRunningClocks(), 0);
}

// A timer destroyed while it runs leaves its clock; the clock's others keep their pace.
TEST (SharedClockTimer, aDestroyedTimerLeavesItsClock)
{
    Counter kept;
    kept.startTimer (10);
    {
        std::vector<std::unique_ptr<Counter>> many;
        for (int i = 0; i < 50; ++i)
        {
            many.push_back (std::make_unique<Counter>());
            many.back()->startTimer (10);
        }
        ASSERT_TRUE (test::pumpUntil ([&] { return many.back()->ticks >= 2; }));
    }
    const int ticks = kept.ticks;
    ASSERT_TRUE (test::pumpUntil ([&] { return kept.ticks >= ticks + 3; }));
    kept.stopTimer();
    EXPECT_EQ (SharedClockTimer::getNumRunningClocks(), 0);
}

} // namespace shared_clock_timer_test
