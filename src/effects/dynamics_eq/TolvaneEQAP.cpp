/*
 * Filters the signal through up to ten bands in series, applies an output gain and a limiter, and
 * keeps the magnitude curves a view draws. On the audio thread, process hands the block to
 * processBands, which reads the parameters into the active bands' ramps, redesigns a band that is
 * gliding and then filters. Message-thread calls change a band's type or ranges and redesign it
 * through updateBandFilter; both sides meet in the bands' atomic fields. refreshResponseCurves
 * computes the magnitudes and getResponsePath turns the stored ones into paths on demand, so a
 * refresh has to come first.
 */
#include "TolvaneEQAP.h"
#include "core/Constants.h"
#include "ui/effect_editors/TolvaneEditor.h"

namespace
{
    // The value is set once the range is in place, so it is given in real units and not as a
    // position from 0 to 1.
    MidiParam* makeParam (const juce::String& name, juce::NormalisableRange<float> range, float value,
                          const juce::String& units)
    {
        auto* p = new MidiParam (name, range);
        if (units.isNotEmpty())
            p->setUnits (units);
        p->setRealValue (value);
        return p;
    }

    bool isPassType (int type) noexcept { return type == FilterBand::lowPass || type == FilterBand::highPass; }
    // Tests a range of enumerators, so the types that use a gain must stay next to each other in
    // FilterBand's enumeration.
    bool usesGain (int type) noexcept { return type >= FilterBand::lowShelf && type <= FilterBand::peakAlt; }
}

TolvaneEQAP::TolvaneEQAP()
    : InternalPlugin (stereoBuses())
{
    typeId = tolvaneTypeId;
    enabledParam->setRealValue (1.0f);
    // Only the editor reads the three spectra.
    for (auto* a : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        a->feedOnlyWhenWatched = true;

    mixParam->getValueObject()->setDefault (1.0f, true);
    mixParam->applyValue (1.0f, false);
    addParam (new MidiParam (mixParam));

    // The order of the addParam calls fixes the indices: mix is 0, Post Gain 1, then frequency,
    // gain and Q for each band. The header's getters count on it: the Q of band 2 is 4 + 3 * 2 =
    // 10.
    postGain = addParam (makeParam ("Post Gain", juce::NormalisableRange<float> (-12.0f, 12.0f), 0.0f, {}));
    postGain->setDefault (0.0f, false);

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const bool active = b < 4;
        band.filterType = FilterBand::peakAlt;
        band.order = 1;
        band.enabled = active;
        band.inUse = active;
        band.frequencyRamp.jumpTo (100.0f);
        band.gainRamp.jumpTo (1.0f);
        band.qRamp.jumpTo (0.7f);
        band.colour = juce::Colour::fromHSV ((float) b / 10.0f, 1.0f, 1.0f, 1.0f);

        const juce::String n (b + 1);
        // The four starting bands sit at 0.2, 0.4, 0.6 and 0.8 of the mel range; the other six
        // wait at its middle, out of use.
        const float position = active ? 0.2f * (float) (b + 1) : 0.5f;
        band.frequencyParam = addParam (makeParam ("Freq " + n, melSpectrumRange,
                                                   melSpectrumRange.convertFrom0to1 (position), "Hz"));
        band.gainParam = addParam (makeParam ("Gain " + n, juce::NormalisableRange<float> (-30.0f, 30.0f), 0.0f, "dB"));
        band.gainParam->setDefault (0.0f, false);
        band.qParam = addParam (makeParam ("Q " + n, juce::NormalisableRange<float> (0.1f, 10.0f), 2.0f, {}));
        // The Q starts at 2, while its default is 1 / sqrt (2).
        band.qParam->setDefault (0.70710677f, false);
    }

    registerParameters();
}

// The destructor body runs before the members are destroyed, so the bands and the limiter still
// exist during this call.
TolvaneEQAP::~TolvaneEQAP() { stopLoadSave(); }

