/*
 * Plays short previews. A local file is decoded on the calling thread and a web item is downloaded
 * and decoded on the loader thread; both paths meet in commit(), which swaps the finished buffer
 * in under previewLock() for getNextAudioBlock() to mix. The generation counter ties them
 * together: cancelFetch() raises it, a load carries the value it started with, and commit() drops
 * a result whose value is no longer current. prepareToPlay() has to come before any load, since
 * loadFile() and loadUrl() give up while the output rate is zero.
 */
#include "engine/AudioPlayer.h"
#include "engine/BufferResampler.h"
#include "core/ThreadUtils.h"
#include "web/API_Adaptor.h"

namespace
{
    /** One lock for every player: it guards a preview buffer between loading and playback. */
    juce::CriticalSection& previewLock()
    {
        // Built on first use, so no player depends on the order in which static objects are
        // constructed.
        static juce::CriticalSection lock;
        return lock;
    }

    // Bytes asked of the stream at a time. fetch() looks for a superseding request between reads,
    // so a smaller chunk lets it notice one sooner.
    constexpr int playerReadChunk = 16384;
}

/** Fetches and decodes one web item at a time. A newer request supersedes the running one,
    whose stream is cancelled. */
class AudioPlayer::Loader : public juce::Thread
{
public:
    explicit Loader (AudioPlayer& o) : juce::Thread ("Preview Loader"), owner (o)
    {
        // The loader thread decodes through a manager of its own, apart from the one loadFile()
        // uses.
        formats.registerBasicFormats();
    }

    ~Loader() override { shutDown(); }

    // Runs from ~AudioPlayer() and again from ~Loader(), so its steps have to bear repeating. The
    // exit flag is raised before the stream is cancelled: a fetch that has not registered its
    // stream yet then sees the flag in superseded().
    void shutDown()
    {
        signalThreadShouldExit();
        cancelStream();
        stopThreadCooperatively (*this, 4000);
    }

    void request (const juce::URL& u, int gen, int limit, int rate, int maxSamples)
    {
        {
            // The flag changes together with the job under jobLock, so run() cannot find the slot
            // empty and clear the flag just after a new request has set it.
            const juce::ScopedLock sl (jobLock);
            job = { u, gen, limit, rate, maxSamples, true };
            owner.fetching = true;
        }
        cancelStream();
        if (! isThreadRunning())
            startThread();
        // The thread's event stays signalled when nobody is waiting, so a request stored between
        // run()'s look at the job and its wait() still wakes it.
        notify();
    }

    void cancelStream()
    {
        const juce::ScopedLock sl (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            Job next;
            {
                const juce::ScopedLock sl (jobLock);
                next = job;
                // Taking the job empties the slot. Requests arriving during a fetch overwrite one
                // another there, so just the newest is run next.
                job.pending = false;
                if (! next.pending)
                    owner.fetching = false;
            }
            if (! next.pending)
            {
                wait (-1);
                continue;
            }
            fetch (next);
        }
        owner.fetching = false;
    }

private:
    struct Job
    {
        juce::URL url;
        int generation = 0, limit = 0, rate = 0, maxSamples = 0;
        bool pending = false;
    };

    bool superseded (const Job& j) const
    {
        return threadShouldExit() || owner.generation.load() != j.generation;
    }

    void fetch (const Job& j)
    {
        juce::MemoryBlock bytes;
        {
            juce::WebInputStream stream (j.url, false);
            stream.withConnectionTimeout (fetchTimeoutMs).withNumRedirectsToFollow (5);
            {
                // The check and the registration share streamLock with cancelStream(). As
                // cancelFetch() raises the generation before it cancels, a superseded fetch either
                // returns here or has its stream registered in time to be cancelled.
                const juce::ScopedLock sl (streamLock);
                if (superseded (j))
                    return;
                activeStream = &stream;
            }
            if (stream.connect (nullptr) && ! stream.isError())
            {
                const int status = stream.getStatusCode();
                if (status >= 200 && status < 300)
                {
                    bytes.ensureSize ((size_t) j.limit);
                    size_t total = 0;
                    while (total < (size_t) j.limit && ! superseded (j))
                    {
                        // With a limit of 1440000 bytes and full reads, 87 chunks of 16384 are
                        // followed by a last one of 14592.
                        const int want = (int) juce::jmin<size_t> (playerReadChunk, (size_t) j.limit - total);
                        const int got = stream.read (static_cast<char*> (bytes.getData()) + total, want);
                        if (got <= 0)
                            break;
                        total += (size_t) got;
                    }
                    bytes.setSize (total);
                }
                else
                {
                    bytes.reset();
                }
            }
            // Unregistered under the lock while the stream still exists, so cancelStream() cannot
            // reach a destroyed one.
            const juce::ScopedLock sl (streamLock);
            activeStream = nullptr;
        }
        if (bytes.isEmpty() || superseded (j))
            return;

        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (std::move (bytes))));
        if (reader == nullptr)
            return; // silent, with the address still set

        juce::AudioBuffer<float> decoded;
        decode (*reader, j.maxSamples, j.rate, decoded);
        reader.reset();
        owner.commit (decoded, j.generation);
    }

    AudioPlayer& owner;
    juce::AudioFormatManager formats;
    juce::CriticalSection jobLock, streamLock;
    Job job;
    juce::WebInputStream* activeStream = nullptr;
};

