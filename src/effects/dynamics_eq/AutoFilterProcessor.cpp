/*
 * Filters a block with one FilterBand whose frequency, gain and Q follow ramps, then measures the
 * result. process retargets the ramps from the parameters and redesigns while one of them moves; a
 * change of type, order or loaded state goes through applyFilterType, which sets the resonance
 * range before it designs. designFilter reads the ramps, not the parameters, so prepare places the
 * ramps before its own design. A design marks the response dirty, and the views then pull a new
 * curve with refreshResponseCurve and getResponsePath.
 */
#include "AutoFilterProcessor.h"
#include "core/Constants.h"
#include "modulation/WaveGenAutomator.h"
#include "ui/effect_editors/AutoFilterUI.h"
#include <cmath>

namespace
{
    // parameterValueChanged compares host indices with these, so the order must match the addParam
    // calls in the constructor. The LFO parameters follow after gainIndex and have no entry.
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        resIndex,
        gainIndex
    };

    // The bounds are -60 dB and +40 dB as linear gain, so a gain of 0 never becomes a ramp target.
    float clampGain (float g) noexcept { return juce::jlimit (0.001f, 100.0f, g); }
    float clampQ (float q) noexcept { return juce::jlimit (0.01f, 20.0f, q); }

    /** The shelves and peaks have a gain; type 0 stands for the low-pass it becomes. */
    bool autoFilterTypeHasGain (int type) noexcept
    {
        // A range test, which holds only while the types with a gain stay next to each other in
        // FilterBand's numbering.
        return type >= FilterBand::lowShelf && type <= FilterBand::peakAlt;
    }
}

AutoFilterProcessor::AutoFilterProcessor() : InternalPlugin (stereoBuses())
{
    typeId = autoFilterTypeId;
    autoLoadDefault = false;

    enabledParam->setRealValue (1.0f);
    addParam (new MidiParam (enabledParam));
    auto* mix = addParam (new MidiParam (mixParam));
    mix->setDefault (1.0f, true);

    freqParam = addParam (new MidiParam ("Freq", juce::NormalisableRange<float> (0.0f, 1.0f)));
    freqParam->setModeRange (ParameterValueObject::unquantisedMode, melSpectrumRange, false);
    freqParam->setUnits ("Hz");
    freqParam->setDefault (0.5f, true);
    freqParam->setRealValue (8000.1f);

    resParam = addParam (new MidiParam ("Res", juce::NormalisableRange<float> (0.0f, 1.0f)));
    resParam->setFullRange (0.01f, 10.0f);
    resParam->setRange (0.01f, 10.0f);
    resParam->setSkewForCentre (2.0f);
    resParam->setDefault (0.5f, true);
    resParam->setRealValue (1.0f);

    gainParam = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gainParam->setFullRange (-24.0f, 24.0f);
    gainParam->setRange (-24.0f, 24.0f);
    gainParam->setSkewForCentre (-6.0f);
    gainParam->setUnits ("dB");
    gainParam->setDefault (0.0f, false);
    gainParam->setRealValue (0.0f);

    band.frequencyParam = freqParam;
    band.qParam = resParam;
    band.gainParam = gainParam;
    band.enabled = true;
    band.inUse = true;

    // The LFO lives in modulator slot 0 and stays there: the slot is locked to its type.
    setModType (0, 1);
    if (auto mod = getModulator (0))
    {
        lfo = dynamic_cast<WaveGenAutomator*> (mod.get());
        mod->locked = true;
        mod->switchedOn = true;
    }
    jassert (lfo != nullptr);

    // A new filter sweeps by "LFO %" at once; a loaded state's amounts replace this.
    freqParam->getValueObject()->setModScalar (0, 1.0f);

    // The LFO's own parameters are wrapped as parameters of this effect, so slot 0 must be filled
    // first. The three arrays run in parallel: entry 2 joins the LFO's skew parameter, the name
    // "LFO Warp", the label "LFO Skew" and lfoWarpParam.
    const std::pair<MidiParam*, const char*> lfoParams[] = {
        { &lfo->getFreqParam(), "LFO Freq" }, { &lfo->getAmpParam(), "LFO %" },
        { &lfo->getSkewParam(), "LFO Skew" }, { &lfo->getPhaseParam(), "LFO Phase" } };
    const char* names[] = { "LFO Freq", "LFO Amp", "LFO Warp", "LFO Phase" };
    MidiParam** targets[] = { &lfoFreqParam, &lfoAmpParam, &lfoWarpParam, &lfoPhaseParam };
    for (size_t i = 0; i < std::size (lfoParams); ++i)
    {
        auto* p = addParam (new MidiParam (names[i], lfoParams[i].first));
        p->setLabel (lfoParams[i].second);
        *targets[i] = p;
    }

    band.filterType = 1;
    applyFilterType();
    registerParameters();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    stopLoadSave();
}

