#pragma once

#include <cstddef>

namespace test
{
    /** Counts heap allocations (malloc, calloc, realloc, the aligned forms and every operator
        new, which goes through them), frees (free and every operator delete) and mutex locks
        made on the calling thread while it watches. Only the thread that made the probe is
        watched; other threads allocate freely. In an AddressSanitizer build the sanitizer's
        allocator hooks do the counting, so the probe counts there too. With the environment
        variable TAVRIN_PROBE_TRAP=1 the first counted allocation stops the program (a debugger
        then shows who allocated). */
    class AudioThreadProbe
    {
    public:
        /** Starts watching at once unless told otherwise; the counts start at 0. */
        explicit AudioThreadProbe (bool startNow = true);
        ~AudioThreadProbe();

        void start() noexcept;
        void stop() noexcept;

        std::size_t allocations() const noexcept;
        std::size_t frees() const noexcept;
        std::size_t locks() const noexcept;

        AudioThreadProbe (const AudioThreadProbe&) = delete;
        AudioThreadProbe& operator= (const AudioThreadProbe&) = delete;
    };
}
