#pragma once

#include <cmath>

/** The tempo to count with: bpm itself when it is finite and positive, else 120 (a host at
    0 bpm, a negative or missing number). Any thread, the audio thread included. */
inline double usableBpm (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
}