AudioPlayer::AudioPlayer()
{
    formats.registerBasicFormats();
    previewBuffer.clear();
    loader = std::make_unique<Loader> (*this);
}

AudioPlayer::~AudioPlayer()
{
    ++generation;
    loader->shutDown();
    loader.reset();
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    outputRate = (int) sampleRate;
    // At 48000 Hz this gives 144000 samples and a download limit of 1440000 bytes.
    maxPreviewSamples = (int) (sampleRate * 3.0);
    downloadLimit = 10 * maxPreviewSamples.load();
}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! playing.load() || info.buffer == nullptr)
        return;

    const juce::ScopedTryLock tl (previewLock());
    if (! tl.isLocked())
        return; // a load is swapping the preview

    const int m = info.numSamples;
    const int length = previewBuffer.getNumSamples();
    const int sources = previewBuffer.getNumChannels();
    const int p = playPosition.load();
    // With a 1000-sample preview and blocks of 512, the first block adds 512 samples and the
    // second, where 512 + 512 passes 1000, adds the remaining 488. A block ending exactly on the
    // last sample counts as reaching the end too.
    const bool reachesEnd = p + m >= length;
    const int d = reachesEnd ? length - p : m;

    if (d > 0 && sources > 0 && m > 0)
    {
        auto& out = *info.buffer;
        // Asked once before the loop, because getWritePointer() drops the buffer's cleared flag
        // and later channels would get a different answer.
        const bool wasClear = out.hasBeenCleared();
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            auto* dest = out.getWritePointer (ch, info.startSample);
            if (wasClear)
                juce::FloatVectorOperations::clear (dest, m);
            // The modulo sends a mono preview to every output channel.
            const auto* src = previewBuffer.getReadPointer (ch % sources, p);
            if (reachesEnd)
            {
                // The last block fades over its whole length, so the end never clicks.
                for (int k = 0; k < d; ++k)
                    dest[k] += src[k] * (1.0f - (float) k / (float) m);
            }
            else
            {
                juce::FloatVectorOperations::add (dest, src, d);
            }
        }
    }

    if (reachesEnd)
    {
        // Still under previewLock(), so these writes cannot undo the start that commit() makes for
        // a new preview.
        playPosition = 0;
        playing = false;
    }
    else
    {
        playPosition = p + m;
    }
}

void AudioPlayer::decode (juce::AudioFormatReader& reader, int maxSamples, int rate, juce::AudioBuffer<float>& out)
{
    // The cap counts frames at the reader's own rate, before conversion: 144000 frames at 44100 Hz
    // become 156734 samples at 48000 Hz.
    const int n = (int) juce::jlimit<juce::int64> (0, juce::jmax (0, maxSamples), reader.lengthInSamples);
    const int channels = juce::jmax (1, (int) reader.numChannels);
    out.setSize (channels, n, false, true, true);
    out.clear();
    if (n > 0)
        reader.read (&out, 0, n, 0, true, channels > 1);

    if (rate <= 0 || reader.sampleRate <= 0.0)
        return;
    const double r = reader.sampleRate / (double) rate;
    if (r == 1.0)
        return;

    // The source moves aside so that out can take the converted length. A mono source feeds both
    // output channels; channels past the second are dropped.
    juce::AudioBuffer<float> copy (std::move (out));
    const int converted = (int) ((double) copy.getNumSamples() / r);
    out.setSize (2, converted, false, true, false);
    out.clear();
    // Band-limited: an interpolator alone folds the top octave back into the preview.
    for (int ch = 0; ch < 2; ++ch)
        BufferResampler::convert (copy.getReadPointer (ch % copy.getNumChannels()), copy.getNumSamples(),
                                  out.getWritePointer (ch), converted, r);
}

