#include "API_Clips.h"
#include "JsonToJuceReader.h"
#include "WebCache.h"
#include "WebFields.h"

namespace
{
    juce::URL clipByNameUrl (const juce::String& fileName, const juce::String& pack)
    {
        auto url = API_Adaptor::endpoint ("clip/get_audio_info/");
        if (url.isEmpty() || fileName.isEmpty())
            return {};
        if (pack.isNotEmpty())
            url = url.withParameter ("pack", pack);
        return WebFields::withUserEmail (url.withParameter ("file", fileName), "email");
    }
}

namespace API_Clips
{
    juce::File downloadClipByName (API_Adaptor& client, const juce::String& fileName, const juce::String& pack)
    {
        const auto url = clipByNameUrl (fileName, pack);
        if (url.isEmpty())
            return {};

        juce::ValueTree answer ("resp");
        const auto transfer = API_Adaptor::post (url, clipByNameTimeoutMs, &client);
        if (transfer.succeeded())
            JsonToJuceReader().parse (transfer.text, answer);
        return downloadLinkedClip (client, answer);
    }

    juce::URL requestClipByName (API_Adaptor& client, const juce::String& fileName, const juce::String& pack)
    {
        const auto url = clipByNameUrl (fileName, pack);
        if (url.isEmpty())
            return {};
        client.addRequest (url, 1, {});
        return url;
    }

    juce::File downloadLinkedClip (API_Adaptor& client, const juce::ValueTree& answer)
    {
        juce::String link;
        if (answer.hasProperty ("download_link"))
            link = answer.getProperty ("download_link").toString();
        else if (answer.hasProperty ("preview_link"))
            link = answer.getProperty ("preview_link").toString();
        if (link.isEmpty())
            return {};

        // The link's path without its host; its first component then stands where a host
        // would, so the cache file is the path below that component.
        const juce::URL remote (link);
        const auto path = juce::URL::removeEscapeChars (remote.getSubPath (false));
        const auto target = getLocalFileForURL (juce::URL (path));
        if (target == juce::File())
            return {};

        client.downloadFile (remote, target.getFullPathName());
        return target;
    }

    juce::ValueTree ClipUpload::send (const juce::File& audioFile, const juce::String& pack)
    {
        if (audioFile.getFullPathName().isEmpty() || ! audioFile.existsAsFile() || audioFile.getSize() > maxClipUploadBytes)
            return {};

        const auto userId = WebFields::userId();
        auto url = API_Adaptor::endpoint ("clip/upload_audio/");
        if (userId == -1 || url.isEmpty() || ! API_Adaptor::isPermittedAddress (url.toString (false)))
            return {};

        url = url.withParameter ("user_id", juce::String (userId))
                 .withParameter ("title", makeWords (audioFile.getFileNameWithoutExtension()));
        if (pack.isNotEmpty())
            url = url.withParameter ("pack", pack);
        url = url.withFileToUpload ("audio_file", audioFile, "audio/wav");

        juce::WebInputStream web (url, true);
        web.withConnectionTimeout (uploadTimeoutMs).withNumRedirectsToFollow (5);
        {
            const juce::ScopedLock sl (lock);
            if (cancelled)
                return {};
            stream = &web;
        }

        juce::String text;
        bool answered = false;
        if (web.connect (nullptr))
        {
            const int status = web.getStatusCode();
            text = web.readEntireStreamAsString();
            answered = ! web.isError() && status >= 200 && status < 300;
        }

        {
            const juce::ScopedLock sl (lock);
            stream = nullptr;
            if (cancelled)
                return {};
        }

        // An unreachable service answers with an empty record.
        juce::ValueTree answer ("response");
        if (answered)
            JsonToJuceReader().parse (text, answer);
        return answer;
    }

    void ClipUpload::cancel()
    {
        const juce::ScopedLock sl (lock);
        cancelled = true;
        if (stream != nullptr)
            stream->cancel();
    }

    juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack)
    {
        ClipUpload upload;
        return upload.send (audioFile, pack);
    }
}
