/*
 * Renders an LFO block by block, as the processor's output and in a work buffer for its owners.
 * Parameter changes pass through changeListenerCallback, which sets up the shared generator and
 * caches the units as numbers. process splits the block, and renderLfo refreshes the phase
 * increment, realigns the phase when the transport starts, has the generator fill the buffer and
 * ramps the level. Frequency and level are worked out from the cached units, so a changed unit has
 * to be cached again.
 */
#include "WaveGenProcessor.h"
#include "core/Tempo.h"
#include "core/BlockBuffer.h"
#include "ui/effect_editors/WaveGeneratorGraph.h"
#include "core/Constants.h"
#include "core/MidiParam.h"
#include "SweptDelayLine.h"
#include <cmath>

namespace
{
    constexpr double lfoTwoPi = juce::MathConstants<double>::twoPi;

    // One row of the constructor's table. start, end and initial are in the parameter's own units,
    // while resetDefault goes to setDefault as a position in 0..1: Freq starts at 1 Hz but has 0.5
    // as its default.
    struct ParamSpec
    {
        const char* name;
        const char* label;
        const char* units;
        float start, end, skew, initial, resetDefault;
        bool wholeNumbers;
    };

    double tempoOf (const juce::Optional<juce::AudioPlayHead::PositionInfo>& pos) noexcept
    {
        return usableBpm (pos.hasValue() ? pos->getBpm().orFallback (120.0) : 120.0);
    }

}

