#include "API_Adaptor.h"
#include "WebFields.h"

namespace
{
    std::atomic<bool> sessionStarted { false };

    // The user's preferred interface languages, most wanted first. GNU systems list them in
    // LANGUAGE ("de_DE:en"); otherwise the display language is the only one known.
    juce::String preferredLanguages()
    {
        juce::StringArray languages;
        languages.addTokens (juce::SystemStats::getEnvironmentVariable ("LANGUAGE", {}), ":", {});
        languages.removeEmptyStrings();
        if (languages.isEmpty())
            languages.add (juce::SystemStats::getDisplayLanguage());

        for (auto& language : languages)
            language = language.upToFirstOccurrenceOf (".", false, false).replaceCharacter ('_', '-');
        languages.removeEmptyStrings();
        return languages.joinIntoString (" ");
    }
}

bool API_Adaptor::hasSessionStarted() noexcept
{
    return sessionStarted.load();
}

void API_Adaptor::startSession()
{
    if (sessionStarted.exchange (true))
        return;

    auto url = endpoint ("usage/start_session/");
    if (url.isEmpty())
        return;

    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    addRequest (url.withParameter ("user_email", WebFields::userEmail())
                   .withParameter ("product_name", WebFields::productName())
                   .withParameter ("version", WebFields::versionText())
                   .withParameter ("OS", WebFields::operatingSystemText())
                   .withParameter ("host", host)
                   .withParameter ("region", preferredLanguages()),
                1, {});
}
