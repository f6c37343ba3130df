#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>

/** One pad's audio: a stereo buffer at the pad's rate, the file it came from and the
    reduced levels the waveform views draw, with the "Clip Loader" thread that reads a file
    into it (decode, rate conversion, normalising, edge fades) or writes it out.

    The audio lives in reference-counted Data objects. A load or a recording builds a new
    one off to the side and publishes it; the audio thread picks the publication up at the
    start of a block with getAudioData(), never waiting and never freeing: the object it
    lets go of is retired and released later by collectGarbage() on another thread. So no
    reader ever sees a buffer being reallocated, and the audio thread takes no lock held
    across disk I/O. */
class AudioClip : public juce::ChangeBroadcaster,
                  public juce::Thread
{
public:
    /** One immutable-once-published take of audio. */
    struct Data : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Data>;
        juce::AudioBuffer<float> buffer { 2, 0 };
        double sampleRate = 0.0;
        /** Edge fades of a loaded file, in frames: one-shot play ramps over the first
            fadeInFrames and the last fadeOutFrames; a loop plays the audio as it is, so its
            wrap and down-beat stay whole. 0 where the edge is silent already. */
        int fadeInFrames = 0, fadeOutFrames = 0;
        /** The edge-fade gain at a read position in frames (1 outside the fades). Any thread. */
        float edgeGainAt (double position) const noexcept;
        /** Largest magnitude in either channel: measured when published, raised by the
            audio thread as stacking writes into the buffer. */
        std::atomic<float> peak { 0.0f };
        /** Unique to this take in the process: a freed take's address can come back for the
            next one, so takes are told apart by this. */
        const juce::uint64 serial = nextSerial();

    private:
        static juce::uint64 nextSerial() noexcept
        {
            static std::atomic<juce::uint64> counter { 0 };
            return ++counter;
        }
    };

    AudioClip();
    ~AudioClip() override;

    /** Starts loading a file on the clip's thread. The same path as now returns true and
        reloads nothing; a path that is empty or no existing file clears the clip and
        returns false. Message thread (or the pad's load thread). */
    bool loadFile (const juce::String& newPath);
    /** How many loads loadFile has started: a load that has already ended by the time
        loadFile returns still counts. Any thread. */
    int getLoadsStarted() const noexcept { return loadsStarted.load (std::memory_order_acquire); }
    /** Stops a running load (waiting up to 10 s) and empties the clip. Never the audio thread. */
    void clear();
    /** Writes the audio to file: WAV (32-bit float) for ".wav", ".aif" and ".aiff" in any
        letter case, FLAC (24-bit) otherwise, through a temporary file renamed over the
        target, so a failed write leaves any older file as it was. Refuses an empty path.
        On success the clip's path becomes the file's. Any thread but the audio thread. */
    bool writeToFile (const juce::File& file);

    /** The path as a file; an empty file when there is no path or it names a folder. */
    juce::File getAudioFile() const;
    juce::String getPath() const;
    /** True from loadFile until the load has finished or was cancelled. Any thread. */
    bool isLoading() const noexcept { return loading.load(); }
    /** True from the start of the clip's thread until its work is done. Its last change
        message is sent after this turns false, so a listener that hears it sees the end
        even while the thread is still on its way out. Any thread. */
    bool isWorking() const noexcept { return working.load(); }
    /** The notice the last load left for the user (a refused or repaired file), once;
        empty when there is none. Message thread. */
    juce::String takeLoadNotice();
    /** Frames in the clip; 0 while loading. Any thread. */
    int getNumSamples() const;
    /** The latest published audio (never null). Not for the audio thread. */
    Data::Ptr getData() const;

    /** Publishes new audio (a finished recording, a test fixture). Not for the audio thread. */
    void setAudio (juce::AudioBuffer<float>&& audio, double rate, const juce::String& newPath = {});

    /** The pad's sample rate, which loads convert to. */
    void setSampleRate (double newRate) noexcept { sampleRate = newRate; }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Audio thread, once per block: takes up a pending publication and returns the audio
        to read for the block (null before anything was published). Never blocks or frees. */
    Data* getAudioData() noexcept;
    /** Releases audio the audio thread has let go of. Message or loader thread. */
    void collectGarbage();
    /** True when collectGarbage has audio to release. Any thread. */
    bool hasRetiredAudio() const noexcept { return retiredByAudio.load() != nullptr; }

    /** Rebuilds both level arrays at samplesPerLevel samples per entry (0 does nothing). */
    void computeLevels (float samplesPerLevel);
    /** Refreshes the level entries covering a range (recording); a negative start counts
        from the end. */
    void updateLevels (int startSample, int numSamples);
    juce::Array<float> getLevels (int channel) const;
    /** Sum of the level entries first .. first + count - 1 present in both channels, without
        copying the arrays: channel 0 or 1, or -1 for the mean of both. */
    float sumLevels (int first, int count, int channel) const;
    float getSamplesPerLevel() const;

    /** "path" and "fileToLoad" of the pad's "samplePlayer" child. A clip whose file was
        missing or could not be read writes them back exactly as the state named them. */
    void saveState (juce::ValueTree tree) const;
    /** Loads the file the state names (a load in progress ignores it). When that file is
        missing, the clip stays empty and keeps the names for the next save. */
    void loadState (juce::ValueTree tree);
    /** The path of a file the clip should hold but could not (missing or unreadable), in
        the form of this platform; empty when there is none. Any thread but the audio thread. */
    juce::String getMissingPath() const;

    /** A stored path in the form of this platform. */
    static juce::String normaliseStoredPath (const juce::String& stored);
    /** True when file is a preview ("<name>_p.mp3") inside the Downloads cache. */
    static bool isPreviewCacheFile (const juce::File& file);
    /** Points in the loader's run a test can hold it at. */
    enum class LoaderStage
    {
        opened,       ///< the file's reader is open, nothing read yet
        finished      ///< the work is done and the last change message sent
    };
    /** Called on the clip's thread at each stage (tests slow or hold the loader here). Set
        it while the thread is not running. */
    std::function<void (LoaderStage)> loaderStageHook;

    /** Most audio a clip holds: 2 GiB of stereo float samples. A longer file is refused. */
    static constexpr juce::int64 maxFrames = (juce::int64 { 1 } << 31) / (2 * (juce::int64) sizeof (float));
    /** Largest gain normalising may apply (40 dB). */
    static constexpr float maxNormaliseGain = 100.0f;
    static constexpr float normaliseTarget = 0.707f;

    void run() override;

private:
    void performLoad();
    /** Ends a load that keeps nothing: the clip is emptied and the notice left for the pad. */
    void refuseLoad (const juce::String& notice);
    void reachStage (LoaderStage stage);
    void publish (Data::Ptr data);
    void setLevelsFor (const Data& data, int block, float spl);

    std::atomic<bool> loading { false }, working { false };
    std::atomic<int> loadsStarted { 0 };
    juce::String loadNotice; // under lock
    /** A file named but not held: the names as the state wrote them ("fileToLoad" only
        when the state had it), and the path they resolved to. Under lock. */
    struct MissingFile
    {
        juce::String path, fileToLoad, resolved;
        bool hadFileToLoad = false;
    } missing, fromState;
    juce::CriticalSection lock;
    Data::Ptr latest;
    juce::String path;
    std::atomic<double> sampleRate { 0.0 };
    float samplesPerLevel = 0.0f;
    juce::Array<float> levels[2];
    std::atomic<int> numSamples { 0 };

    // Hand-over to the audio thread: one reference travels with each pointer.
    std::atomic<Data*> pendingForAudio { nullptr };
    std::atomic<Data*> retiredByAudio { nullptr };
    Data* audioCurrent = nullptr; // audio thread's own reference

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};
