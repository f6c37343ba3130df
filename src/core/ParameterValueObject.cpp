#include "ParameterValueObject.h"

std::atomic<juce::uint32> ParameterValueObject::lastTouchTime { 0 };

ParameterValueObject::ParameterValueObject()
{
    auto& plain = modeRanges[0];
    plain.defaultRange = plain.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);

    auto& beat = modeRanges[1];
    beat.defaultRange = beat.currentRange = juce::NormalisableRange<float> (0.015625f, 4.0f);
    beat.units = "meas";

    auto& pitch = modeRanges[2];
    pitch.defaultRange = pitch.currentRange = juce::NormalisableRange<float> (-24.0f, 24.0f);
    pitch.units = "semis";
}

ParameterValueObject::~ParameterValueObject()
{
    cancelPendingUpdate();
}

void ParameterValueObject::setValue (float x, bool notify)
{
    if (x == getValue())
        return;
    if (std::abs (x) < 1.0e-8f)
        x = 0.0f;
    value.store (x, std::memory_order_relaxed);
    auto now = juce::Time::getMillisecondCounter();
    lastChangeTime.store (now, std::memory_order_relaxed);
    lastTouchTime.store (now, std::memory_order_relaxed);
    if (notify)
        callListeners();
}

void ParameterValueObject::callListeners()
{
    listeners.call ([this] (Listener& l) { l.valueObjectChanged (this); });
}

void ParameterValueObject::setRange (float start, float end)
{
    auto& r = active();
    r.defaultRange.start = r.currentRange.start = start;
    r.defaultRange.end = r.currentRange.end = end;
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    auto& r = active();
    r.currentRange.start = start;
    r.currentRange.end = end;
}

void ParameterValueObject::setDefaultSkew (float skew)
{
    active().defaultRange.skew = skew;
}

void ParameterValueObject::setModeRange (int modeNumber, juce::NormalisableRange<float> range, bool showBaseKey)
{
    if (modeNumber == 2)
    {
        auto& r = modeRanges[2];
        r.available = true;
        r.units = "semis";
        r.defaultRange = r.currentRange = range;
        r.baseKey = 0;
        r.showBaseKey = showBaseKey;
    }
    else if (modeNumber == 1)
    {
        auto& r = modeRanges[1];
        r.available = true;
        r.units = "meas";
        r.defaultRange = r.currentRange = range;
    }
    else if (modeNumber == 0)
    {
        modeRanges[0].defaultRange = modeRanges[0].currentRange = range;
    }
}

void ParameterValueObject::setDefault (float x, bool isNormalised)
{
    auto& target = beatQIndex != 0 ? modeRanges[1] : (pitchQIndex == 1 ? modeRanges[0] : modeRanges[2]);
    if (! isNormalised)
    {
        auto& dr = active().defaultRange;
        auto span = dr.end - dr.start;
        x = span != 0.0f ? (x - dr.start) / span : 0.0f;
    }
    target.defaultValue = x;
}

float ParameterValueObject::getDefault() const
{
    auto& source = beatQIndex != 0 ? modeRanges[1] : (pitchQIndex == 1 ? modeRanges[0] : modeRanges[2]);
    return source.defaultValue;
}

float ParameterValueObject::getModScalar (int slot)
{
    if (slot < 0)
        return 0.0f;
    while (modScalars.size() <= slot)
        modScalars.add (0.0f);
    return modScalars.getUnchecked (slot);
}

void ParameterValueObject::setModScalar (int slot, float amount)
{
    if (slot < 0)
        return;
    getModScalar (slot);
    modScalars.set (slot, amount);
}
