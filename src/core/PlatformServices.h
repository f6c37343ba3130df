#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** The few services of the operating system the online views reach: the system web browser,
    the user's Desktop folder and the wall clock. Each goes through a replaceable function so
    tests can watch the links opened, point the Desktop at a temporary folder and move time.
    Replace them only while no view or worker uses them. */
namespace PlatformServices
{
    /** Opens a link in the system web browser (default: juce::URL::launchInDefaultBrowser). */
    std::function<void (const juce::URL&)>& linkOpener();
    /** The user's Desktop folder (default: juce::File::userDesktopDirectory). */
    std::function<juce::File()>& desktopFolder();
    /** Milliseconds since 1970 (default: juce::Time::currentTimeMillis). */
    std::function<juce::int64()>& wallClock();

    void openLink (const juce::URL& link);
    juce::File getDesktopFolder();
    juce::int64 currentTimeMs();
}
