#include "MidiParam.h"
#include "Constants.h"

static juce::String nameOrInvalid (const juce::String& s) { return s.isEmpty() ? juce::String ("invalid") : s; }

MidiParam::MidiParam (const juce::String& name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID { name, 907 }, name),
      valueObject (new ParameterValueObject())
{
    setParamName (name);
    valueObject->setModeRange (0, range, false);
    subscribe();
}

MidiParam::MidiParam (const juce::String& name, MidiParam* source)
    : juce::RangedAudioParameter (juce::ParameterID { name.isNotEmpty() ? name : nameOrInvalid (source->identifier), 907 },
                                  name.isNotEmpty() ? name : nameOrInvalid (source->identifier)),
      valueObject (source->valueObject)
{
    setParamName (name.isNotEmpty() ? name : nameOrInvalid (source->identifier));
    persistence = source->persistence;
    displayStyle = source->displayStyle;
    MidiLearner::label = source->getName (1024);
    sendChangeMessage();
    subscribe();
}

MidiParam::MidiParam (MidiParam* source) : MidiParam (source->getParamName(), source) {}

MidiParam::~MidiParam()
{
    stopTimer();
    unsubscribe();
}

void MidiParam::subscribe()
{
    valueObject->addListener (this);
    valueObject->gesture.addListener (this);
    valueObject->enabled.addListener (this);
}

void MidiParam::unsubscribe()
{
    valueObject->removeListener (this);
    valueObject->gesture.removeListener (this);
    valueObject->enabled.removeListener (this);
}

void MidiParam::shareValueObject (ParameterValueObject::Ptr other)
{
    if (other == nullptr || other == valueObject)
        return;
    unsubscribe();
    valueObject = other;
    subscribe();
}

void MidiParam::setParamName (const juce::String& name)
{
    auto reduced = toIdentifierCharacters (name);
    identifier = reduced.isNotEmpty() ? reduced : name;
    if (MidiLearner::label.isEmpty())
        setLabel (name);
}

float MidiParam::getValue() const
{
    auto v = valueObject->baseNormalised.load (std::memory_order_relaxed);
    return MidiLearner::inverted ? 1.0f - v : v;
}

void MidiParam::setValue (float newValue)
{
    if (newValue != getValue())
        applyValue (newValue, false);
}

float MidiParam::getDefaultValue() const { return valueObject->getDefault(); }
juce::String MidiParam::getName (int) const { return MidiLearner::label; }
juce::String MidiParam::getLabel() const { return valueObject->units; }

int MidiParam::getNumSteps() const
{
    auto& r = getNormalisableRange();
    if (r.interval > 0.0f)
        return (int) ((r.end - r.start) / r.interval) + 1;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool MidiParam::isBoolean() const
{
    auto r = valueObject->getDefaultRange();
    return r.start == 0.0f && r.end == 1.0f && valueObject->integerValues.load();
}

juce::String MidiParam::getText (float v, int) const
{
    auto& r = getNormalisableRange();
    auto real = r.snapToLegalValue (r.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
    return juce::String (real);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    auto& r = getNormalisableRange();
    return r.convertTo0to1 (r.snapToLegalValue (text.getFloatValue()));
}

juce::String MidiParam::getCurrentValueAsText() const { return juce::String (valueObject->getValue(), 2); }

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    hostRange = valueObject->getDefaultRange();
    return hostRange;
}

void MidiParam::setValueFromMidi (float value, double time)
{
    applyValue (value, true, time);
}

int MidiParam::getMidiValue() { return (int) (getValue() * 127.0f); }

void MidiParam::applyValue (float normalised, bool notify, double)
{
    normalised = juce::jlimit (0.0f, 1.0f, normalised);
    valueObject->baseNormalised.store (normalised, std::memory_order_relaxed);
    auto range = valueObject->getDefaultRange();
    auto real = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised + valueObject->modOffset.load()));
    if (valueObject->integerValues.load())
        real = std::trunc (real);
    valueObject->setValue (real, notify);
    if (onValueApplied)
        onValueApplied();
}

void MidiParam::setRealValue (float real)
{
    auto range = valueObject->getDefaultRange();
    applyValue (range.convertTo0to1 (range.snapToLegalValue (real)), true);
}

void MidiParam::valueObjectChanged (ParameterValueObject*)
{
    sendChangeMessage();
}
