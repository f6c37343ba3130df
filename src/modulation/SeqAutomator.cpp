#include "SeqAutomator.h"
#include "core/MidiParam.h"
#include "core/Constants.h"

SeqAutomator::SeqAutomator() : AutoMod (4)
{
    juce::NormalisableRange<float> bars (0.125f, 8.0f);
    bars.skew = skewForCentre (1.0f, 0.125f, 8.0f);
    lengthParam = std::make_unique<MidiParam> ("Len", bars);
    lengthParam->getValueObject()->units = "meas";
    lengthParam->displayStyle = "1/";
    lengthParam->setRealValue (1.0f);
}

SeqAutomator::~SeqAutomator() = default;

void SeqAutomator::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    advanceTransport (buffer.getNumSamples());
}

void SeqAutomator::recordParameter (MidiParam* target, float startValue)
{
    recordTarget = target;
    recordStart = startValue;
    recording = target != nullptr;
}

void SeqAutomator::getState (juce::ValueTree tree)
{
    lengthParam->saveState (tree);
    rangeParam->saveState (tree);
    syncParam->saveState (tree);
}

void SeqAutomator::setState (juce::ValueTree tree)
{
    lengthParam->loadState (tree);
    rangeParam->loadState (tree);
    syncParam->loadState (tree);
}
