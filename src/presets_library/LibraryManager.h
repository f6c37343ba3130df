#pragma once

#include "web/API_Adaptor.h"

/** The local library of samples, tracks, presets and packs. Owns a web client whose
    answers the processors also listen to. */
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    LibraryManager();
    ~LibraryManager() override;

    API_Adaptor& getWebClient() noexcept { return webClient; }
    juce::ValueTree getLibraryTree() const { return library; }
    juce::ValueTree findItemWithPath (const juce::String& path) const;

    juce::CriticalSection libraryLock;

private:
    API_Adaptor webClient;
    juce::ValueTree library { "Library" };
};
