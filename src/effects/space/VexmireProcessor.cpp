/*
 * Runs a copy of the block through convolution, pre-delay, equaliser and compressor, then
 * crossfades it with the input by ramps that start at the gains the previous block ended on. An
 * output that grows past a limit raises a flag, and the echo stays silent until that flag is
 * cleared. The constructor installs the shipped preset before loading it, and loading picks the
 * impulse file to use. Uploads run on a separate thread that the destructor ends first, since it
 * holds a reference to the processor.
 */
#include "VexmireProcessor.h"
#include "core/Constants.h"
#include "core/EmbeddedState.h"
#include "core/FileUtils.h"
#include "BinaryData.h"
#include "presets_library/PresetFiles.h"
#include "core/ThreadUtils.h"
#include "web/API_Clips.h"
#include "ui/effect_editors/VexmireUI.h"
#include <cmath>

/** Sends one file to the service and hands the answer to the message thread. */
class VexmireProcessor::UploadThread : public juce::Thread
{
public:
    explicit UploadThread (VexmireProcessor& o) : juce::Thread ("Impulse Upload"), owner (o) {}

    ~UploadThread() override
    {
        // The upload may be waiting on the service: it is abandoned, never awaited.
        signalThreadShouldExit();
        // Cancelling after the exit signal lets a blocked send return into a run that already sees
        // the signal and drops the reply. The wait comes last, while file and request still exist.
        request.cancel();
        stopThreadCooperatively (*this, 10000);
    }

    void upload (const juce::File& f)
    {
        // Set before the thread starts, so run reads it without a lock. The caller must make sure
        // no upload is running, as uploadOwnAudio does.
        file = f;
        startThread();
    }

    void run() override
    {
        owner.uploading = true;
        const auto reply = request.send (file, "Vexmire");
        owner.uploading = false;
        // A cancelled, invalid or empty reply ends here and leaves the preset as it was.
        if (threadShouldExit() || ! reply.isValid() || reply.getNumProperties() == 0)
            return;
        // The processor may be deleted before the message is delivered; the weak reference then
        // yields null and the reply is dropped. Nothing of the thread object itself is captured,
        // so it may be gone too.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (&owner), reply]
        {
            if (auto* p = weak.get())
            {
                p->applyAssetInfo (reply);
                p->sendChangeMessage();
            }
        });
    }

private:
    VexmireProcessor& owner;
    juce::File file;
    API_Clips::ClipUpload request;
};

