/*
 * Returns the time in seconds from an installed function if there is one, otherwise from JUCE's
 * high-resolution millisecond counter times 0.001.
 */
#include "RepaintClock.h"
#include <juce_core/juce_core.h>

namespace
{
    std::function<double()>& clockSource()
    {
        static std::function<double()> source;
        return source;
    }
}

double RepaintClock::now()
{
    if (auto& source = clockSource())
        return source();
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void RepaintClock::setSource (std::function<double()> source)
{
    clockSource() = std::move (source);
}
