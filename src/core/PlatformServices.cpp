/*
 * Each service lives in a function-local static, built on first use and handed out by reference,
 * so assigning through that reference changes what later calls do.
 */
#include "PlatformServices.h"

namespace PlatformServices
{
    std::function<void (const juce::URL&)>& linkOpener()
    {
        static std::function<void (const juce::URL&)> opener = [] (const juce::URL& link) { link.launchInDefaultBrowser(); };
        return opener;
    }

    std::function<juce::File()>& desktopFolder()
    {
        static std::function<juce::File()> folder = [] { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); };
        return folder;
    }

    std::function<juce::int64()>& wallClock()
    {
        static std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };
        return clock;
    }

    void openLink (const juce::URL& link)
    {
        // With an empty function the link is dropped.
        if (auto& open = linkOpener())
            open (link);
    }

    juce::File getDesktopFolder()
    {
        auto& folder = desktopFolder();
        return folder ? folder() : juce::File();
    }

    juce::int64 currentTimeMs()
    {
        // An empty function falls back to the real clock, whereas an empty folder function yields
        // an empty File.
        auto& clock = wallClock();
        return clock ? clock() : juce::Time::currentTimeMillis();
    }
}