double TolvaneEQAP::ownSampleRate() const noexcept
{
    // The rate is 0 before the first prepare; the fallback gives designs, curves and FFT sizes a
    // usable one.
    const auto r = getSampleRate();
    return r > 0.0 ? r : 44100.0;
}

void TolvaneEQAP::prepare (double sampleRate, int samplesPerBlock)
{
    // Comes first because ownSampleRate, which the designs below use, reads the rate stored here.
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    // A detector equaliser never feeds its analysers: their bar buffers (two seconds each)
    // would only be cleared on every prepare.
    if (! detectorOnly.load())
        for (auto* a : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
            a->prepare (sampleRate, samplesPerBlock);

    // 50 ms in samples, rounded down: 2400 at 48 kHz.
    const int rampLength = (int) std::floor (0.05 * sampleRate);
    for (auto& band : bands)
    {
        for (auto* r : { &band.frequencyRamp, &band.gainRamp, &band.qRamp })
        {
            r->length = rampLength;
            r->settle();
        }
        band.prepare ((float) sampleRate);
    }
    // Targets are read for all ten bands, but updateBandFilter returns early for one that is out
    // of use or disabled.
    for (int b = 0; b < numBands; ++b)
    {
        readBandParameters (b);
        updateBandFilter (b);
    }

    // The copy grows here but does not shrink. process compares its block with inputCapacity, so a
    // block longer than prepared goes without a difference spectrum instead of allocating on the
    // audio thread.
    if (inputCapacity < samplesPerBlock)
    {
        inputCopy.setSize (2, samplesPerBlock);
        inputCapacity = samplesPerBlock;
    }
}

void TolvaneEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    for (auto* a : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
        a->setPlayHead (newPlayHead);
}

//==============================================================================
void TolvaneEQAP::readBandParameters (int b) noexcept
{
    auto& band = bands[(size_t) b];
    auto follow = [] (FilterBand::Ramp& r, float v)
    {
        // Compared with the last accepted target, not with the last value read: a slow drift adds
        // up until it passes 0.001 and is then followed, while an unchanged parameter does not
        // restart the ramp in every block.
        if (std::abs (v - r.target.load (std::memory_order_relaxed)) > 0.001f)
            r.setTarget (v);
    };
    if (band.frequencyParam != nullptr)
        follow (band.frequencyRamp, band.frequencyParam->getRealValue());
    if (band.gainParam != nullptr)
    {
        const float dB = band.gainParam->getRealValue();
        // From dB to linear: +6 dB gives about 2, -30 dB about 0.032. The floor of 0.001 keeps the
        // gain handed to the design above zero.
        follow (band.gainRamp, dB <= -100.0f ? 0.001f : juce::jlimit (0.001f, 100.0f, std::pow (10.0f, 0.05f * dB)));
    }
    if (band.qParam != nullptr)
        follow (band.qRamp, juce::jlimit (0.01f, 20.0f, band.qParam->getRealValue()));
}

void TolvaneEQAP::redesignBand (int b) noexcept
{
    auto& band = bands[(size_t) b];
    // A shared rate of 0 blocks the design, although the design itself runs at this plugin's own
    // rate.
    if (getSharedData().sampleRate.load() == 0.0 || ! (band.inUse.load() && band.enabled.load()))
        return;
    band.design ((float) ownSampleRate(), band.frequencyRamp.get(), band.qRamp.get(), band.gainRamp.get());
}

void TolvaneEQAP::updateBandFilter (int b)
{
    auto& band = bands[(size_t) b];
    if (getSharedData().sampleRate.load() == 0.0 || ! (band.inUse.load() && band.enabled.load()))
        return;
    // processBands calls redesignBand directly; the Q range and the enabled state below belong to
    // the message thread and stay out of the audio path.
    redesignBand (b);
    band.updateQRange();
    if (band.gainParam != nullptr)
        band.gainParam->setEnabled (usesGain (band.filterType.load()));
}

void TolvaneEQAP::setTypeDependentRanges (int b)
{
    auto& band = bands[(size_t) b];
    const int type = band.filterType.load();
    // A pass filter's highest Q shrinks as its order grows: order 4 gives 12 / 4 = 3. Limiting the
    // order to at least 1 keeps the division defined.
    const float top = isPassType (type) ? 12.0f / (float) juce::jlimit (1, FilterBand::maxStages, band.order.load()) : 12.0f;
    if (band.qParam != nullptr)
    {
        band.qParam->setRange (0.1f, top);
        band.qParam->getValueObject()->setRange (0.1f, top);
    }
    // For an active band updateBandFilter decides this again with usesGain; for a band it skips,
    // this setting stands.
    if (band.gainParam != nullptr)
        band.gainParam->setEnabled (! isPassType (type));
}

void TolvaneEQAP::applyBandFilterType (int b)
{
    if (getSharedData().sampleRate.load() == 0.0)
        return;
    auto& band = bands[(size_t) b];
    if (band.filterType.load() == 0)
        band.filterType = 1;
    setTypeDependentRanges (b);
    updateBandFilter (b);
}

//==============================================================================
void TolvaneEQAP::processBands (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    // The dry signal gets the bands' all-pass version only when its buffer holds exactly this
    // block's number of samples.
    const bool allPass = ! detectorOnly.load() && dryBuffer.getNumSamples() == n;
    // Not initialised: only the first numActive entries may be read.
    std::array<FilterBand*, numBands> active;
    int numActive = 0;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        // A skipped band does not read its parameters either, so its ramps keep their old targets
        // until it is active again.
        if (! (band.inUse.load (std::memory_order_relaxed) && band.enabled.load (std::memory_order_relaxed)))
            continue;
        readBandParameters (b);
        // Checked after the parameters are read, so a change starts to glide in the same block.
        // The ramps move once per block: 480 samples of a 2400-sample ramp are a step of 0.2,
        // followed by one redesign.
        if (band.isSmoothing())
        {
            band.frequencyRamp.advance (n);
            band.gainRamp.advance (n);
            band.qRamp.advance (n);
            redesignBand (b);
        }
        active[(size_t) numActive++] = &band;
    }

    // Settled bands run in one pass over the block; a gliding one sends the block band by band.
    if (! FilterBand::processSettledInSeries (active.data(), numActive, buffer, false))
        for (int b = 0; b < numActive; ++b)
            active[(size_t) b]->process (buffer);
    if (allPass && ! FilterBand::processSettledInSeries (active.data(), numActive, dryBuffer, true))
        for (int b = 0; b < numActive; ++b)
            active[(size_t) b]->processAllPass (dryBuffer);
}

void TolvaneEQAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (detectorOnly.load())
    {
        processBands (buffer);
        return;
    }

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    inputAnalyser.process (buffer, midi);
    // Decided once per block, so the copy made here and the pushPair after the bands agree even if
    // a view starts or stops watching in between.
    const bool compare = n <= inputCapacity && channels > 0 && differenceAnalyser.wantsInput();
    if (compare)
    {
        inputCopy.setSize (2, n, false, false, true);
        for (int ch = 0; ch < std::min (2, channels); ++ch)
            inputCopy.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    processBands (buffer);

    // Taken before Post Gain and the limiter, so neither shows in the output or difference
    // spectrum.
    outputAnalyser.process (buffer, midi);
    if (compare)
        differenceAnalyser.pushPair (inputCopy, buffer);

    const float dB = postGain->getRealValue();
    const float g = dB <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * dB);
    // Ramping from the last block's gain avoids a step at the block border. previousOutputGain
    // starts at 0, so the first block fades in. It is updated after the loop, so that the channels
    // share one ramp.
    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGainRamp (ch, 0, n, previousOutputGain, g);
    previousOutputGain = g;

    // Comes after Post Gain, so a boost made there is limited too.
    limiter.process (buffer);
}

//==============================================================================
void TolvaneEQAP::refreshResponseCurves (int K)
{
    if (K <= 0)
        return;
    // The rate the bands were designed at.
    const double rate = ownSampleRate();
    bool changed = false;
    if (frequencies.size() != K)
    {
        changed = true;
        frequencies.resize (K);
        magnitudeScratch.resize (K);
        for (int k = 0; k < K; ++k)
        {
            magnitudeScratch.setUnchecked (k, 1.0);
            // Point k lies at (k + 1) / K of the mel range: with K = 256 the first is at 1/256 and
            // the last exactly at the top.
            const float x = juce::jlimit (0.0f, 1.0f, (float) (k + 1) / (float) K);
            frequencies.setUnchecked (k, (double) melSpectrumRange.convertFrom0to1 (x));
        }
    }

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        // Switching a band on or off leaves its stored magnitudes alone, so the change is found by
        // comparing flags.
        if (const bool shown = band.inUse.load() && band.enabled.load(); shown != shownAtRefresh[b])
        {
            shownAtRefresh[b] = shown;
            changed = true;
        }
        if (band.response.size() != K)
        {
            band.response.resize (K);
            std::fill (band.response.begin(), band.response.end(), 1.0);
            changed = true;
        }
        if (band.inUse.load() && band.enabled.load() && (band.isSmoothing() || band.responseDirty.load()))
        {
            // Cleared before the computation, so a flag raised while it runs survives for the next
            // refresh.
            band.responseDirty = false;
            // A gliding band is recomputed at every refresh: only a response that moved is a change.
            band.getMagnitudeForFrequencyArray (frequencies.begin(), magnitudeScratch.getRawDataPointer(), K, rate);
            if (! std::equal (magnitudeScratch.begin(), magnitudeScratch.end(), band.response.begin()))
            {
                std::copy (magnitudeScratch.begin(), magnitudeScratch.end(), band.response.begin());
                changed = true;
            }
        }
    }

    // The total also changes when a band leaves or joins it without being recomputed.
    if (totalResponse.size() != K)
    {
        totalResponse.resize (K);
        changed = true;
    }
    // Filters in series multiply their linear magnitudes: 2.0 and 0.5 give 1.0. A band that works
    // on one channel only is left out of the total.
    for (int k = 0; k < K; ++k)
    {
        double total = 1.0;
        for (auto& band : bands)
            if (band.inUse.load() && band.enabled.load() && band.use_L.load() && band.use_R.load())
                total *= band.response.getUnchecked (k);
        if (total != totalResponse.getUnchecked (k))
        {
            totalResponse.setUnchecked (k, total);
            changed = true;
        }
    }

    // Listeners repaint on the message: only a changed response may send one, else every
    // repaint that refreshes the curves would ask for the next.
    if (! changed)
        return;
    // An empty path is what makes getResponsePath rebuild it from the new magnitudes.
    for (auto& band : bands)
        band.responsePath.clear();
    totalPath.clear();
    ++responseGeneration;
    sendChangeMessage();
}

