/*
 * Compresses the part of the signal between two crossover frequencies and adds the rest back
 * unchanged. process cuts the block into pieces of at most the prepared size; processChunk applies
 * the input gain, splits band from rest, drives the band, lets detect fill one gain per sample,
 * multiplies, sums, and ends with the output gain and the limiter. Envelopes, ramps, window
 * contents and meter counters carry over from piece to piece. prepare has to come first, since it
 * sizes the buffers and windows the audio path reuses. Metering values leave through the lock-free
 * queues.
 */
#include "UmbrechtAP.h"
#include "core/Decibels.h"
#include "core/RangedParam.h"
#include "core/Constants.h"
#include "ui/effect_editors/UmbrechtUI.h"
#include <cmath>

namespace
{
    constexpr float umbrechtCrossoverQ = 0.70710677f;

    // The default is separate from the starting value, which is 0 for all three toggles: "Use
    // Peak" starts off although its default is 1.
    MidiParam* makeToggle (const char* name, const char* label, juce::uint32 colour, float resetDefault)
    {
        auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setButtonMode (false);
        p->setLabel (label);
        p->getValueObject()->colour = colour;
        p->setDefault (resetDefault, true);
        p->setRealValue (0.0f);
        return p;
    }
}

// ---- helpers ---------------------------------------------------------------------------

void UmbrechtAP::Window::setSize (int w)
{
    // At least 1, so that push has a slot to write: at 8 kHz the detector length 8000 / 10000
    // truncates to 0.
    size = juce::jmax (1, w);
    ring.assign ((size_t) size, 0.0f);
    write = 0;
    sumSquares = 0.0;
}

// Shortens the window within the storage setSize made, without allocating. The slots in use are
// zeroed together with the sum, because push subtracts what it overwrites and the two must match.
void UmbrechtAP::Window::setLength (int w) noexcept
{
    size = juce::jlimit (1, juce::jmax (1, (int) ring.size()), w);
    std::fill (ring.begin(), ring.begin() + size, 0.0f);
    write = 0;
    sumSquares = 0.0;
}

void UmbrechtAP::Window::push (float x) noexcept
{
    auto& slot = ring[(size_t) write];
    // The arriving square goes in and the leaving one comes out, so the cost does not depend on
    // the length: 0.5 written over 1.0 changes the sum by 0.25 - 1 = -0.75.
    sumSquares += (double) x * x - (double) slot * slot;
    slot = x;
    // The full sum costs size steps once in size pushes, so the average cost per push stays
    // constant.
    if (++write == size)
    {
        write = 0;
        // Recomputed once per turn, so rounding never accumulates.
        double s = 0.0;
        for (int k = 0; k < size; ++k)
            s += (double) ring[(size_t) k] * ring[(size_t) k];
        sumSquares = s;
    }
}

// Scans the whole window on each call. detect calls it for every sample, which is affordable
// because the detector windows are short (4 samples at 48 kHz).
float UmbrechtAP::Window::peak() const noexcept
{
    float p = 0.0f;
    for (int k = 0; k < size; ++k)
        p = juce::jmax (p, std::abs (ring[(size_t) k]));
    return p;
}

// ---- construction ----------------------------------------------------------------------

