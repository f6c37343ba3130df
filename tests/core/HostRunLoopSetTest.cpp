/*
 * Checks the set of run loops that open editors are attached to, where one loop may be entered
 * several times. Erasing by key has to take out a single entry, whereas a standard multiset drops
 * all equal ones.
 */
#include "core/HostRunLoopSet.h"
#include <gtest/gtest.h>

namespace host_run_loop_set_test
{

TEST (HostRunLoopSet, closingOneOfSeveralEditorsOnOneRunLoopKeepsTheLoopForTheOthers)
{
    // A host gives each editor's frame the same run loop; another host gives each its own.
    auto* shared = reinterpret_cast<Steinberg::Linux::IRunLoop*> (0x1000);
    // Made-up addresses serve as keys; they are compared but never dereferenced.
    auto* other = reinterpret_cast<Steinberg::Linux::IRunLoop*> (0x2000);
    std::multiset<Steinberg::Linux::IRunLoop*> loops;
    for (auto* loop : { shared, shared, other, shared })
        loops.insert (loop);

    EXPECT_EQ (loops.erase (shared), 1u) << "one closed editor, one entry";
    EXPECT_EQ (loops.count (shared), 2u);
    EXPECT_EQ (loops.size(), 3u);
    EXPECT_EQ (loops.erase (other), 1u);
    EXPECT_EQ (loops.erase (other), 0u) << "nothing left of it";
    ASSERT_FALSE (loops.empty());
    EXPECT_EQ (*loops.begin(), shared) << "the editors still open are attached to it";
    loops.erase (shared);
    loops.erase (shared);
    EXPECT_TRUE (loops.empty());
    EXPECT_TRUE (loops.begin() == loops.end());
}

} // namespace host_run_loop_set_test