WaveGenProcessor::WaveGenProcessor() : InternalPlugin (stereoBuses())
{
    enabledParam->setRealValue (1.0f);
    autoLoadDefault = false;

    const ParamSpec specs[] = {
        { "Freq",         "",     "Hz",           0.1f,   10.0f,  0.5f, 1.0f,   0.5f, false },
        { "Amp",          "",     "%",            0.0f,   100.0f, 1.0f, 100.0f, 0.9f, false },
        { "Warp",         "Skew", "%",            -100.0f, 100.0f, 1.0f, 0.0f,  0.5f, false },
        { "Phase",        "",     "\xc2\xb0",     -180.0f, 180.0f, 1.0f, 0.0f,  0.5f, true },
        { "Tone",         "",     "",             0.0f,   24.0f,  1.0f, 0.0f,   0.0f, true },
        { "Tone Depth",   "",     "",             4.0f,   128.0f, 0.5f, 4.0f,   0.5f, true },
        { "Pitch Offset", "",     "semis",        -24.0f, 24.0f,  1.0f, 0.0f,   0.5f, true },
    };

    // Filled by index from specs, so both lists must keep the same order and length.
    MidiParam** targets[] = { &freqParam, &ampParam, &warpParam, &phaseParam, &toneParam, &toneDepthParam, &pitchOffsetParam };

    for (size_t i = 0; i < std::size (specs); ++i)
    {
        const auto& s = specs[i];
        auto* p = addParam (new MidiParam (s.name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        if (s.wholeNumbers)
            p->getValueObject()->integerValues.store (true);
        p->setFullRange (s.start, s.end);
        p->setSkew (s.skew);
        p->setUnits (juce::String::fromUTF8 (s.units)); // the table holds UTF-8 ("\xc2\xb0")
        p->setRealValue (s.initial);
        p->setDefault (s.resetDefault, true);
        *targets[i] = p;

        if (p == freqParam)
        {
            juce::NormalisableRange<float> bars (1.0f / 64.0f, 2.0f);
            bars.skew = skewForCentre (0.25f, bars.start, bars.end);
            p->setModeRange (ParameterValueObject::beatMode, bars, false);
        }
    }

    for (auto** t : targets)
        (*t)->addChangeListener (this);

    cacheUnits();
    generator = std::make_shared<WaveGenerator>();
    generator->setWaveType (0);
    generator->requestRender();

    registerParameters();
}

WaveGenProcessor::~WaveGenProcessor()
{
    stopLoadSave();
    for (auto* p : { freqParam, ampParam, warpParam, phaseParam, toneParam, toneDepthParam, pitchOffsetParam })
        p->removeChangeListener (this);
}

WaveGeneratorGraph* WaveGenProcessor::createWaveGraph()
{
    auto* graph = new WaveGeneratorGraph (generator);
    graph->paramX = getParam (0);
    graph->paramY = getParam (1);
    return graph;
}

juce::Component* WaveGenProcessor::createUI()
{
    auto* c = new juce::Component();
    c->setSize (400, 200);
    return c;
}

// Matches the text exactly, case included; anything else, an empty text too, becomes other.
WaveGenProcessor::FreqUnit WaveGenProcessor::unitFromText (const juce::String& units) noexcept
{
    if (units == "meas")  return FreqUnit::bars;
    if (units == "Hz")    return FreqUnit::hertz;
    if (units == "semis") return FreqUnit::semitones;
    if (units == "sec")   return FreqUnit::seconds;
    if (units == "ms")    return FreqUnit::millis;
    return FreqUnit::other;
}

// Any amplitude unit but "dB" makes renderLfo take the parameter's normalised value as the gain.
void WaveGenProcessor::cacheUnits()
{
    freqUnit = (int) unitFromText (freqParam->getUnits());
    ampInDb = ampParam->getUnits() == "dB";
}

void WaveGenProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
}

void WaveGenProcessor::prepare (double newSampleRate, int newBlockSize)
{
    // At least 1: processInParts moves on by this amount, and with 0 its loop would never end.
    lfoCapacity = juce::jmax (1, newBlockSize);
    prepareBlockBuffer (lfoBuffer, 2, lfoCapacity);
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    generator->setSampleRate ((float) newSampleRate);
}

double WaveGenProcessor::getRate() const noexcept
{
    const auto sr = getSampleRate();
    // updateFrequency divides by this, so 44100 stands in until a rate has been set.
    return sr > 0.0 ? sr : 44100.0;
}

double WaveGenProcessor::computeFrequency() const
{
    const auto v = (double) freqParam->getValueObject()->getValue();

    switch ((FreqUnit) freqUnit.load())
    {
        case FreqUnit::bars:    return sharedData->playHead.getFrequencyForBars (v);
        case FreqUnit::hertz:   return v;
        case FreqUnit::seconds: return v;
        case FreqUnit::millis:  return v / 1000.0;
        case FreqUnit::semitones:
        {
            const auto& range = freqParam->getCurrentRange();
            // A range from 0 or below up to at most 24 means an offset from note 60, any other
            // range a note number. With -24..24, a value of 9 gives note 69 and so 440 Hz. The
            // cast drops fractions, so the pitch moves in whole semitones.
            const auto note = range.start <= 0.0f && range.end <= 24.0f ? (int) (v + 60.0) : (int) v;
            return 440.0 * std::pow (2.0, (note - 69) / 12.0);
        }
        case FreqUnit::other:
        default:                return sharedData->playHead.getFrequencyForBars (0.5);
    }
}

void WaveGenProcessor::updateFrequency()
{
    if (getSharedData().sampleRate.load() <= 0.0 || getPlayHead() == nullptr)
        return;

    const auto f = computeFrequency();
    // Tested before the limit, as jlimit lets a NaN through; the generator then keeps its last
    // increment.
    if (std::isnan (f))
        return;

    generator->setIncrement ((float) (juce::jlimit (0.001, 20000.0, f) / getRate() * lfoTwoPi));
}

void WaveGenProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    if (getPlayHead() == nullptr)
        return;

    if (source == freqParam || source == ampParam)
    {
        // The fallback for a unit this processor does not know changes the parameter,
        // so it happens here and never on the audio thread.
        if (unitFromText (freqParam->getUnits()) == FreqUnit::other)
        {
            freqParam->setUnits ("meas");
            freqParam->applyValue (0.5f, true);
        }
        // Must come before the updateFrequency call below, which picks its formula by the cached
        // unit.
        cacheUnits();
    }

    // The generator takes skew as -1..1 and phase in radians: 50 % becomes 0.5 and 90 degrees
    // becomes pi / 2.
    if (source == warpParam)
        generator->setSkew (warpParam->getRealValue() / 100.0f);
    else if (source == phaseParam)
        generator->setPhaseTarget (phaseParam->getRealValue() / 180.0f * juce::MathConstants<float>::pi);
    else if (source == freqParam)
        updateFrequency();
    else if (source == toneParam)
    {
        generator->hardSync = true;
        generator->setToneOffset (toneParam->getRealValue());
        // The generator applies its tone factor inside setIncrement, so the new offset reaches the
        // increment only through this call.
        updateFrequency();
    }
    else if (source == pitchOffsetParam)
        generator->setMasterPitch (pitchOffsetParam->getRealValue());
    else if (source == toneDepthParam)
        generator->setBlepOvertoneDepth (toneDepthParam->getRealValue());

    sendChangeMessage();
}

void WaveGenProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The LFO buffer keeps its prepared size: a longer block is rendered in parts.
    processInParts (buffer, lfoCapacity, [this] (juce::AudioBuffer<float>& part) {
        const auto n = part.getNumSamples();
        renderLfo (n);
        for (int ch = 0; ch < juce::jmin (2, part.getNumChannels()); ++ch)
            part.copyFrom (ch, 0, lfoBuffer, ch, 0, n);
    });
}

