#pragma once

#include <cstddef>

namespace test
{
    /** Counts heap allocations (malloc, calloc, realloc and every operator new, which goes
        through malloc) and mutex locks made on the calling thread while it watches. Only
        the thread that made the probe is watched; other threads allocate freely. */
    class AudioThreadProbe
    {
    public:
        /** Starts watching at once unless told otherwise. */
        explicit AudioThreadProbe (bool startNow = true);
        ~AudioThreadProbe();

        void start() noexcept;
        void stop() noexcept;

        std::size_t allocations() const noexcept;
        std::size_t locks() const noexcept;

        AudioThreadProbe (const AudioThreadProbe&) = delete;
        AudioThreadProbe& operator= (const AudioThreadProbe&) = delete;
    };
}
