/*
 * Makes a modulator out of a single parameter: process ignores audio and MIDI and publishes the
 * parameter's value once per block, while getState and setState carry that parameter together with
 * the inherited range and sync parameters.
 */
#include "MetaAutomator.h"
#include "core/MidiParam.h"
#include "ui/modulation/MetaEditor.h"

MetaAutomator::MetaAutomator() : AutoMod (5)
{
    metaParam = std::make_unique<MidiParam> ("Meta", juce::NormalisableRange<float> (-100.0f, 100.0f));
    metaParam->getValueObject()->setUnits ("%");
    metaParam->getValueObject()->setDefault (0.5f, true);
    metaParam->applyValue (0.5f, false);
}

MetaAutomator::~MetaAutomator() = default;

void MetaAutomator::process (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // A value of -50 gives -0.5, held for the whole block.
    outputValue = metaParam->getValueObject()->getValue() / 100.0f;
}

void MetaAutomator::getState (juce::ValueTree tree)
{
    metaParam->saveState (tree);
    rangeParam->saveState (tree);
    syncParam->saveState (tree);
}

void MetaAutomator::setState (juce::ValueTree tree)
{
    metaParam->loadState (tree);
    rangeParam->loadState (tree);
    syncParam->loadState (tree);
}

juce::Component* MetaAutomator::createEditor()
{
    return new MetaEditor (this);
}
