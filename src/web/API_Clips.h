#pragma once

#include "API_Adaptor.h"

/** The web client's clip operations by file name, and uploads of the user's own clips
    ("clip/get_audio_info/" and "clip/upload_audio/" on the service). */
namespace API_Clips
{
    constexpr juce::int64 maxClipUploadBytes = API_Adaptor::maxAudioUploadBytes;

    /** Looks up the clip whose file is fileName ("pack" when given, "file", and the
        signed-in user's "email") on the calling thread, waiting up to Timeout::clipByName,
        and downloads the clip its answer links into the media cache (downloadLinkedClip).
        Returns that cache file, which may exist already; an empty File when nothing was
        fetched (empty name, no answer, no link). Never the audio thread. */
    juce::File downloadClipByName (API_Adaptor& client, const juce::String& fileName, const juce::String& pack);

    /** The same lookup queued on the client; its answer is stored and broadcast like every
        queued one. Returns the request's URL, or an empty URL when nothing was queued. */
    juce::URL requestClipByName (API_Adaptor& client, const juce::String& fileName, const juce::String& pack);

    /** Downloads the clip that a lookup's answer links ("download_link", else
        "preview_link"; a key present but empty links nothing) into the media cache file of
        the link's path less its first component, and returns that file. An empty File when
        there is no link, the link is not https (or http on loopback) or it maps to no safe
        file. */
    juce::File downloadLinkedClip (API_Adaptor& client, const juce::ValueTree& answer);

    /** One upload of an audio file as a clip of the signed-in user, which another thread
        may abandon. */
    class ClipUpload
    {
    public:
        /** Sends the request of API_Adaptor::audioUploadRequest on the calling thread,
            waiting up to Timeout::uploadAudio. Returns the answer as a tree, or an invalid
            tree when nothing was sent (no such file, too large, nobody signed in, no service)
            or the upload was cancelled. Never the audio thread. */
        juce::ValueTree send (const juce::File& audioFile, const juce::String& pack);
        /** Ends a running send and keeps later ones from starting. Any thread. */
        void cancel();

    private:
        juce::CriticalSection lock;
        juce::WebInputStream* stream = nullptr;
        bool cancelled = false;
    };

    /** ClipUpload::send on a fresh upload. */
    juce::ValueTree uploadAudioClip (const juce::File& audioFile, const juce::String& pack);
}