UmbrechtAP::UmbrechtAP() : InternalPlugin (stereoBuses())
{
    typeId = umbrechtTypeId;
    autoLoadDefault = false;

    // parameterValueChanged recognises the crossovers by index, so the order in which parameters
    // are added matters.
    addParam (new MidiParam (enabledParam));
    auto* mix = addParam (new MidiParam (mixParam));
    mix->setRealValue (mix->getCurrentRangeEnd());

    preGain = addParam (makeRangedParam ("PreGain", -60.0f, 12.0f, 0.0f, "dB"));
    preGain->setDefault (0.5f, true);

    loParam = addParam (new MidiParam ("Lo Crossover", juce::NormalisableRange<float> (0.0f, 1.0f)));
    hiParam = addParam (new MidiParam ("Hi Crossover", juce::NormalisableRange<float> (0.0f, 1.0f)));
    for (auto* p : { loParam, hiParam })
    {
        // The range becomes the mel spectrum here, so the values in Hz below can be set only
        // afterwards.
        p->setModeRange (ParameterValueObject::unquantisedMode, melSpectrumRange, false);
        p->setUnits ("Hz");
    }
    loParam->setRealValue (20.0f);
    loParam->setDefault (0.0f, true);
    hiParam->setRealValue (20000.0f);
    hiParam->setDefault (1.0f, true);

    morphParam = addParam (makeRangedParam ("Morph", 0.0f, 100.0f, 0.0f, "%"));
    driveParam = addParam (makeRangedParam ("Drive", -48.0f, 48.0f, 0.0f, "dB"));
    driveParam->setDefault (0.5f, true);
    attackParam = addParam (makeRangedParam ("Attack", 0.0f, 400.0f, 1.0f, "ms"));
    attackParam->setSkew (0.1);
    // Written after the skew, which changes which real value a position stands for.
    attackParam->setRealValue (1.0f);
    releaseParam = addParam (makeRangedParam ("Release", 0.0f, 5000.0f, 10.0f, "ms"));
    releaseParam->setSkewForCentre (50.0f);
    releaseParam->setDefault (50.0f, false);
    releaseParam->setRealValue (10.0f);
    smoothParam = addParam (makeRangedParam ("Smooth", 0.0f, 10.0f, 1.0f, "ms"));
    smoothParam->setSkewForCentre (1.0f);
    smoothParam->setRealValue (1.0f);
    postGain = addParam (makeRangedParam ("PostGain", -80.0f, 24.0f, 0.0f, "dB"));
    postGain->setSkewForCentre (0.0f);
    postGain->setDefault (0.0f, false);
    postGain->setRealValue (0.0f);
    postGain->setLabel ("Post");
    autoMakeup = addParam (makeToggle ("AutoMakeup", "Auto", 0xFF800080, 0.0f));
    autoRelease = addParam (makeToggle ("AutoRelease", "Auto", 0xFF800080, 0.0f));
    usePeak = addParam (makeToggle ("Use Peak", "Peak", 0xFFF5F5F5, 1.0f));

    for (auto& q : queues)
        q = new LockFreeQueue (1000);

    // Gives the windows a usable size from the start; prepare replaces it with one that fits the
    // sample rate.
    for (auto& w : detectors)
        w.setSize (4);
    for (auto& w : historyWindows)
        w.setSize (320);

    registerParameters();
}

UmbrechtAP::~UmbrechtAP()
{
    stopLoadSave();
}

// Finds the first parameter whose name matches exactly. The result is null when none does, so a
// caller must check it.
MidiParam* UmbrechtAP::getParamNamed (const juce::String& id) const
{
    for (auto* p : params)
        if (p->getParamName() == id)
            return p;
    return nullptr;
}

juce::Component* UmbrechtAP::createUI()
{
    return new UmbrechtUI (this);
}

void UmbrechtAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// ---- preparation -----------------------------------------------------------------------

