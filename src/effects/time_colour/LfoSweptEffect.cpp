/*
 * Keeps a delay line and a wet buffer in step with the part being processed, for derived effects
 * that read the line at a moving delay.
 */
#include "LfoSweptEffect.h"
#include "core/BlockBuffer.h"

LfoSweptEffect::LfoSweptEffect (int effectTypeId, double seconds)
    : LfoEffect (effectTypeId), lineSeconds (seconds)
{
}

void LfoSweptEffect::prepare (double newSampleRate, int newBlockSize)
{
    // The base class goes first because it sets the capacity that sizes the wet buffer and the
    // line.
    LfoEffect::prepare (newSampleRate, newBlockSize);
    prepareBlockBuffer (wetBuffer, 2, capacity);
    line.prepare (newSampleRate, (int) (lineSeconds * newSampleRate), capacity);
}

void LfoSweptEffect::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Returning before the base class means that an empty block does not advance the LFO either.
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() == 0)
        return;
    LfoEffect::process (buffer, midi);
}

void LfoSweptEffect::clearWet (int n) noexcept
{
    wetBuffer.setSize (2, n, false, false, true);
    wetBuffer.clear();
}

void LfoSweptEffect::startWet (const juce::AudioBuffer<float>& block, int n) noexcept
{
    clearWet (n);
    line.write (block, n);
}

float LfoSweptEffect::sweepDepth (const MidiParam& delayMs, const MidiParam& depth) const noexcept
{
    // For example, 25 ms at 48000 Hz is 1200 samples, and a normalised depth of 0.5 gives a sweep
    // of 600.
    const auto delaySamples = (float) (delayMs.getRealValue() * getSampleRate() / 1000.0);
    return depth.getNormalisedValue() * delaySamples;
}

MidiParam* LfoSweptEffect::addDelayParam()
{
    auto* delay = addParam (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setFullRange (10.0f, 40.0f);
    delay->setUnits ("ms");
    delay->setDefault (0.5f, true);
    delay->applyValue (0.5f, true);
    return delay;
}