juce::Path TolvaneEQAP::getResponsePath (int b)
{
    // A magnitude of 0 has no logarithm, so it maps to the same floor of -100 dB as very small
    // ones.
    auto toDb = [] (double m) { return m > 0.0 ? (float) std::max (-100.0, 20.0 * std::log10 (m)) : -100.0f; };
    if (b < 0)
    {
        if (totalPath.isEmpty())
        {
            totalPath.startNewSubPath (0.0f, 0.0f);
            for (int k = 0; k < totalResponse.size(); ++k)
                totalPath.lineTo ((float) k, toDb (totalResponse.getUnchecked (k)));
        }
        return totalPath;
    }
    if (b >= numBands)
        return {};
    auto& band = bands[(size_t) b];
    if (band.responsePath.isEmpty())
    {
        const int K = band.response.size();
        band.responsePath.startNewSubPath (0.0f, 0.0f);
        if (band.inUse.load() && band.enabled.load())
            for (int k = 0; k < K; ++k)
                band.responsePath.lineTo ((float) k, toDb (band.response.getUnchecked (k)));
        // A band out of use gets just this line after its start point, which leaves its path
        // non-empty and therefore cached. The max covers K = 0.
        band.responsePath.lineTo ((float) std::max (0, K - 1), 1.0f);
    }
    return band.responsePath;
}