void UmbrechtAP::prepare (double sampleRate, int samplesPerBlock)
{
    // Stores the rate that designFilters reads back through getSampleRate, so it has to precede
    // the design.
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    analyser.prepareToPlay (sampleRate, samplesPerBlock);

    // At least 1, because process advances by capacity and would not move on with 0.
    capacity = juce::jmax (1, samplesPerBlock);
    for (auto* b : { &bandBuffer, &dryBuffer, &restBuffer })
        b->setSize (2, capacity);
    for (auto& g : gains)
        g.assign ((size_t) capacity, 0.0f);

    const auto shared = getSharedData().sampleRate.load();
    const auto rate = shared > 0.0 ? shared : sampleRate;
    // A tenth of a millisecond, rounded down: 4 samples at 44.1 or 48 kHz.
    for (auto& w : detectors)
        w.setSize ((int) (sampleRate / 10000.0));
    // Room for the slowest zoom; the audio thread then only shortens the windows.
    for (auto& w : historyWindows)
        w.setSize (2 * juce::jmax (1, (int) (2.0 * rate / minHistoryZoom)));
    // Differs from any real zoom, so the next piece sets the window lengths.
    historyWindowZoom = 0.0f;

    // The ramps rest on what the parameters ask for now, so a prepare does not fade in.
    const int steps = (int) std::floor (0.2 * sampleRate);
    // 200 ms in samples, 9600 at 48 kHz, shared by the three gain ramps.
    rampSteps = steps;
    preGainRamp.jumpTo (toGain (preGain->getRealValue()));
    driveRamp.jumpTo (toGain (driveParam->getRealValue()));
    postGainRamp.jumpTo (toGain (postGain->getRealValue()));

    for (auto* f : { &loLowPass, &hiLowPass, &loHighPass, &hiHighPass })
        f->prepare ((float) sampleRate);
    designFilters();

    // A fresh band glides in from all-zero coefficients, and a cascade of four stages rings
    // on the way: the glide runs out over silence here, so the crossovers start settled and
    // the band and the rest add up from the first block.
    juce::AudioBuffer<float> silence (2, capacity);
    // Runs whole passes until 12 ms plus one block are covered: at 48 kHz with a capacity of 512
    // the limit is 576 + 512 = 1088, which takes three passes.
    for (auto* f : { &loLowPass, &hiLowPass, &loHighPass, &hiHighPass })
        for (int done = 0; done < (int) (0.012 * sampleRate) + capacity; done += capacity)
        {
            // The filters work in place, so the buffer holds their output after a pass and must be
            // emptied again.
            silence.clear();
            f->process (silence);
        }
}

void UmbrechtAP::designFilters()
{
    const auto sr = (float) getSampleRate();
    // Remembers what was asked for. processChunk compares the parameters with these two values and
    // redesigns only when one differs.
    designedLo = loParam->getRealValue();
    designedHi = hiParam->getRealValue();
    if (sr <= 0.0f)
        return;
    const std::pair<FilterBand*, int> filters[] = { { &loLowPass, FilterBand::lowPass }, { &hiLowPass, FilterBand::lowPass },
                                                    { &loHighPass, FilterBand::highPass }, { &hiHighPass, FilterBand::highPass } };
    const float freqs[] = { designedLo, designedHi, designedLo, designedHi };
    for (size_t i = 0; i < std::size (filters); ++i)
    {
        // Type and order are set before design, which takes only rate, frequency, Q and gain as
        // arguments. The entries of freqs match those of filters by position.
        filters[i].first->filterType = filters[i].second;
        filters[i].first->order = 4;
        filters[i].first->design (sr, freqs[i], umbrechtCrossoverQ, 1.0f);
    }
}

// ---- morph and state -------------------------------------------------------------------

void UmbrechtAP::setBankB (bool useBankB)
{
    // Kept twice: the atomic is what the audio thread reads, the state value is what
    // saveExtraState writes.
    bankB = useBankB;
    setStateValue ("bankB", useBankB);
}

void UmbrechtAP::setMorphEnabled (bool enabled)
{
    morphParam->setEnabled (enabled);
    setStateValue ("morphEnabled", enabled);
}

float UmbrechtAP::getMorphAmount() const noexcept
{
    // With morphing on, the parameter's position is the amount, so 25 % gives 0.25. With it off,
    // the amount jumps to one end: 1 for bank B, otherwise 0.
    if (morphParam->isEnabled())
        return morphParam->getNormalisedValue();
    return bankB.load() ? 1.0f : 0.0f;
}

