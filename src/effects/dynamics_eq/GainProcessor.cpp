/*
 * Scales each channel by a decibel setting, with process ramping from the gain the previous block
 * ended on, which starts at zero so the first block fades in.
 */
#include "GainProcessor.h"
#include "ui/effect_editors/GainUI.h"

GainProcessor::GainProcessor()
    : InternalPlugin (stereoBuses())
{
    typeId = gainTypeId;
    gain = addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gain->setFullRange (-100.0f, 24.0f);
    gain->setRange (-100.0f, 24.0f);
    // The normalised position is raised to this power, and (100/124)^skew = 0.5, so 0 dB sits at
    // mid-travel.
    gain->setSkew (std::log (0.5) / std::log (100.0 / 124.0));
    gain->setUnits ("dB");
    gain->setDefault (100.0f / 124.0f, true);
    gain->setRealValue (0.0f);
}

void GainProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const float dB = gain != nullptr ? gain->getRealValue() : 0.0f;
    const float g = dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, buffer.getNumSamples(), previousGain, g);
    previousGain = g;
}

juce::Component* GainProcessor::createUI() { return new GainUI (this); }
