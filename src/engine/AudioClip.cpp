#include "engine/AudioClip.h"
#include "engine/ClipFileReader.h"
#include "engine/VarispeedReader.h"
#include "core/WakeCount.h"
#include "core/Constants.h"
#include "core/ThreadUtils.h"

namespace
{
    constexpr int readChunk = 32768;
    constexpr int writeBlock = 2048;

    bool namesExistingFile (const juce::String& p)
    {
        return p.isNotEmpty() && juce::File::isAbsolutePath (p) && juce::File (p).existsAsFile();
    }

    bool isSilent (const juce::AudioBuffer<float>& b, int start, int n)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (b.getMagnitude (ch, start, n) != 0.0f)
                return false;
        return true;
    }

    /** Frames in [start, start + n) up to and including the last one that is not silent. */
    int framesUpToLastSound (const juce::AudioBuffer<float>& b, int start, int n)
    {
        for (int i = start + n; --i >= start;)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                if (b.getSample (ch, i) != 0.0f)
                    return i + 1 - start;
        return 0;
    }

    /** Sets every sample that is not a finite number to 0; returns how many there were. */
    int silenceNonFinite (juce::AudioBuffer<float>& b, int n)
    {
        int count = 0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
        {
            auto* d = b.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (d[i]))
                {
                    d[i] = 0.0f;
                    ++count;
                }
        }
        return count;
    }

    float rms (const float* data, int n)
    {
        if (n <= 0)
            return 0.0f;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) data[i] * data[i];
        return (float) std::sqrt (sum / n);
    }
}

AudioClip::AudioClip()
    : juce::Thread ("Clip Loader")
{
    latest = new Data();
}

AudioClip::~AudioClip()
{
    signalThreadShouldExit();
    stopThreadCooperatively (*this, 4000);

    if (auto* p = pendingForAudio.exchange (nullptr))
        p->decReferenceCount();
    if (auto* r = retiredByAudio.exchange (nullptr))
        r->decReferenceCount();
    if (audioCurrent != nullptr)
        audioCurrent->decReferenceCount();
}

// ---- publication ---------------------------------------------------------------------

void AudioClip::publish (Data::Ptr data)
{
    jassert (data != nullptr);
    float peak = 0.0f;
    for (int ch = 0; ch < data->buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, data->buffer.getMagnitude (ch, 0, data->buffer.getNumSamples()));
    data->peak.store (peak, std::memory_order_relaxed);
    {
        const juce::ScopedLock sl (lock);
        latest = data;
        numSamples = data->buffer.getNumSamples();
    }
    data->incReferenceCount(); // the reference that travels to the audio thread
    if (auto* old = pendingForAudio.exchange (data.get()))
        old->decReferenceCount(); // never reached the audio thread
    wake_count::bump();
    collectGarbage();
}

AudioClip::Data* AudioClip::getAudioData() noexcept
{
    // The slot for the outgoing take must be free first, else keep the current one a block longer.
    if (pendingForAudio.load (std::memory_order_acquire) != nullptr
        && retiredByAudio.load (std::memory_order_acquire) == nullptr)
    {
        if (auto* next = pendingForAudio.exchange (nullptr))
        {
            if (audioCurrent != nullptr)
                retiredByAudio.store (audioCurrent, std::memory_order_release);
            audioCurrent = next;
        }
    }
    return audioCurrent;
}

void AudioClip::collectGarbage()
{
    if (auto* r = retiredByAudio.exchange (nullptr))
        r->decReferenceCount();
}

AudioClip::Data::Ptr AudioClip::getData() const
{
    const juce::ScopedLock sl (lock);
    return latest;
}

int AudioClip::getNumSamples() const
{
    return loading.load() ? 0 : numSamples.load();
}

float AudioClip::Data::edgeGainAt (double at) const noexcept
{
    // Linear ramps over whole frames: frame i of the fade-in at i / f, frame n - k of the
    // fade-out at k / f.
    float g = 1.0f;
    if (fadeInFrames > 0 && at < (double) fadeInFrames)
        g = (float) juce::jlimit (0.0, 1.0, at / (double) fadeInFrames);
    const auto fromEnd = (double) buffer.getNumSamples() - at;
    if (fadeOutFrames > 0 && fromEnd < (double) fadeOutFrames)
        g = juce::jmin (g, (float) juce::jlimit (0.0, 1.0, fromEnd / (double) fadeOutFrames));
    return g;
}