void WaveGenProcessor::renderLfo (int numSamples) noexcept
{
    updateFrequency();

    const auto pos = getSharedData().playHead.getPosition();
    if (pos.hasValue() && pos->getBpm().hasValue())
    {
        const auto bpm = (float) *pos->getBpm();
        if (bpm != lastTempo)
        {
            updateFrequency();
            lastTempo = bpm;
        }
    }
    else
    {
        updateFrequency();
        lastTempo = 120.0f;
    }

    const bool playing = pos.hasValue() && pos->getIsPlaying();
    // Only a start of the transport realigns, and only for a rate in bars. lastPlaying begins as
    // false, so a first block that is already playing counts as a start.
    if (playing != lastPlaying)
    {
        if (playing && (FreqUnit) freqUnit.load() == FreqUnit::bars)
            realignPhase (*pos);
        lastPlaying = playing;
    }

    // renderBlock fills the whole buffer and moves the phase by as much, so the size must match
    // the block. Avoiding reallocation lets it shrink and grow again within the memory it has.
    if (lfoBuffer.getNumSamples() != numSamples)
        lfoBuffer.setSize (2, numSamples, false, false, true); // the generator writes all of it

    generator->renderBlock (lfoBuffer);

    float g;
    const auto value = ampParam->getValueObject()->getValue();
    if (ampInDb.load())
        g = value > -100.0f ? std::pow (10.0f, value / 20.0f) : 0.0f;
    else
        g = ampParam->getNormalisedValue();
    g = juce::jlimit (0.0f, 1.0f, g);

    // Starts from the level the previous block ended on, so a changed amplitude causes no step;
    // from the initial 0 the first block fades in.
    lfoBuffer.applyGainRamp (0, numSamples, lastGain, g);
    lastGain = g;
}

// Moves the phase towards where it would be had the oscillator started at the phase target on the
// bar's first beat. In 4/4 at 120 bpm and 48000 Hz a bar is 96000 samples; at ppq 6, b is fmod (6,
// 4) / 4 = 0.5, so the target is 48000 tone increments plus the phase target, less whole turns.
void WaveGenProcessor::realignPhase (const juce::AudioPlayHead::PositionInfo& pos) noexcept
{
    const auto sig = pos.getTimeSignature();
    const int numerator = sig.hasValue() && sig->numerator > 0 ? sig->numerator : 4;
    // A missing or zero numerator counts as 4; the rest is held to 2..20, so 1 counts as 2.
    const auto n = (double) juce::jlimit (2, 20, numerator);
    const bool tempoIsZero = pos.getBpm().hasValue() && *pos.getBpm() == 0.0;
    const auto bpm = tempoOf (pos);

    // Position within the bar, 0..1.
    double b = 0.0;
    if (pos.getPpqPosition().hasValue() && ! tempoIsZero)
    {
        const auto ppq = *pos.getPpqPosition();
        if (ppq > 0.0 && ppq != 1.0)
            b = std::fmod (ppq, n) / n;
    }

    const auto sr = getSharedData().sampleRate.load();
    const auto barSamples = sr * 60.0 * n / bpm;
    const auto target = std::fmod (barSamples * b * (double) generator->getToneIncrement()
                                       + (double) generator->getPhaseTarget(), lfoTwoPi);

    const auto base = (double) generator->getBaseIncrement();
    const auto current = (double) generator->getPhase();
    // Two turns are added because a negative phase target can bring target close to -2 pi while
    // current is close to 2 pi; the distance then stays positive and the phase moves only
    // forwards.
    const auto delta = std::fmod (target - current + 2.0 * lfoTwoPi, lfoTwoPi);

    // The distance in radians is covered at once, but never more than 15000 samples'
    // worth of phase; with no increment the phase jumps straight to the target.
    const auto step = base > 0.0 ? juce::jmin (delta, 15000.0 * base) : delta;
    generator->setPhase ((float) std::fmod (current + step, lfoTwoPi));
}

void WaveGenProcessor::saveExtraState (juce::ValueTree tree)
{
    generator->getState (tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
}

void WaveGenProcessor::loadExtraState (juce::ValueTree tree)
{
    // With no such child an empty one is added, and setState settles each missing property itself.
    generator->setState (tree.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
    sendChangeMessage();
}

void WaveGenProcessor::configureAsCarrier()
{
    generator->useBlep = true;
    generator->requestRender();

    freqParam->setPitchQuantisation (4095);
    freqParam->setSkew (1.0);

    ampParam->setFullRange (-80.0f, 0.0f);
    ampParam->setSkewForCentre (-10.0f);
    ampParam->setUnits ("dB");
    ampParam->setDefault ((-6.0f + 80.0f) / 80.0f, true);
    ampParam->setRealValue (-6.0f);

    // Needed here because the change callback caches nothing without a play head; the level would
    // still be read as a normalised value.
    cacheUnits();
    updateFrequency();
}
