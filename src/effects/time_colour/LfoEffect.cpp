/*
 * Renders a modulation signal alongside the audio for a derived effect to apply. prepare sizes the
 * shared LFO block for one part, and process then hands the parts in order to processChunk, from
 * which runLfo can render the matching stretch. The remaining methods shape the LFO's parameters
 * and their linked copies.
 */
#include "LfoEffect.h"
#include "core/BlockBuffer.h"
#include "SweptDelayLine.h"
#include "core/Constants.h"

LfoEffect::LfoEffect (int effectTypeId) : InternalPlugin (stereoBuses())
{
    typeId = effectTypeId;
    lfo.autoLoadDefault = false;
    mix = addParam (new MidiParam ("Mix", mixParam));
}

juce::Component* LfoEffect::createUI()
{
    // The effect's own editor replaces this plain panel.
    auto* c = new juce::Component();
    c->setSize (400, 200);
    return c;
}

void LfoEffect::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void LfoEffect::prepare (double newSampleRate, int newBlockSize)
{
    setPlayConfigDetails (2, 2, newSampleRate, newBlockSize);
    capacity = juce::jmax (1, newBlockSize);
    prepareBlockBuffer (lfoBlock, 2, capacity);
    lfo.autoLoadDefault = false;
    lfo.prepareToPlay (newSampleRate, capacity);
}

void LfoEffect::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (skipWhileOff && enabledParam->getRealValue() == 0.0f)
        return;

    processInParts (buffer, capacity, [&] (juce::AudioBuffer<float>& part) { processChunk (part, midi); });
}

void LfoEffect::runLfo (int n, juce::MidiBuffer& midi) noexcept
{
    // An LFO that has no play head yet takes this effect's before it renders.
    if (lfo.getPlayHead() == nullptr)
        lfo.setPlayHead (getPlayHead());
    // Only the length changes here: any n up to the prepared capacity reuses the existing memory,
    // so the audio thread does not allocate.
    lfoBlock.setSize (2, n, false, false, true);
    lfo.processBlock (lfoBlock, midi);
}

void LfoEffect::holdLfoLevel()
{
    auto* amp = lfo.getAmpParam();
    // The value object and the parameter both get the range 0..1 before the value is set, which
    // makes 1 the top of the range.
    amp->getValueObject()->setRange (0.0f, 1.0f);
    amp->setRange (0.0f, 1.0f);
    amp->setUnits ("");
    amp->setRealValue (1.0f);
    lfo.refreshUnits();
}

MidiParam* LfoEffect::addLfoParam (MidiParam* source, const juce::String& label)
{
    auto* p = addParam (new MidiParam (source));
    p->setLabel (label);
    return p;
}

void LfoEffect::setBarsRange (MidiParam& p, float start, float end, float centre)
{
    juce::NormalisableRange<float> bars (start, end);
    bars.skew = skewForCentre (centre, bars.start, bars.end);
    p.setModeRange (ParameterValueObject::beatMode, bars, false);
}
