#pragma once

#include "ParameterValueObject.h"
#include "modulation/MidiLearner.h"

/** The program's one kind of parameter: a host parameter, a MIDI-learn target and a
    listener of the shared value object that holds its value.

    Host ID = the name given at construction with version hint 907; host name = the label. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    MidiParam (const juce::String& name, juce::NormalisableRange<float> range);
    /** Linked parameter sharing the source's value object; empty name = the source's identifier. */
    MidiParam (const juce::String& name, MidiParam* source);
    explicit MidiParam (MidiParam* source);
    ~MidiParam() override;

    void setParamName (const juce::String& name);
    juce::String getParamName() const { return identifier.isEmpty() ? juce::String ("invalid") : identifier; }

    // juce::AudioProcessorParameter
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override { return MidiLearner::inverted; }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    // MidiLearner
    void setValueFromMidi (float value, double time) override;
    int getMidiValue() override;

    /** The one path by which hosts, controls, MIDI and modulation set a value. */
    void applyValue (float normalised, bool notify, double time = 0.0);
    void setRealValue (float real);
    float getRealValue() const { return valueObject->getValue(); }

    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    /** Shares another value object (linking); keeps this parameter a listener of it. */
    void shareValueObject (ParameterValueObject::Ptr other);

    /** True once a processor has handed this parameter to the host, which then owns it. */
    bool isOwnedByHost() const noexcept { return ownedByHost; }
    void markOwnedByHost() noexcept { ownedByHost = true; }

    juce::ValueTree paramState { "paramState" };
    bool isMeta = false;
    juce::StringArray choiceNames;
    bool choiceNamesNotText = false;
    int persistence = 0;
    juce::String displayStyle;
    int buttonMode = 0;
    std::function<void()> onValueApplied;

    std::atomic<float> rampBase { -1.0f };
    std::atomic<float> rampOffset { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)

private:
    void valueObjectChanged (ParameterValueObject*) override;
    void valueChanged (juce::Value&) override {}
    void timerCallback() override { stopTimer(); }
    void subscribe();
    void unsubscribe();

    ParameterValueObject::Ptr valueObject;
    mutable juce::NormalisableRange<float> hostRange;
    bool ownedByHost = false;
};