juce::Component* AutoFilterProcessor::createUI()
{
    return new AutoFilterUI (this);
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

// ---- type, order and design ------------------------------------------------------------

void AutoFilterProcessor::setFilterType (int type)
{
    // A type of 0 is stored as it is and becomes 1 in applyFilterType, once a sample rate is
    // known.
    band.filterType = juce::jlimit (0, 8, type);
    applyFilterType();
    // Views follow the new type (its "Gain", its curve) from this message.
    sendChangeMessage();
}

void AutoFilterProcessor::setOrder (int newOrder)
{
    band.order = juce::jlimit (1, FilterBand::maxStages, newOrder);
    applyFilterType();
    sendChangeMessage();
}

void AutoFilterProcessor::applyFilterType()
{
    // "Gain" follows the type even before a rate is known, so a new filter of a type
    // without a gain never offers one.
    const bool typeUsesGain = autoFilterTypeHasGain (band.filterType.load());
    if (gainParam->getValueObject()->isEnabled() != typeUsesGain)
        gainParam->setEnabled (typeUsesGain);

    if (getSharedData().sampleRate.load() <= 0.0)
        return;

    if (band.filterType.load() <= 0)
        band.filterType = 1;
    const int type = band.filterType.load();
    const bool passType = type == FilterBand::lowPass || type == FilterBand::highPass;
    // The highest Q of a pass type shrinks with its stages: 12 for one stage, 3 for four, 1.5 for
    // eight. The other types keep 12 at any order.
    const float top = passType ? 12.0f / (float) juce::jmax (1, band.order.load()) : 12.0f;
    // The value object and the parameter each hold a range; both must be given the same one. The
    // design follows, since the new range depends on type and order.
    resParam->getValueObject()->setRange (0.1f, top);
    resParam->setRange (0.1f, top);
    designFilter();
}

void AutoFilterProcessor::designFilter()
{
    const auto sr = getSharedData().sampleRate.load();
    // Returning here leaves the band with the design it already has.
    if (sr <= 0.0 || ! (band.inUse.load() && band.enabled.load()) || band.order.load() <= 0)
        return;

    const double f = band.frequencyRamp.get(), g = band.gainRamp.get(), q = band.qRamp.get();
    // clampQ keeps each Q target at 0.01 or more, so a Q of 0 means a ramp that has not been
    // placed yet.
    if (f == 0.0 || q == 0.0)
        return;
    band.designPrecise (sr, f, q, g);

    // Only a change of state is written, so the audio thread's redesigns never notify.
    const bool usesGain = autoFilterTypeHasGain (band.filterType.load());
    if (gainParam->getValueObject()->isEnabled() != usesGain)
        gainParam->setEnabled (usesGain);
    band.responseDirty = true;
}

// ---- block path ------------------------------------------------------------------------

void AutoFilterProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    scratch.setSize (2, samplesPerBlock);
    scratch.clear();

    // The ramps start on the parameters, so a fresh filter does not sweep up from 0 Hz.
    const auto length = (int) std::floor (0.05 * sampleRate);
    // 50 ms in samples, for example 2400 at 48 kHz.
    for (auto* r : { &band.frequencyRamp, &band.gainRamp, &band.qRamp })
        r->length = length;
    band.frequencyRamp.jumpTo (freqParam->getRealValue());
    const auto dB = gainParam->getRealValue();
    // Decibels to linear gain: -6 dB gives about 0.501. At -100 dB or below the gain counts as 0,
    // which clampGain lifts to 0.001. process uses the same conversion, so its first setTarget
    // meets the value set here.
    band.gainRamp.jumpTo (clampGain (dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f));
    band.qRamp.jumpTo (clampQ (resParam->getRealValue()));
    band.prepare ((float) sampleRate);
    designFilter();
    analyser.prepareToPlay (sampleRate, samplesPerBlock);
}

void AutoFilterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    const auto f = freqParam->getRealValue();
    const auto dB = gainParam->getRealValue();
    const auto g = dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
    const auto q = resParam->getRealValue();

    band.frequencyRamp.setTarget (f);
    band.gainRamp.setTarget (clampGain (g));
    band.qRamp.setTarget (clampQ (q));

    // One design a block, whatever the block's length, made at the values the ramps reach after n
    // samples. With the ramps at rest the block costs no design.
    if (band.frequencyRamp.isSmoothing() || band.gainRamp.isSmoothing() || band.qRamp.isSmoothing())
    {
        band.frequencyRamp.advance (n);
        band.gainRamp.advance (n);
        band.qRamp.advance (n);
        designFilter();
        ++processDesigns;
    }

    band.process (buffer);

    // A partial blend hears the dry copy through the all-pass twin, so both keep one phase.
    if (wantsMix && dryBuffer.getNumChannels() > 0)
    {
        // With the effect on, a mix of 50 gives a wet share of 0.5 and the dry copy is passed
        // through the all-pass; at 100 the share is 1 and that work is skipped. The normalised
        // test skips it at full mix as well when the effect is off and the share is 0.
        const bool on = enabledParam->getValueObject()->getValue() != 0.0f;
        const auto wetTarget = on ? mixParam->getValueObject()->getValue() / 100.0f : 0.0f;
        if (wetTarget < 1.0f && mixParam->getNormalisedValue() < 1.0f)
            band.processAllPass (dryBuffer);
    }

    if (isTopLevel())
        limiter.process (buffer);

    // Last in the chain, so the spectrum shows the signal after the limiter.
    analyser.process (buffer, midi);
}

// ---- parameters and state --------------------------------------------------------------

void AutoFilterProcessor::parameterValueChanged (int index, float)
{
    if (index < 0 || getSharedData().sampleRate.load() <= 0.0)
        return;
    // Frequency has no case here because its glide in process brings the redesign. The design made
    // here takes the ramps where they stand; the new value itself arrives as process moves them.
    if (index == resIndex || index == gainIndex)
        designFilter();
}

void AutoFilterProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty ("filterType", band.filterType.load(), nullptr);
    tree.setProperty ("order", band.order.load(), nullptr);
    if (lfo != nullptr)
        lfo->getState (tree.getOrCreateChildWithName ("LFO", nullptr));
}

void AutoFilterProcessor::loadExtraState (juce::ValueTree tree)
{
    // Type and order are stored directly rather than through setFilterType and setOrder, so that
    // one applyFilterType below sees both and one message is sent. A tree without them gives one
    // low-pass stage.
    band.filterType = juce::jlimit (0, 8, (int) tree.getProperty ("filterType", 1));
    band.order = juce::jlimit (1, FilterBand::maxStages, (int) tree.getProperty ("order", 1));

    // A tree without an "LFO" child leaves the present LFO settings alone.
    if (auto child = tree.getChildWithName ("LFO"); child.isValid())
        if (auto* mod = assignModulator (1, freqParam))
            mod->setState (child);

    // A state can arrive before the first prepare; 44100 then fills in, and prepare calls
    // band.prepare again with the real rate.
    band.prepare (getSampleRate() > 0.0 ? (float) getSampleRate() : 44100.0f);
    applyFilterType();
    sendChangeMessage();
}

// ---- response --------------------------------------------------------------------------

void AutoFilterProcessor::refreshResponseCurve (int numPoints)
{
    // Another width needs the curve again even without a redesign.
    if (numPoints <= 0 || (! band.responseDirty.load() && band.response.size() == numPoints))
        return;

    band.response.resize (numPoints);
    const auto sr = getSharedData().sampleRate.load();
    const bool on = band.inUse.load() && band.enabled.load();
    for (int k = 0; k < numPoints; ++k)
    {
        // With the band off or no rate known, the points keep what they held, and points added by
        // resize are 0.
        if (! on || sr <= 0.0)
            continue;
        // The positions run from 1 / numPoints up to exactly 1, so the lowest edge is left out:
        // four points lie at 0.25, 0.5, 0.75 and 1 of the mel range.
        const auto fk = (double) melSpectrumRange.convertFrom0to1 ((float) (k + 1) / (float) numPoints);
        const auto m = band.order.load() > 0 ? band.getMagnitudeForFrequency (fk, sr) : 1.0;
        // Magnitude 0.5 is about -6.02 dB and is stored as +6.02, since screen y grows downwards.
        // The floor of -100 dB also covers a magnitude of 0, whose logarithm does not exist.
        const auto d = m > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (m)) : -100.0;
        band.response.set (k, -d);
    }
    band.responseDirty = false;
    // The graph that asked is painting already: a change message here would make every
    // graph repaint again at once, and a swept filter would never stop repainting.
    band.responsePath.clear();
}

juce::Path AutoFilterProcessor::getResponsePath()
{
    auto& path = band.responsePath;
    // The path is built on the first request after refreshResponseCurve cleared it, then reused.
    // It starts at (0, 0) and point 0 also has x 0, so a curve that begins away from 0 dB opens
    // with a vertical stroke.
    if (path.isEmpty())
    {
        path.startNewSubPath (0.0f, 0.0f);
        for (int k = 0; k < band.response.size(); ++k)
            path.lineTo ((float) k, (float) band.response[k]);
    }
    return path;
}
