// The administrator's content rescanner.

#include "core/InternalPlugin.h"
#include "core/ThreadUtils.h"

InternalPlugin::Preset_Scanner& InternalPlugin::getContentScanner()
{
    if (contentScanner == nullptr)
        contentScanner = std::make_unique<Preset_Scanner> (*this);
    return *contentScanner;
}

InternalPlugin::Preset_Scanner::Preset_Scanner (InternalPlugin& o) : juce::Thread ("Preset Scanner"), owner (o) {}

InternalPlugin::Preset_Scanner::~Preset_Scanner()
{
    stopTimer();
    stopThreadCooperatively (*this, 10000);
}

void InternalPlugin::Preset_Scanner::requestRun (int newMode)
{
    if (isThreadRunning())
    {
        pendingMode = newMode;
        signalThreadShouldExit();
        notify();
        startTimer (20);
        return;
    }
    mode = newMode;
    startedModes.add (newMode);
    startThread (juce::Thread::Priority::background);
}

void InternalPlugin::Preset_Scanner::timerCallback()
{
    if (isThreadRunning())
        return;
    stopTimer();
    const auto next = std::exchange (pendingMode, -1);
    if (next >= 0)
        requestRun (next);
}

void InternalPlugin::Preset_Scanner::run()
{
    // The rescan itself arrives with the preset library; until then a run only waits a
    // moment, able to stop at once, and marks itself done.
    juce::ignoreUnused (owner);
    if (const auto hold = holdMs.load(); hold > 0)
        wait (hold);
    if (! threadShouldExit())
        ++runs;
}