void UmbrechtAP::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("midCompBy", midCompBy.load(), nullptr);
    tree.setProperty ("sideCompBy", sideCompBy.load(), nullptr);
    tree.setProperty ("useMidSideMode", useMidSideMode.load(), nullptr);
    tree.setProperty ("bandOnly", bandOnly.load(), nullptr);
    // A fresh state tree is not the saved one: the editor's switches are written here too.
    tree.setProperty ("bankB", (bool) getStateValue ("bankB", false), nullptr);
    tree.setProperty ("morphEnabled", (bool) getStateValue ("morphEnabled", false), nullptr);
    curves.saveState (tree);
    limiter.saveState (tree);
}

void UmbrechtAP::loadExtraState (juce::ValueTree tree)
{
    midCompBy = (int) tree.getProperty ("midCompBy", 0);
    sideCompBy = (int) tree.getProperty ("sideCompBy", 0);
    useMidSideMode = (bool) tree.getProperty ("useMidSideMode", false);
    bandOnly = (bool) tree.getProperty ("bandOnly", false);
    bankB = (bool) tree.getProperty ("bankB", false);
    // Without this key the parameter keeps its present enabled state, unlike the settings above,
    // which fall back to defaults.
    if (tree.hasProperty ("morphEnabled"))
        morphParam->setEnabled ((bool) tree.getProperty ("morphEnabled"));
    curves.loadState (tree);
    limiter.loadState (tree);
}

void UmbrechtAP::parameterValueChanged (int index, float value)
{
    if (getSharedData().sampleRate.load() == 0.0)
        return;
    // Corrections notify, so the host hears them; an unchanged value notifies nobody.
    if (index == loIndex && value >= hiParam->getValue() - 0.01f)
        loParam->applyValue (hiParam->getValue() - 0.01f, true);
    else if (index == hiIndex && loParam->getValue() + 0.01f >= value)
        hiParam->applyValue (loParam->getValue() + 0.01f, true);
    sendChangeMessage();
}

// ---- block path ------------------------------------------------------------------------

bool UmbrechtAP::isPlaying() const noexcept
{
    const auto pos = sharedData->playHead.getPosition();
    // A missing position counts as stopped, so the history then stands still.
    return pos.hasValue() && pos->getIsPlaying();
}

void UmbrechtAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam->getValueObject()->getValue() == 0.0f)
        return;

    analyser.process (buffer, midi);

    // Blocks beyond the prepared size run in prepared-size pieces: nothing grows here.
    const int n = buffer.getNumSamples();
    // Channels beyond the second are left untouched.
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels == 0 || capacity == 0)
        return;
    for (int start = 0; start < n; start += capacity)
    {
        const int len = juce::jmin (capacity, n - start);
        // The pieces point into the caller's buffer, so processing is in place. A block of 1200
        // with a capacity of 512 runs as 512, 512 and 176. In mono both pointers lead to channel 0
        // and only the first is used.
        float* chans[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (channels - 1, start) };
        juce::AudioBuffer<float> piece (chans, channels, len);
        processChunk (piece);
    }
}

