#pragma once

#include <algorithm>
#include <cmath>

/** A level in dB as a linear gain; -100 dB and below are silence. */
inline float dbToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
}

/** A linear gain or magnitude in dB, no lower than -100 dB (silence included). */
inline float gainToDb (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}
