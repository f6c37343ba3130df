#include "API_Adaptor.h"
#include "WebFields.h"
#include "core/MySharedData.h"

namespace
{
    std::atomic<bool> sessionStarted { false };
    std::atomic<bool> crashLogTaken { false };

    // "de_DE.UTF-8@euro" -> "de-DE"; the C locale names no language.
    juce::String languageTag (const juce::String& localeName)
    {
        auto tag = localeName.upToFirstOccurrenceOf (".", false, false)
                             .upToFirstOccurrenceOf ("@", false, false)
                             .trim()
                             .replaceCharacter ('_', '-');
        return tag == "C" || tag == "POSIX" ? juce::String() : tag;
    }

    // The user's preferred interface languages, most wanted first: GNU systems list them in
    // LANGUAGE ("de_DE:en"), else the message locale names one, else the system's display
    // language is the only one known.
    juce::String preferredLanguages()
    {
        juce::StringArray languages;
        languages.addTokens (juce::SystemStats::getEnvironmentVariable ("LANGUAGE", {}), ":", {});

        if (languages.isEmpty())
        {
            for (auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
            {
                const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
                if (value.isNotEmpty())
                {
                    languages.add (value);
                    break;
                }
            }
        }

        for (auto& language : languages)
            language = languageTag (language);
        languages.removeEmptyStrings();

        if (languages.isEmpty())
            languages.add (juce::SystemStats::getDisplayLanguage());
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

bool API_Adaptor::hasCrashLogBeenTaken() noexcept
{
    return crashLogTaken.load();
}

void API_Adaptor::sendCrashLog()
{
    if (crashLogTaken.exchange (true))
        return;

    auto url = endpoint ("crashlogs/report_crash/");
    if (url.isEmpty())
        return;   // kept on disk for a later run

    url = url.withParameter ("product_name", WebFields::productName())
             .withParameter ("version", WebFields::versionText())
             .withParameter ("OS", WebFields::operatingSystemText())
             .withParameter ("user_email", processUserData().getProperty ("email", MySharedData::signedOutEmail).toString());

    juce::MessageManager::callAsync ([weak = juce::WeakReference<API_Adaptor> (this), url]
    {
        // A client gone before this step leaves the log for a later run.
        if (weak.get() == nullptr)
            return;
        const auto file = crashLogFile();
        if (! file.existsAsFile())
            return;

        // No owner: a client destroyed on another thread meanwhile is never touched.
        const auto answer = post (url.withFileToUpload ("crash_file", file, "text/plain"), timeoutMs (Timeout::crashLog));
        if (answer.succeeded())
            file.deleteFile();   // an offline start keeps it for the next run
    });
}

void sendErrorReport (const juce::String& subject, const juce::String& message)
{
    auto url = API_Adaptor::endpoint ("send_error_email/");
    if (url.isEmpty())
        return;
    API_Adaptor::post (url.withParameter ("subject", subject).withParameter ("message", message),
                       API_Adaptor::timeoutMs (API_Adaptor::Timeout::errorReport));
}