//==============================================================================
void TolvaneEQAP::saveExtraState (juce::ValueTree tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        // The keys count from 0, while the parameter names count from 1: "order0" belongs to "Freq
        // 1".
        const juce::String i (b);
        auto& band = bands[(size_t) b];
        tree.setProperty ("enabled" + i, band.enabled.load(), nullptr);
        tree.setProperty ("set" + i, band.inUse.load(), nullptr);
        tree.setProperty ("filterType" + i, band.filterType.load(), nullptr);
        tree.setProperty ("order" + i, band.order.load(), nullptr);
        tree.setProperty ("use_L" + i, band.use_L.load(), nullptr);
        tree.setProperty ("use_R" + i, band.use_R.load(), nullptr);
    }
    limiter.saveState (tree);
}

void TolvaneEQAP::loadExtraState (juce::ValueTree tree)
{
    for (int b = 0; b < numBands; ++b)
    {
        const juce::String i (b);
        auto& band = bands[(size_t) b];
        // A missing property leaves the band switched off and out of use.
        band.enabled = (bool) tree.getProperty ("enabled" + i, false);
        band.inUse = (bool) tree.getProperty ("set" + i, false);
        // A damaged file must not leave a type or slope the designer cannot build.
        band.filterType = juce::jlimit (0, 8, (int) tree.getProperty ("filterType" + i, 8));
        band.order = juce::jlimit (1, FilterBand::maxStages, (int) tree.getProperty ("order" + i, 1));
        band.use_L = (bool) tree.getProperty ("use_L" + i, true);
        band.use_R = (bool) tree.getProperty ("use_R" + i, true);
        if (band.filterType.load() == 0)
            band.filterType = 1;
        band.prepare (44100.0f);
        // Must follow the assignments above: it tests the flags and designs with the type and
        // order just loaded.
        updateBandFilter (b);
        if (band.gainParam != nullptr)
            band.gainParam->setSkew (1.0);
    }
    limiter.loadState (tree);
}

void TolvaneEQAP::setFFTLength (float milliseconds)
{
    // Written as a negated comparison so that NaN is turned away as well.
    if (! (milliseconds > 0.0f))
        return;
    for (auto* a : { &inputAnalyser, &outputAnalyser, &differenceAnalyser })
    {
        const auto rate = a->getSampleRate() > 0.0 ? a->getSampleRate() : ownSampleRate();
        // 50 ms at 48 kHz asks for 2400 samples, which the analyser raises to 4096.
        a->setFFTSize ((int) (milliseconds / 1000.0 * rate));
    }
}

void TolvaneEQAP::selectBand (int index)
{
    if (index == selectedBand || index < -1 || index >= numBands)
        return;
    if (index != -1)
    {
        auto& band = bands[(size_t) index];
        if (! band.inUse.load())
        {
            // The frequency is set before the flags let the band into processBands. A band already
            // in use but disabled is selected without being enabled.
            if (band.frequencyParam != nullptr)
                band.frequencyParam->applyValue (0.5f, true);
            band.inUse = true;
            band.enabled = true;
            // Makes the next refresh compute the curve of the band that has just joined.
            band.responseDirty = true;
        }
    }
    selectedBand = index;
    sendChangeMessage();
}

juce::Component* TolvaneEQAP::createUI() { return new TolvaneEditor (this); }
