#pragma once

#include <functional>

/** The time source of the vertical-blank repaint limiters: the high-resolution counter in
    seconds, replaceable so that tests can step it. Message thread. */
class RepaintClock
{
public:
    /** Seconds of the high-resolution counter (or of the installed test source). */
    static double now();

    /** Replaces the time source; an empty function restores the real counter. */
    static void setSource (std::function<double()> source);
};