void UmbrechtAP::processChunk (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    for (auto* b : { &bandBuffer, &dryBuffer, &restBuffer })
        b->setSize (channels, n, false, false, true);

    // Crossovers.
    if (loParam->getRealValue() != designedLo || hiParam->getRealValue() != designedHi)
    {
        // Pulls Lo down to Hi when they meet or cross, before the filters are designed from them.
        if (loParam->getRealValue() >= hiParam->getRealValue())
            loParam->applyValue (hiParam->getNormalisedValue(), true);
        designFilters();
    }

    // PreGain.
    preGainRamp.setTarget (toGain (preGain->getRealValue()), rampSteps);
    // The ramp is stepped once per piece, and one gain applies to the whole piece.
    buffer.applyGain (preGainRamp.advance (n).second);

    // Measured after PreGain and before the compression; auto makeup compares the output with it
    // further down.
    for (int k = 0; k < 2; ++k)
        inputRms[(size_t) k] = k < channels ? buffer.getRMSLevel (k, 0, n) : 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    // Rest: below Lo plus above Hi.
    for (int ch = 0; ch < channels; ++ch)
        bandBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    // bandBuffer serves as scratch space for both halves of the rest and is refilled from the
    // input for the band itself, so the order of these steps matters.
    loLowPass.process (bandBuffer);
    for (int ch = 0; ch < channels; ++ch)
        restBuffer.copyFrom (ch, 0, bandBuffer, ch, 0, n);
    for (int ch = 0; ch < channels; ++ch)
        bandBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    hiHighPass.process (bandBuffer);
    for (int ch = 0; ch < channels; ++ch)
        restBuffer.addFrom (ch, 0, bandBuffer, ch, 0, n);

    // Band.
    for (int ch = 0; ch < channels; ++ch)
        bandBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    hiLowPass.process (bandBuffer);
    loHighPass.process (bandBuffer);

    driveRamp.setTarget (toGain (driveParam->getRealValue()), rampSteps);
    // Drive reaches the band but not the rest, and it comes before detect, so it also raises the
    // level the curve sees.
    bandBuffer.applyGain (driveRamp.advance (n).second);

    detect (n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply (bandBuffer.getWritePointer (ch), gains[(size_t) (ch % 2)].data(), n);

    for (int ch = 0; ch < channels; ++ch)
    {
        buffer.copyFrom (ch, 0, bandBuffer, ch, 0, n);
        if (! bandOnly.load())
            buffer.addFrom (ch, 0, restBuffer, ch, 0, n);
    }

    // History metering, while playing.
    const auto sr = getSharedData().sampleRate.load();
    const auto zoom = getHistoryZoom();
    // The number of samples between two history values: at 48 kHz a zoom of 100 gives 960, and
    // each window then spans 1920.
    const int H = (int) (2.0 * sr / zoom);
    if (H > 0 && zoom != historyWindowZoom)
    {
        // Each history value is the RMS over two of its steps, whatever the zoom.
        historyWindowZoom = zoom;
        // This also empties the windows, so the first values after a zoom change build up from
        // silence.
        for (auto& w : historyWindows)
            w.setLength (2 * H);
    }
    if (H > 0 && isPlaying())
    {
        const auto* dl = dryBuffer.getReadPointer (0);
        const auto* dr = dryBuffer.getReadPointer (channels - 1);
        const auto* ol = buffer.getReadPointer (0);
        const auto* orr = buffer.getReadPointer (channels - 1);
        for (int i = 0; i < n; ++i)
        {
            // The input is taken after PreGain, the output before makeup gain and limiter. Both
            // are averages of the two channels' absolute values; in mono the two pointers are the
            // same.
            historyWindows[0].push (0.5f * std::abs (dl[i]) + 0.5f * std::abs (dr[i]));
            historyWindows[1].push (0.5f * std::abs (ol[i]) + 0.5f * std::abs (orr[i]));
            // Both values are pushed at the same sample, so the entries of the two queues belong
            // together in pairs.
            if (historyCount == 0)
            {
                queues[inputHistoryQueue]->pushValue (juce::jlimit (-60.0f, 20.0f, gainToDb (historyWindows[0].rms())));
                queues[outputHistoryQueue]->pushValue (juce::jlimit (-60.0f, 20.0f, gainToDb (historyWindows[1].rms())));
            }
            historyCount = (historyCount + 1) % H;
        }
    }

    // Output gain.
    bool decided = false;
    if (autoMakeup->getValueObject()->getValue() >= 1.0f && ! buffer.hasBeenCleared())
    {
        for (int k = 0; k < juce::jmin (2, channels); ++k)
        {
            const auto o = buffer.getRMSLevel (k, 0, n);
            if (o != 0.0f)
            {
                // The square root gives back half of the loss in dB: an RMS of 0.4 before and 0.1
                // after is a loss of 12 dB and yields a gain of 2, or 6 dB.
                const auto t = std::sqrt (inputRms[(size_t) k] / o);
                if (! juce::approximatelyEqual (t, postGainRamp.target))
                    postGainRamp.setTarget (t, rampSteps);
                decided = true;
            }
        }
    }
    // With auto makeup on and a silent output nothing is decided, and the ramp keeps its last
    // target instead of jumping to PostGain.
    if (! decided && autoMakeup->getValueObject()->getValue() < 1.0f)
        postGainRamp.setTarget (toGain (postGain->getRealValue()), rampSteps);
    buffer.applyGain (postGainRamp.advance (n).second);

    limiter.process (buffer);
}

void UmbrechtAP::detect (int n) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto sr = (float) getSharedData().sampleRate.load();
    if (sr <= 0.0f)
        return;

    // One-pole smoothing factor for a time constant in ms: 10 ms at 48 kHz gives exp (-1000 /
    // 480000), about 0.998. A time of 0 gives 0, which means no smoothing and avoids a division by
    // zero.
    auto coefficient = [sr] (float ms) { return ms > 0.0f ? std::exp (-1000.0f / (ms * sr)) : 0.0f; };
    const auto ca = coefficient (attackParam->getRealValue());
    // Not const, because auto release replaces it sample by sample.
    auto cr = coefficient (releaseParam->getRealValue());
    const auto cs = (double) coefficient (smoothParam->getRealValue());
    const auto morph = getMorphAmount();
    const bool peakMode = usePeak->getValueObject()->getValue() != 0.0f;
    const bool autoRel = autoRelease->getValueObject()->getValue() != 0.0f;
    const bool playing = isPlaying();
    // A sample rate below the history zoom gives no meter step: no metering.
    const int modulus = (int) (sr / getHistoryZoom());

    // The channels are detected independently; envelope and smoothedGain keep their state between
    // pieces.
    for (int j = 0; j < juce::jmin (2, bandBuffer.getNumChannels()); ++j)
    {
        const auto* x = bandBuffer.getReadPointer (j);
        auto* g = gains[(size_t) j].data();
        auto& det = detectors[(size_t) j];
        for (int i = 0; i < n; ++i)
        {
            det.push (x[i]);
            const auto rms = det.rms();
            // Needed in RMS mode too, since auto release works from the ratio of peak to RMS.
            const auto pk = det.peak();
            const auto v = peakMode ? pk : rms;
            if (autoRel && rms > 0.0f)
                cr = coefficient (juce::jlimit (0.005f, 5000.0f, 20.0f * pk / rms));
            auto& env = envelope[(size_t) j];
            // A rising level uses the attack factor, a falling one the release factor. From 0.2
            // towards 1.0 with a factor of 0.9 the envelope moves to 1 + 0.9 * (0.2 - 1) = 0.28.
            env = v + (v > env ? ca : cr) * (env - v);

            const auto d = curves.gainCurve (env, morph);
            // The curve answers in dB: -6 gives about 0.5, and -100 or less becomes a true 0.
            const auto gain = d > -100.0f ? std::pow (10.0f, d / 20.0f) : 0.0f;
            auto& sg = smoothedGain[(size_t) j];
            // Smooths the gain itself, after the curve; with Smooth at 0 ms, cs is 0 and the gain
            // is taken over at once.
            sg = (float) (cs * ((double) sg - gain) + gain);
            g[i] = sg;

            // Meters follow the first channel only, so that the counter advances once per sample.
            if (j == 0 && modulus > 0)
            {
                meterCount = (meterCount + 1) % modulus;
                if (meterCount == 0 && playing)
                {
                    queues[bandOutputQueue]->pushValue (juce::jlimit (-60.0f, 0.0f, gainToDb (env * sg)));
                    queues[gainQueue]->pushValue (juce::jlimit (-60.0f, 60.0f, gainToDb (sg)));
                }
                // These two queues are fed at every twentieth count, whether playing or not. When
                // one is full the new value is dropped.
                if (meterCount % 20 == 0)
                {
                    if (queues[envelopeQueue]->getFreeSpace() > 0)
                        queues[envelopeQueue]->pushValue (env);
                    if (queues[operatingPointQueue]->getFreeSpace() > 0)
                        queues[operatingPointQueue]->pushValue (env * sg);
                }
            }
        }
    }
}
