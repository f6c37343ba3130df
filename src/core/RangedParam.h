#pragma once

#include "MidiParam.h"

/** A new parameter over start..end (its full range too) in the given units, at initial;
    created over 0..1 like every parameter, then stretched. Message thread. */
inline MidiParam* makeRangedParam (const juce::String& name, float start, float end, float initial,
                                   const juce::String& units)
{
    auto* p = new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setFullRange (start, end);
    p->setRange (start, end);
    p->setUnits (units);
    p->setRealValue (initial);
    return p;
}