VexmireProcessor::VexmireProcessor() : InternalPlugin (stereoBuses())
{
    typeId = vexmireTypeId;

    // The addParam calls must follow ParamIndex, since process fetches the pre-delay by position:
    // mix 0, push 1, pre-delay 2, the bands 3 to 6, out 7.
    auto* mix = addParam (new MidiParam (mixParam));
    mix->setLabel ("Mix");
    mixParam->setDefault (0.85f, true);

    auto* push = addParam (new MidiParam ("PreGain", compressor.getParamAt (CompressorProcessor::preGainIndex)));
    push->setLabel ("Push");

    auto* preDelayParam = addParam (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelayParam->setFullRange (0.0f, 200.0f);
    preDelayParam->setSkewForCentre (15.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setRealValue (0.0f);
    preDelayParam->setDefault (0.0f, false);

    // Bands from the top down: "Hi", "Mid Hi", "Mid", "Low".
    struct Band { int index; const char* name; const char* label; };
    // Equaliser band 3 goes to hiIndex (3) and band 0 to lowIndex (6): the bands count upwards in
    // pitch, the parameters downwards.
    for (auto b : { Band { 3, "Hi", "Hi" }, Band { 2, "Mid Hi", "Mid Hi" }, Band { 1, "Mid", "Mid" }, Band { 0, "Low", "Lo" } })
        addParam (new MidiParam (b.name, eq.getBandGainParam (b.index)))->setLabel (b.label);

    auto* out = addParam (new MidiParam ("Volume", &outNode.getVolume()));
    out->setLabel ("Out");
    out->setDefault (0.0f, false);

    eq.autoLoadDefault = false;
    compressor.autoLoadDefault = false;
    // These settings are not part of the state saveExtraState writes, so they have to be made here
    // for each new echo. Of the compressor, only the pre-gain is linked to a parameter, as "Push".
    compressor.getParamAt (CompressorProcessor::thresholdIndex)->setRealValue (-16.0f);
    compressor.getParamAt (CompressorProcessor::ratioIndex)->applyValue (0.75f, true);
    compressor.getParamAt (CompressorProcessor::autoReleaseIndex)->setRealValue (1.0f);
    compressor.getParamAt (CompressorProcessor::softClipIndex)->setRealValue (1.0f);
    compressor.getParamAt (CompressorProcessor::postGainIndex)->setRealValue (0.0f);
    autoLoadDefault = false;

    uploader = std::make_unique<UploadThread> (*this);
    registerParameters();

    // A new echo sounds like a room, not like its input, from its first block; nothing set
    // on it after its construction is undone by a late apply.
    installDefaultPreset();
    loadPreset (defaultPresetName, false);
    applyWaitingStateNow();
}

namespace
{
    bool installVexmireAsset (const juce::File& target, const void* data, int size)
    {
        // An existing file counts as success and is never overwritten; an empty target counts as
        // failure.
        if (target == juce::File() || target.existsAsFile())
            return target != juce::File();
        if (! target.getParentDirectory().createDirectory())
            return false;
        return writeFileSafely (target, [data, size] (juce::OutputStream& out) { return out.write (data, (size_t) size); });
    }
}

bool VexmireProcessor::installDefaultPreset()
{
    const auto impulse = safeChildFile (ConvolutionProcessor::getImpulseFolder(), "Small_Room.wav");
    // Done even when the preset is found below, because a preset without its impulse would have
    // nothing to convolve with.
    const bool impulseThere = installVexmireAsset (impulse, BinaryData::Vexmire_Small_Room_wav,
                                                   BinaryData::Vexmire_Small_Room_wavSize);
    // A preset of that name kept anywhere in the echo's folders is left alone.
    if (locatePresetFile ("Vexmire", defaultPresetName).existsAsFile())
        return impulseThere;
    const auto folder = safeChildFile (safeChildFile (userPresetsFolder, "Vexmire"), "Core");
    const auto preset = safeChildFile (folder, juce::String (defaultPresetName) + ".fx");
    // The preset is written before impulseThere is tested, so a failed impulse does not keep the
    // preset from being installed, though the result is still false.
    return installVexmireAsset (preset, BinaryData::Vexmire_Small_Room_fx, BinaryData::Vexmire_Small_Room_fxSize)
        && impulseThere;
}

VexmireProcessor::~VexmireProcessor()
{
    // Joins the upload thread while the members it reaches through its owner reference are alive.
    uploader.reset();
    stopLoadSave();
}

juce::Component* VexmireProcessor::createUI()
{
    return new VexmireUI (this);
}

void VexmireProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A null play head is ignored, so the inner stages keep the last one they were given.
    if (newPlayHead == nullptr)
        return;
    if (newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
    convolution.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    eq.setPlayHead (newPlayHead);
}

void VexmireProcessor::prepare (double sampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, newBlockSize);

    // Room for twice the prepared size; the block path hands over at most the prepared size.
    const int capacity = juce::jmax (1, 2 * newBlockSize);
    if (workCapacity != capacity)
    {
        workBuffer.setSize (2, capacity);
        workCapacity = capacity;
    }
    workBuffer.setSize (2, newBlockSize, false, false, true);
    workBuffer.clear();
    innerMidi.ensureSize (2048);

    eq.autoLoadDefault = false;
    compressor.autoLoadDefault = false;
    convolution.prepareToPlay (sampleRate, newBlockSize);
    compressor.prepareToPlay (sampleRate, newBlockSize);
    eq.prepareToPlay (sampleRate, newBlockSize);
    preDelay.prepare (sampleRate);

    // Has to follow the convolution's prepareToPlay, so that the latency passed on belongs to the
    // new rate and block size.
    if (getLatencySamples() != convolution.getLatencySamples())
        setLatencySamples (convolution.getLatencySamples());
}

void VexmireProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // A block larger than the allocated work buffer passes through dry, as resizing would allocate
    // on the audio thread.
    if (n == 0 || channels == 0 || n > workCapacity)
        return;
    if (feedbackFlag.load())
    {
        buffer.clear();
        return;
    }

    workBuffer.setSize (2, n, false, false, true); // refilled from the block below
    for (int k = 0; k < 2; ++k)
    {
        if (k >= channels)
        {
            // A missing right channel is silenced, so no samples of an earlier block remain in it.
            workBuffer.clear (k, 0, n);
            continue;
        }
        // What is not a number never reaches the wet path's filters, whose state would
        // keep it for good.
        auto* w = workBuffer.getWritePointer (k);
        const auto* in = buffer.getReadPointer (k);
        for (int i = 0; i < n; ++i)
            w[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
    }

    auto runInner = [&] (InternalPlugin& inner)
    {
        // Refilled for each stage, so every one sees the caller's events and not what the stage
        // before left behind.
        innerMidi.clear();
        innerMidi.addEvents (midi, 0, n, 0);
        inner.processBlock (workBuffer, innerMidi);
    };

    runInner (convolution);

    auto rate = getSharedData().sampleRate.load();
    if (rate <= 0.0)
        rate = getSampleRate();
    preDelay.process (workBuffer, rate / 1000.0 * getParam (preDelayIndex)->getValueObject()->getValue());

    runInner (eq);

    // The make-up stays at 0 dB whatever was set on the compressor; held without telling
    // anyone, as this is the audio thread.
    compressor.getParamAt (CompressorProcessor::postGainIndex)->getValueObject()->setValue (0.0f, false);
    runInner (compressor);

    const auto mix = juce::jlimit (0.0f, 1.0f, mixParam->getValueObject()->getValue() / 100.0f);
    const auto dry = 1.0f - mix;
    // During a load or save the wet part ramps to 0 within one block while the dry part keeps its
    // level: at a mix of 85 the gains go from 0.15 and 0.85 to 0.15 and 0.
    const auto wet = isLoadingOrBusy() || isSaving() ? 0.0f : mix;

    const bool silent = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        // Ramping from the previous gain avoids a click when the mix moves. Channels past the
        // second get this dry gain but no wet part.
        if (! silent)
            buffer.applyGainRamp (ch, 0, n, lastDry, dry);
        if (ch >= 2)
            continue;
        if (silent)
            buffer.copyFromWithRamp (ch, 0, workBuffer.getReadPointer (ch), n, lastWet, wet);
        else
            buffer.addFromWithRamp (ch, 0, workBuffer.getReadPointer (ch), n, lastWet, wet);
    }
    lastDry = dry;
    lastWet = wet;

    if (! std::isfinite (buffer.getRMSLevel (0, 0, n)))
    {
        buffer.clear();
        return;
    }
    // A finite runaway is feedback (a not-a-number block above is only dropped).
    for (int ch = 0; ch < channels; ++ch)
        if (buffer.getMagnitude (ch, 0, n) > feedbackLimit)
        {
            buffer.clear();
            feedbackFlag = true;
            return;
        }
}

