#include "LfoSweptEffect.h"

LfoSweptEffect::LfoSweptEffect (int effectTypeId, double seconds)
    : LfoEffect (effectTypeId), lineSeconds (seconds)
{
}

void LfoSweptEffect::prepare (double newSampleRate, int newBlockSize)
{
    LfoEffect::prepare (newSampleRate, newBlockSize);
    if (wetBuffer.getNumSamples() != capacity)
        wetBuffer.setSize (2, capacity);
    wetBuffer.clear();
    line.prepare (newSampleRate, (int) (lineSeconds * newSampleRate), capacity);
}

void LfoSweptEffect::clearWet (int n) noexcept
{
    wetBuffer.setSize (2, n, false, false, true);
    wetBuffer.clear();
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
