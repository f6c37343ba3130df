/*
 * Turns a clip's file name into a lookup request, turns a lookup's answer into a media cache file,
 * and sends audio uploads that can be abandoned midway. The blocking lookup posts its request and
 * hands the parsed tree straight to downloadLinkedClip, while the queued one leaves the same
 * request with the client. An upload's sending and cancelling threads share a stream pointer and a
 * flag, both guarded by one lock.
 */
#include "API_Clips.h"
#include "JsonToJuceReader.h"
#include "WebCache.h"
#include "WebFields.h"

namespace
{
    juce::URL clipByNameUrl (const juce::String& fileName, const juce::String& pack)
    {
        auto url = API_Adaptor::endpoint ("clip/get_audio_info/");
        // An empty URL is the refusal that both lookups test before they send or queue a request.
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

        return downloadLinkedClip (client, API_Adaptor::postForTree (url, API_Adaptor::timeoutMs (API_Adaptor::Timeout::clipByName),
                                                                     "resp", &client));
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
        if (link.isEmpty() || ! API_Adaptor::isPermittedAddress (link))
            return {};

        // The link's path without its host; its first component then stands where a host
        // would, so the cache file is the path below that component.
        const juce::URL remote (link);
        // The query is left out and escapes are undone, so a link path of
        // "media/kits/My%20Kick.wav" ends up as "kits/My Kick.wav" in the cache.
        const auto path = juce::URL::removeEscapeChars (remote.getSubPath (false));
        const auto target = getLocalFileForURL (juce::URL (path));
        if (target == juce::File())
            return {};

        // The file is returned whatever the download does, so it tells where the clip belongs, not
        // that it has arrived.
        client.downloadFile (remote, target.getFullPathName());
        return target;
    }

    juce::ValueTree ClipUpload::send (const juce::File& audioFile, const juce::String& pack)
    {
        const auto url = API_Adaptor::audioUploadRequest (audioFile, pack);
        if (url.isEmpty())
            return {};

        juce::WebInputStream web (url, true);
        web.withConnectionTimeout (API_Adaptor::timeoutMs (API_Adaptor::Timeout::uploadAudio)).withNumRedirectsToFollow (5);
        {
            // Testing the flag and publishing the stream under one lock leaves no gap: a cancel is
            // either seen here or finds the stream to stop.
            const juce::ScopedLock sl (lock);
            if (cancelled)
                return {};
            stream = &web;
        }

        // The transfer runs without the lock; holding it would make cancel() wait for the very
        // upload it should end.
        const auto answer = API_Adaptor::readAnswer (web);

        {
            // The pointer must be cleared before web goes out of scope. A cancel that came during
            // the transfer discards even a complete answer.
            const juce::ScopedLock sl (lock);
            stream = nullptr;
            if (cancelled)
                return {};
        }

        // An unreachable service answers with an empty record.
        juce::ValueTree tree ("response");
        API_Adaptor::parseAnswer (answer, tree);
        return tree;
    }

    void ClipUpload::cancel()
    {
        // Holding the lock during stream->cancel() keeps the stream alive, because send cannot
        // return before it has taken the lock to clear the pointer.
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