void VexmireProcessor::uploadOwnAudio()
{
    const juce::File file (convolution.getImpulseFile());
    // Refusing while the thread runs also protects the file member it is reading.
    if (convolution.getImpulseFile().isEmpty() || ! file.existsAsFile() || uploader->isThreadRunning())
        return;
    uploader->upload (file);
}

bool VexmireProcessor::isUploading() const noexcept
{
    // The pointer is null until the constructor has made the uploader and once the destructor has
    // released it.
    return uploader != nullptr && uploader->isThreadRunning();
}

void VexmireProcessor::saveExtraState (juce::ValueTree tree)
{
    eq.saveToTree (tree.getOrCreateChildWithName ("eq", nullptr));
    auto own = tree.getOrCreateChildWithName ("convolution", nullptr);
    // The child may be left from an earlier save; emptying it keeps an old file entry from being
    // loaded again.
    own.removeAllProperties (nullptr);
    convolution.saveExtraState (own);
}

void VexmireProcessor::loadExtraState (juce::ValueTree tree)
{
    // A file of the user's own that exists here wins over the preset's asset.
    juce::File file;
    if (auto own = tree.getChildWithName ("convolution"); own.isValid())
        file = convolution.findImpulse (own.getProperty ("file").toString(), {});
    if (file == juce::File())
        if (auto asset = getAssetFile(); asset.existsAsFile())
            file = asset;

    convolution.reset();
    // With neither an own file nor an asset found, nothing is loaded after the reset.
    if (file != juce::File())
        convolution.loadImpulseResponse (file.getFullPathName());

    eq.loadFromTree (childOrTree (tree, "eq"));

    mixParam->getValueObject()->integerValues = true;

    // Information is requested only when the preset's metadata has no asset record.
    if (! getPresetMeta().getChildWithName ("asset").isValid())
        requestPresetInfo (false);

    sendChangeMessage();
}
