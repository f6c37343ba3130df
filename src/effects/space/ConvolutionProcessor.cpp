#include "ConvolutionProcessor.h"
#include "core/Constants.h"
#include "web/API_Clips.h"
#include "ui/effect_editors/FIRImpulseFilterUI.h"

namespace
{
    const juce::String impulsePack ("Vexmire");

    /** True when one of the formats the engine reads opens the file and finds samples in
        it: the engine loads on its own thread and never reports a file it cannot read. */
    /** The file's length in seconds when an audio format reads at least one sample of it,
        else a negative number. */
    double readableAudioSeconds (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
            return -1.0;
        return (double) reader->lengthInSamples / reader->sampleRate;
    }

    /** "C:\..." or "D:/...": a path stored on another system. */
    bool hasDriveLetter (const juce::String& s)
    {
        return s.length() > 2 && juce::CharacterFunctions::isLetter (s[0]) && s[1] == ':' && (s[2] == '\\' || s[2] == '/');
    }

    /** folder/a/b/c from a name with "/" or "\" separators, each part sanitised; empty when
        a part is unusable ("..", nothing left) or the result leaves the folder. */
    juce::File childPath (const juce::File& folder, const juce::String& relative)
    {
        juce::StringArray parts;
        parts.addTokens (relative, "/\\", {});
        parts.removeEmptyStrings();
        if (parts.isEmpty() || folder.getFullPathName().isEmpty())
            return {};
        auto file = folder;
        for (auto& part : parts)
        {
            if (part.trim() == "." || part.trim() == "..")
                return {};
            file = safeChildFile (file, part);
            if (file == juce::File())
                return {};
        }
        return file.isAChildOf (folder) ? file : juce::File();
    }
}

ConvolutionProcessor::ConvolutionProcessor() : InternalPlugin (stereoBuses())
{
    typeId = convolutionTypeId;
    addParam (new MidiParam (mixParam));
    registerParameters();
    autoLoadDefault = false;
    convolutionEngine.reset();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    webClient.removeChangeListener (this);
    stopLoadSave();
}

juce::Component* ConvolutionProcessor::createUI()
{
    return new FIRImpulseFilterUI (this);
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
}

juce::File ConvolutionProcessor::getImpulseFolder()
{
    return DataFolders::child (DataFolders::child (userMediaFolder, "1"), impulsePack);
}

juce::String ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

bool ConvolutionProcessor::isFetchPending() const
{
    const juce::ScopedLock sl (fileLock);
    return pendingLookup.isNotEmpty() || awaitedDownload.isNotEmpty();
}

double ConvolutionProcessor::limitRate() const noexcept
{
    const auto rate = lastSampleRate.load();
    return rate > 0 ? (double) rate : 44100.0;
}

bool ConvolutionProcessor::loadImpulseResponse (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    const auto seconds = file.existsAsFile() ? readableAudioSeconds (file) : -1.0;
    if (seconds < 0.0)
        return false;
    impulseSeconds = seconds;

    convolutionEngine.loadImpulseResponse (file, juce::dsp::Convolution::Stereo::no, juce::dsp::Convolution::Trim::yes,
                                           (size_t) (maxImpulseSeconds * limitRate()),
                                           juce::dsp::Convolution::Normalise::yes);
    ++impulseLoads;
    const juce::ScopedLock sl (fileLock);
    impulseFile = file.getFullPathName();
    return true;
}

void ConvolutionProcessor::loadNeutralImpulse()
{
    juce::AudioBuffer<float> unit (1, 1);
    unit.setSample (0, 0, 1.0f);
    convolutionEngine.loadImpulseResponse (std::move (unit), limitRate(), juce::dsp::Convolution::Stereo::no,
                                           juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}

void ConvolutionProcessor::reset()
{
    {
        const juce::ScopedLock sl (fileLock);
        impulseFile.clear();
        impulseSeconds = 0.0;
        pendingLookup.clear();
        awaitedDownload.clear();
    }
    loadNeutralImpulse();
    if (prepared.load())
        resetPending = true; // the engine's state belongs to the audio thread
    else
        convolutionEngine.reset();
}

void ConvolutionProcessor::prepare (double sampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, newBlockSize);

    const auto previousLimit = limitRate();
    lastSampleRate = (int) sampleRate;
    const bool rateChanged = limitRate() != previousLimit;

    preparedBlock = juce::jmax (1, newBlockSize);
    convolutionEngine.prepare ({ sampleRate, (juce::uint32) preparedBlock, 2 });
    prepared = true;

    // The engine resamples the response it holds itself; only one the old limit may have cut
    // is read again. (A reload arrives later, crossfaded, so it is not made without need.)
    if (rateChanged && impulseSeconds.load() > maxImpulseSeconds)
        loadImpulseResponse (getImpulseFile());

    // The engine runs without latency; whatever it reports is what the host hears.
    if (getLatencySamples() != convolutionEngine.getLatency())
        setLatencySamples (convolutionEngine.getLatency());
}

void ConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! prepared.load() || buffer.getNumChannels() == 0)
        return;
    if (resetPending.exchange (false))
        convolutionEngine.reset();

    juce::dsp::AudioBlock<float> block (buffer);
    const auto total = block.getNumSamples();
    // The block path may hand over more than the prepared size: convolve it in parts.
    for (size_t start = 0; start < total; start += (size_t) preparedBlock)
    {
        auto part = block.getSubBlock (start, juce::jmin ((size_t) preparedBlock, total - start));
        convolutionEngine.process (juce::dsp::ProcessContextReplacing<float> (part));
    }
}

void ConvolutionProcessor::saveExtraState (juce::ValueTree tree)
{
    const auto file = getImpulseFile();
    if (file.isNotEmpty() && juce::File (file).existsAsFile())
        tree.setProperty ("file", file, nullptr);
}

juce::File ConvolutionProcessor::findImpulse (const juce::String& fileValue, const juce::String& presetName) const
{
    const auto folder = getImpulseFolder();
    const auto name = fileValue.trim();

    juce::String fileName = name;
    if (name.isEmpty())
        fileName = {};
    else if (juce::File::isAbsolutePath (name))
    {
        if (juce::File (name).existsAsFile())
            return juce::File (name);
        fileName = juce::File (name).getFileName();
    }
    else if (hasDriveLetter (name))
    {
        fileName = name.substring (2).fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    }

    if (auto candidate = childPath (folder, fileName); candidate.existsAsFile())
        return candidate;

    if (presetName.isNotEmpty())
        if (auto candidate = safeChildFile (folder, presetName.replaceCharacter (' ', '_') + ".wav"); candidate.existsAsFile())
            return candidate;
    return {};
}

void ConvolutionProcessor::loadExtraState (juce::ValueTree tree)
{
    const auto fileValue = tree.getProperty ("file").toString();
    if (fileValue.trim().isEmpty())
        return;

    auto presetName = tree.getProperty ("preset_name").toString();
    if (presetName.isEmpty())
        presetName = tree.getProperty ("presetName").toString();

    {
        // A newer state replaces whatever an older one was still fetching.
        const juce::ScopedLock sl (fileLock);
        pendingLookup.clear();
        awaitedDownload.clear();
    }

    if (auto found = findImpulse (fileValue, presetName); found != juce::File())
    {
        loadImpulseResponse (found.getFullPathName());
        return;
    }

    const auto stem = fileValue.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false)
                               .upToLastOccurrenceOf (".", false, false);
    if (stem.isNotEmpty() && presetName.isNotEmpty())
        fetchImpulse (presetName);
}

void ConvolutionProcessor::fetchImpulse (const juce::String& clipName)
{
    const auto url = API_Clips::requestClipByName (webClient, clipName, impulsePack);
    const juce::ScopedLock sl (fileLock);
    pendingLookup = url.isEmpty() ? juce::String() : API_Adaptor::fullTextOf (url);
}

void ConvolutionProcessor::handleApiResponse (const API_Response& answer)
{
    {
        const juce::ScopedLock sl (fileLock);
        if (pendingLookup.isEmpty() || API_Adaptor::fullTextOf (answer.url) != pendingLookup)
            return;
        pendingLookup.clear();
    }

    const auto target = API_Clips::downloadLinkedClip (webClient, answer.tree);
    if (target == juce::File())
        return;
    if (target.existsAsFile() && ! webClient.isDownloading (target.getFullPathName()))
    {
        loadImpulseResponse (target.getFullPathName());
        return;
    }
    const juce::ScopedLock sl (fileLock);
    awaitedDownload = target.getFullPathName();
}

void ConvolutionProcessor::handleApiDownload (const API_Response& answer)
{
    {
        // The stored answers are walked newest first: only the download this processor
        // waits for loads, and only once.
        const juce::ScopedLock sl (fileLock);
        if (awaitedDownload.isEmpty() || answer.text != awaitedDownload)
            return;
        if (! juce::File (answer.text).existsAsFile())
            return;
        awaitedDownload.clear();
    }
    loadImpulseResponse (answer.text);
}