bool AudioPlayer::commit (juce::AudioBuffer<float>& decoded, int gen)
{
    {
        // The swap exchanges storage and copies no samples, so the audio thread finds the lock
        // taken only briefly.
        const juce::ScopedLock sl (previewLock());
        if (generation.load() != gen)
            return false;
        std::swap (previewBuffer, decoded);
        playPosition = 0;
        playing = true;
    }
    decoded.setSize (0, 0); // the old preview is freed here, never on the audio thread
    return true;
}

void AudioPlayer::cancelFetch()
{
    ++generation;
    loader->cancelStream();
}

void AudioPlayer::setRequestedPath (const juce::String& p)
{
    const juce::SpinLock::ScopedLockType sl (requestedPathLock);
    requestedPath = p;
}

juce::String AudioPlayer::getRequestedPath() const
{
    const juce::SpinLock::ScopedLockType sl (requestedPathLock);
    return requestedPath;
}

void AudioPlayer::loadFile (const juce::File& file)
{
    if (outputRate.load() == 0 || file.getFullPathName() == loadedPath.getFullPathName())
        return;

    // Cancel first, then read the generation: a number read earlier would be outdated at once, and
    // commit() would refuse this load's own result.
    cancelFetch();
    const int gen = generation.load();
    url = juce::URL();
    playing = false;
    playPosition = 0;

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // Remembered before the file is opened, so one that no format can read is not tried again by
    // the next call with the same path.
    loadedPath = file;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        setRequestedPath ({});
        return;
    }
    juce::AudioBuffer<float> decoded;
    decode (*reader, maxPreviewSamples.load(), outputRate.load(), decoded);
    reader.reset();
    if (commit (decoded, gen))
        sendChangeMessage();
}

void AudioPlayer::loadPath (const juce::String& path)
{
    setRequestedPath (path);
    // Tested before a juce::File is built, since its constructor expects an absolute path and
    // asserts on a relative one in debug builds.
    if (! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (! file.existsAsFile())
    {
        stop();
        return;
    }
    loadFile (file);
    // loadFile() clears the requested path when it finds no reader for the file; the test below
    // then fails and the position is left alone.
    const auto requested = getRequestedPath();
    if (requested.isNotEmpty() && juce::File (requested).exists())
    {
        loadFile (juce::File (requested));
        playPosition = 0; // the item that is loaded plays again from its start
    }
}

void AudioPlayer::loadUrl (const juce::URL& newUrl)
{
    if (playing.load() && ! url.isEmpty() && newUrl.toString (true) == getLoadedFile())
    {
        // The lock keeps a block that is just ending from overwriting this restart with its own
        // rewind and stop.
        const juce::ScopedLock sl (previewLock());
        playPosition = 0;
        playing = true;
        return;
    }

    // stop() returns early if a preview was playing, without touching a fetch, so the cancel is
    // made separately.
    stop();
    cancelFetch();
    url = newUrl;
    // The web item replaces the file, so that file can be auditioned again afterwards.
    loadedPath = juce::File();
    if (outputRate.load() == 0 || ! API_Adaptor::isPermittedAddress (newUrl.toString (false)))
        return;
    loader->request (newUrl, generation.load(), downloadLimit.load(), outputRate.load(), maxPreviewSamples.load());
}

void AudioPlayer::stop()
{
    // Testing and clearing in one step: of two calls in a row, the first silences the preview and
    // the second forgets it.
    if (playing.exchange (false))
        return;
    cancelFetch();
    url = juce::URL();
    loadedPath = juce::File();
    setRequestedPath ({});
}

juce::String AudioPlayer::getLoadedFile() const
{
    if (! playing.load())
        return {};
    if (! url.isEmpty())
        return url.toString (true);
    return loadedPath.isDirectory() ? juce::String() : loadedPath.getFullPathName();
}

int AudioPlayer::getPreviewLength() const
{
    const juce::ScopedLock sl (previewLock());
    return previewBuffer.getNumSamples();
}

int AudioPlayer::getNumPreviewChannels() const
{
    const juce::ScopedLock sl (previewLock());
    return previewBuffer.getNumChannels();
}
