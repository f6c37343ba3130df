#pragma once

#include <atomic>
#include <cstdint>

/** A count that moves on after anything changes that may end a pad's rest: a value set, a
    start or command queued, a clip, effect or modulator changed, a load begun, a pad added or
    prepared. The main processor leaves pads that all rested unvisited while this count, its
    input and the transport stand still. Any thread; bump after the change is stored. */
namespace wake_count
{
    inline std::atomic<std::uint32_t> count { 0 };

    inline void bump() noexcept { count.fetch_add (1, std::memory_order_acq_rel); }
    inline std::uint32_t current() noexcept { return count.load (std::memory_order_acquire); }
}