void AudioClip::setAudio (juce::AudioBuffer<float>&& audio, double rate, const juce::String& newPath)
{
    Data::Ptr d = new Data();
    d->buffer = std::move (audio);
    if (d->buffer.getNumChannels() != 2)
    {
        // The clip is always stereo: a mono take is doubled.
        juce::AudioBuffer<float> stereo (2, d->buffer.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            if (d->buffer.getNumChannels() > 0)
                stereo.copyFrom (ch, 0, d->buffer, juce::jmin (ch, d->buffer.getNumChannels() - 1), 0, stereo.getNumSamples());
            else
                stereo.clear();
        d->buffer = std::move (stereo);
    }
    d->sampleRate = rate;
    {
        const juce::ScopedLock sl (lock);
        path = newPath;
        missing = {};
    }
    publish (d);
    computeLevels (samplesPerLevel > 0.0f ? samplesPerLevel : 512.0f);
    sendChangeMessage();
}

// ---- loading -------------------------------------------------------------------------

bool AudioClip::isPreviewCacheFile (const juce::File& file)
{
    return userDownloadsFolder != juce::File()
        && file.isAChildOf (userDownloadsFolder)
        && file.getFileName().endsWithIgnoreCase ("_p.mp3");
}

bool AudioClip::loadFile (const juce::String& newPath)
{
    loading = true;
    wake_count::bump();
    {
        const juce::ScopedLock sl (lock);
        if (newPath == path)
        {
            // A load of this path that is still running stays marked as running.
            if (! isWorking())
                loading = false;
            return true;
        }
    }

    if (namesExistingFile (newPath))
    {
        const juce::File file (newPath);
        // A streamed preview of the same audio is no longer needed, but only our own cached
        // previews are ever deleted.
        const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");
        if (preview.existsAsFile() && isPreviewCacheFile (preview))
            preview.deleteFile();

        // A load still running for an earlier path is stopped first.
        signalThreadShouldExit();
        stopThreadCooperatively (*this, 10000);
        {
            const juce::ScopedLock sl (lock);
            path = newPath;
            loadNotice = {};
            // The names kept for a file that was missing go once another file is taken; the
            // same file, now there again, keeps them until it has loaded.
            if (missing.resolved != newPath)
                missing = {};
        }
        loading = true;
        working = true;
        wake_count::bump();
        if (startThread())
            loadsStarted.fetch_add (1, std::memory_order_acq_rel);
        else
        {
            working = false;
            loading = false;
        }
        return true;
    }

    loading = false;
    clear();
    return false;
}

void AudioClip::clear()
{
    if (juce::Thread::getCurrentThread() != this)
    {
        signalThreadShouldExit();
        stopThreadCooperatively (*this, 10000);
        loading = false;
        working = false;
    }
    if (loading.load())
        return;

    {
        const juce::ScopedLock sl (lock);
        samplesPerLevel = 0.0f;
        levels[0].clearQuick();
        levels[1].clearQuick();
        path = {};
        missing = {};
    }
    if (getData()->buffer.getNumSamples() > 0)
        publish (new Data());
    sendChangeMessage();
}

void AudioClip::run()
{
    const auto p = getPath();
    if ((! loading.load() && getData()->buffer.getNumSamples() > 0) || ! namesExistingFile (p))
    {
        if (p.isNotEmpty())
            writeToFile (juce::File (p));
        loading = false;
    }
    else
    {
        performLoad();
    }
    // The end notice: whoever hears this message finds the work done.
    working = false;
    if (! threadShouldExit())
        sendChangeMessage();
    reachStage (LoaderStage::finished);
}

void AudioClip::reachStage (LoaderStage stage)
{
    if (loaderStageHook)
        loaderStageHook (stage);
}

juce::String AudioClip::takeLoadNotice()
{
    const juce::ScopedLock sl (lock);
    return std::exchange (loadNotice, juce::String());
}

void AudioClip::refuseLoad (const juce::String& notice)
{
    MissingFile keep;
    {
        const juce::ScopedLock sl (lock);
        loadNotice = notice;
        // An unreadable file keeps its place in the session, named as the state named it.
        if (fromState.resolved == path)
            keep = fromState;
        else
            keep = { path, path, path, true };
    }
    loading = false;
    clear();
    const juce::ScopedLock sl (lock);
    missing = keep;
}

juce::String AudioClip::getMissingPath() const
{
    const juce::ScopedLock sl (lock);
    return missing.resolved;
}

void AudioClip::performLoad()
{
    const auto p = getPath();
    if (! namesExistingFile (p))
    {
        loading = false;
        return;
    }

    const juce::File file (p);
    const auto name = file.getFileName().quoted();
    // A file cut off before its first byte (a copy that failed) is damaged like any other.
    if (file.getSize() == 0)
    {
        refuseLoad (name + " holds no audio.");
        return;
    }
    auto reader = ClipFileReader::open (file);
    if (reader == nullptr)
    {
        refuseLoad (name + " could not be loaded: it is not an audio file this pad can read.");
        return;
    }
    reachStage (LoaderStage::opened);

    // The header's length is only a claim: an uncompressed file holds no more frames than
    // its bytes allow, and the buffer of any other grows only as audio really arrives.
    const bool measured = ClipFileReader::isUncompressed (*reader);
    const juce::int64 frames = ClipFileReader::framesTheFileCanHold (*reader, file.getSize());
    const bool cutShort = frames < reader->lengthInSamples;
    if (frames <= 0)
    {
        refuseLoad (name + " holds no audio.");
        return;
    }

    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : reader->sampleRate;
    const bool convert = reader->sampleRate > 0.0 && reader->sampleRate != rate;
    const auto convertedFrames = convert ? (juce::int64) std::ceil (rate * (double) frames / reader->sampleRate) : frames;
    if (frames > maxFrames || convertedFrames > maxFrames)
    {
        refuseLoad (name + " is too long to load: a pad holds at most 2 GB of audio.");
        return;
    }

    const int length = (int) frames;
    int capacity = measured ? length : juce::jmin (length, 1 << 20);
    Data::Ptr d = new Data();
    d->buffer.setSize (2, capacity);
    d->buffer.clear();

    int got = 0;
    while (got < length)
    {
        if (threadShouldExit())
            return; // the caller that asked us to stop resets loading
        const int n = juce::jmin (readChunk, length - got);
        if (got + n > capacity)
        {
            capacity = (int) std::min<juce::int64> (length, std::max<juce::int64> ((juce::int64) capacity * 2, got + n));
            d->buffer.setSize (2, capacity, true, true, false);
        }
        if (! reader->read (&d->buffer, got, n, got, true, true))
        {
            // The stream ended inside this chunk: keep what it gave.
            got += framesUpToLastSound (d->buffer, got, n);
            break;
        }
        // A compressed stream whose bytes are used up gives only silence from here on.
        if (! measured && reader->input != nullptr && reader->input->isExhausted() && isSilent (d->buffer, got, n))
            break;
        got += n;
    }
    if (got <= 0)
    {
        refuseLoad (name + " holds no audio.");
        return;
    }
    d->buffer.setSize (2, got, true, false, true);
    if (reader->numChannels == 1)
        d->buffer.copyFrom (1, 0, d->buffer, 0, 0, got);
    const int repaired = silenceNonFinite (d->buffer, got);

    if (convert)
    {
        juce::AudioBuffer<float> source (d->buffer);
        const auto converted = (int) std::ceil (rate * got / reader->sampleRate);
        d->buffer.setSize (2, converted, false, true, false);
        VarispeedReader converter;
        converter.prepare ((int) rate);
        converter.resampleBuffer (source, d->buffer);
    }
    d->sampleRate = rate;

    if (threadShouldExit())
        return;

    auto& b = d->buffer;
    const int n = b.getNumSamples();
    if ((double) n < 60.0 * rate)
    {
        const float m = juce::jmax (b.getMagnitude (0, 0, n), b.getMagnitude (1, 0, n));
        if (m != 0.0f)
        {
            const float g = normaliseTarget / m;
            if (g <= maxNormaliseGain)
                b.applyGain (g);
        }
    }

    // The fades are kept beside the audio, not written into it: only one-shot play uses them.
    const int f = (int) (rate * 10.0 / 1000.0);
    if (2 * f <= n && f > 0)
    {
        if (b.getSample (0, 0) != 0.0f || b.getSample (1, 0) != 0.0f)
            d->fadeInFrames = f;
        if (b.getSample (0, n - 1) != 0.0f || b.getSample (1, n - 1) != 0.0f)
            d->fadeOutFrames = f;
    }

    {
        const juce::ScopedLock sl (lock);
        if (repaired > 0)
            loadNotice = name + " held " + juce::String (repaired) + " damaged samples; they play as silence.";
        else if (cutShort)
            loadNotice = name + " is damaged: it holds less audio than its header claims, and only that was loaded.";
    }
    {
        const juce::ScopedLock sl (lock);
        missing = {};
    }
    publish (d);
    loading = false;
    computeLevels (samplesPerLevel);
}

// ---- writing -------------------------------------------------------------------------

bool AudioClip::writeToFile (const juce::File& file)
{
    if (file == juce::File() || file.getFullPathName().isEmpty() || file.isDirectory())
        return false;

    auto data = getData();
    const auto& b = data->buffer;
    const double rate = data->sampleRate > 0.0 ? data->sampleRate : (sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0);

    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto ext = file.getFileExtension().toLowerCase();
    const bool asWav = ext == ".wav";
    // An AIFF name gets AIFF data: WAV data under it could not be read back.
    const bool asAiff = ext == ".aif" || ext == ".aiff";

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormat> format;
        if (asWav)
            format = std::make_unique<juce::WavAudioFormat>();
        else if (asAiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::FlacAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, 2, asWav ? 32 : 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        const int n = b.getNumSamples();
        for (int start = 0; start < n; start += writeBlock)
        {
            if (threadShouldExit() && juce::Thread::getCurrentThread() == this)
                return false; // the temporary file goes, the old target stays
            if (! writer->writeFromAudioSampleBuffer (b, start, juce::jmin (writeBlock, n - start)))
                return false;
        }
        writer->flush(); // not every writer can; closing the writer finishes the file
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    const juce::ScopedLock sl (lock);
    path = file.getFullPathName();
    return true;
}

// ---- queries and levels --------------------------------------------------------------

juce::String AudioClip::getPath() const
{
    const juce::ScopedLock sl (lock);
    return path;
}

juce::File AudioClip::getAudioFile() const
{
    const auto p = getPath();
    if (p.isEmpty() || ! juce::File::isAbsolutePath (p))
        return {};
    juce::File f (p);
    return f.isDirectory() ? juce::File() : f;
}

void AudioClip::setLevelsFor (const Data& data, int block, float spl)
{
    const auto& b = data.buffer;
    const int start = (int) ((float) block * spl);
    const int n = juce::jmin ((int) spl, b.getNumSamples() - start);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float v = ch < b.getNumChannels() ? rms (b.getReadPointer (ch) + start, n) : 0.0f;
        if (block < levels[ch].size())
            levels[ch].set (block, v);
        else
            levels[ch].add (v);
    }
}

void AudioClip::computeLevels (float x)
{
    if (x <= 0.0f || loading.load())
        return;
    auto data = getData();
    const int length = data->buffer.getNumSamples();
    if (length == 0)
        return;
    {
        const juce::ScopedLock sl (lock);
        levels[0].clearQuick();
        levels[1].clearQuick();
        for (int i = 0; (float) i * x < (float) length; ++i)
            setLevelsFor (*data, i, x);
        samplesPerLevel = x;
    }
    sendChangeMessage();
}

void AudioClip::updateLevels (int start, int n)
{
    const juce::ScopedLock sl (lock);
    if (samplesPerLevel <= 0.0f)
        samplesPerLevel = 512.0f;
    auto data = latest;
    const int length = data->buffer.getNumSamples();
    if (length == 0)
        return;
    if (start < 0)
        start += length;
    const auto x = samplesPerLevel;
    const int first = (int) ((float) juce::jmax (0, start) / x);
    const int count = juce::jmax ((int) ((float) n / x), 1);
    for (int block = first; block < first + count && (float) block * x < (float) length; ++block)
        setLevelsFor (*data, block, x);
}

juce::Array<float> AudioClip::getLevels (int channel) const
{
    const juce::ScopedLock sl (lock);
    return levels[juce::jlimit (0, 1, channel)];
}

float AudioClip::sumLevels (int first, int count, int channel) const
{
    const juce::ScopedLock sl (lock);
    const auto& left = levels[0];
    const auto& right = levels[1];
    const int end = juce::jmin (first + count, left.size(), right.size());
    float sum = 0.0f;
    for (int i = juce::jmax (0, first); i < end; ++i)
    {
        if (channel == -1)
            sum += (left.getUnchecked (i) + right.getUnchecked (i)) * 0.5f;
        else
            sum += (channel == 0 ? left : right).getUnchecked (i);
    }
    return sum;
}

float AudioClip::getSamplesPerLevel() const
{
    const juce::ScopedLock sl (lock);
    return samplesPerLevel;
}

// ---- state ---------------------------------------------------------------------------

juce::String AudioClip::normaliseStoredPath (const juce::String& stored)
{
    auto p = stored.trim();
    if (p.isEmpty())
        return {};
   #if JUCE_WINDOWS
    p = p.replaceCharacter ('/', '\\');
    if (p.startsWithChar ('\\'))
        p = "C:" + p;
   #else
    // States written on Windows name "C:\..." paths; here the separators become "/".
    p = p.replaceCharacter ('\\', '/');
    if (p.length() > 2 && p[1] == ':' && p[2] == '/')
        p = p.substring (2);
   #endif
    if (juce::File::isAbsolutePath (p))
        p = juce::File (p).getFullPathName();
    return p;
}

void AudioClip::saveState (juce::ValueTree tree) const
{
    const auto p = getPath();
    MissingFile named;
    {
        const juce::ScopedLock sl (lock);
        named = missing;
    }
    if (named.resolved.isNotEmpty() && (p.isEmpty() || p == named.resolved))
    {
        // A missing or unreadable file keeps its place, so the session finds it again once
        // the drive or folder is back (or the file is mended).
        tree.setProperty ("path", named.path, nullptr);
        if (named.hadFileToLoad)
            tree.setProperty ("fileToLoad", named.fileToLoad, nullptr);
        else
            tree.removeProperty ("fileToLoad", nullptr);
        return;
    }
    if (p.isEmpty() || ! namesExistingFile (p))
    {
        tree.setProperty ("path", "", nullptr);
        tree.removeProperty ("fileToLoad", nullptr);
        return;
    }
    tree.setProperty ("path", p, nullptr);
    tree.setProperty ("fileToLoad", p, nullptr);
}

void AudioClip::loadState (juce::ValueTree tree)
{
    if (isLoading() && isWorking())
        return;

    juce::String p;
    if (tree.hasProperty ("fileToLoad"))
        p = tree["fileToLoad"].toString();
    if ((p.isEmpty() || ! namesExistingFile (normaliseStoredPath (p))) && tree.hasProperty ("path"))
        p = tree["path"].toString();
    p = normaliseStoredPath (p);

    if (! namesExistingFile (p))
    {
        auto child = tree.getChildWithName ("AudioClip");
        if (child.isValid() && child["path"].toString().isNotEmpty())
            p = normaliseStoredPath (child["path"].toString());
    }

    // What the state named, as it named it, in case the file cannot be held.
    MissingFile named;
    named.hadFileToLoad = tree.hasProperty ("fileToLoad");
    named.fileToLoad = tree["fileToLoad"].toString();
    named.path = tree.hasProperty ("path") ? tree["path"].toString() : named.fileToLoad;
    named.resolved = p.isNotEmpty() ? p : normaliseStoredPath (named.path.isNotEmpty() ? named.path : named.fileToLoad);
    if (named.path.isEmpty() && ! named.hadFileToLoad)
        named = {};

    if (namesExistingFile (p))
    {
        {
            const juce::ScopedLock sl (lock);
            fromState = named;
        }
        loadFile (p);
        return;
    }
    clear();
    const juce::ScopedLock sl (lock);
    fromState = {};
    // Only a path that could name a file here is kept: a folder is never a clip.
    if (named.resolved.isNotEmpty() && juce::File::isAbsolutePath (named.resolved) && ! juce::File (named.resolved).isDirectory())
        missing = named;
    else
        missing = {};
}
