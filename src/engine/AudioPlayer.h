#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <atomic>

/** The preview player: auditions the first three seconds of a local file or of a web
    address, mixed into the main processor's output. One lives in the shared state.

    Threads. Loads are asked for on the message thread. A local file is decoded there; a web
    item is fetched and decoded on the player's own "Preview Loader" thread, so a slow or
    stalled server never holds up the message thread. Either way the decoded audio is built
    off to the side and swapped in under a short process-wide lock, which the audio thread
    only tries: a block that finds it taken is skipped, so no load ever blocks audio.
    getNextAudioBlock never allocates, frees or waits.

    Only https addresses are fetched, plain http only on the loopback interface. */
class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    AudioPlayer();
    ~AudioPlayer() override;

    // ---- juce::AudioSource ----
    /** Sets the output rate (nothing loads before the first call) and the preview's length
        cap: three seconds at this rate. Message thread, never during getNextAudioBlock's
        first use of a new rate. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    /** Adds the preview into the whole block of info; the block reaching the preview's end
        fades it out over the block. Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // ---- loads (message thread) ----
    /** Loads and plays a local file; nothing for the file already loaded or before
        prepareToPlay. Sends a change message when it plays. */
    void loadFile (const juce::File& file);
    /** A path from a view: an absolute path of an existing file loads it (the file that is
        loaded plays again from its start); one naming nothing or a folder stops; a
        relative path is ignored. */
    void loadPath (const juce::String& path);
    /** Fetches the first bytes of a web item on the loader thread and plays them; the
        address that is sounding restarts instead. */
    void loadUrl (const juce::URL& url);
    /** A playing preview stops (it stays loaded); otherwise the item is forgotten. */
    void stop();

    /** The sounding item: its web address with its query, else the file's full path;
        empty while nothing plays. Message thread. */
    juce::String getLoadedFile() const;

    // ---- queries (any thread) ----
    bool isPlaying() const noexcept { return playing.load(); }
    /** Next preview sample to play. */
    int getPlayPosition() const noexcept { return playPosition.load(); }
    /** Samples of the decoded preview, at the output rate. */
    int getPreviewLength() const;
    int getNumPreviewChannels() const;
    /** True while a web item is being fetched or decoded. */
    bool isFetching() const noexcept { return fetching.load(); }
    int getMaxPreviewSamples() const noexcept { return maxPreviewSamples.load(); }
    /** Bytes fetched of a web item at most: ten per preview sample. */
    int getDownloadLimit() const noexcept { return downloadLimit.load(); }

    /** Reads at most maxSamples from the start of the reader and converts them to
        outputRate with a band-limited conversion per channel (BufferResampler; two channels
        after a conversion, the reader's own count otherwise). Any thread but the audio thread. */
    static void decode (juce::AudioFormatReader& reader, int maxSamples, int outputRate,
                        juce::AudioBuffer<float>& out);

    /** How long a web item may take to connect or to move 100 bytes a second. */
    static constexpr int fetchTimeoutMs = 10000;

private:
    class Loader;

    /** Swaps decoded audio in and starts it, unless a later load has superseded it. */
    bool commit (juce::AudioBuffer<float>& decoded, int generation);
    /** Ends any running fetch: its result will not be used. */
    void cancelFetch();
    void setRequestedPath (const juce::String& p);
    juce::String getRequestedPath() const;

    juce::String requestedPath;
    mutable juce::SpinLock requestedPathLock;
    juce::URL url;
    juce::AudioFormatManager formats;
    std::atomic<int> outputRate { 0 };
    std::atomic<int> playPosition { 0 };
    std::atomic<bool> playing { false };
    juce::AudioBuffer<float> previewBuffer { 2, 6000 };
    juce::File loadedPath;
    std::atomic<int> maxPreviewSamples { 10000 };
    std::atomic<int> downloadLimit { 100000 };
    std::atomic<int> generation { 0 };
    std::atomic<bool> fetching { false };
    std::unique_ptr<Loader> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
