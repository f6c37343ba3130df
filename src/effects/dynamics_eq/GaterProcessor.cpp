/*
 * Chops the signal in time with the host: process turns the block's start position into a step,
 * rolls the dice when that step differs from the last block's, and opens or releases the envelope
 * accordingly. The envelope then advances over the block, and its level becomes the strip's gain
 * before the strip processes the audio. Saved extra state consists of the chance sequence.
 */
#include "GaterProcessor.h"
#include "core/Decibels.h"
#include "ui/effect_editors/GaterMachineUI.h"
#include <cmath>

namespace
{
    // Four steps per quarter note, wrapping at numSteps: position 1.3 gives 5.2, truncated to step
    // 5.
    int stepOf (float quarterNotes) noexcept { return ((int) (quarterNotes * 4.0f)) % ChanceSequence::numSteps; }
}

GaterProcessor::GaterProcessor() : InternalPlugin (stereoBuses())
{
    typeId = gaterTypeId;
    autoLoadDefault = false;
    envelope.setSustainEnabled (false);

    attackParam = addParam (new MidiParam ("Attack", &envelope.getAttackParam()));
    releaseParam = addParam (new MidiParam ("Release", &envelope.getReleaseParam()));

    mixParam->setRealValue (100.0f);

    // The strip starts closed (level 0), not ramping down from unity on the first block.
    strip.setUnityGain (gainForLevel (0.0f));
    strip.updateGains();

    registerParameters();
}

GaterProcessor::~GaterProcessor()
{
    stopLoadSave();
}

float GaterProcessor::gainForLevel (float level)
{
    const auto dB = strip.getVolume().getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, level));
    return dbToGain (dB);
}

void GaterProcessor::prepare (double sampleRate, int samplesPerBlock)
{
    setPlayConfigDetails (2, 2, sampleRate, samplesPerBlock);
    if (sampleRate > 0.0)
    {
        envelope.setSampleRate ((int) sampleRate);
        envelope.updateStageTimes();
        strip.prepare (sampleRate, samplesPerBlock);
    }
}

void GaterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
}

void GaterProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // A slot's "Mix" follows this one: the gate is always blended fully.
    if (mixParam->getNormalisedValue() != 1.0f)
        mixParam->applyValue (1.0f, true);

    float pos = 0.0f;
    if (auto info = getSharedData().playHead.getPosition(); info.hasValue() && info->getPpqPosition().hasValue())
        pos = (float) *info->getPpqPosition();

    const int step = stepOf (pos);
    // Comparing steps rather than positions keeps it to one roll when several short blocks fall
    // inside the same sixteenth.
    if (step != stepOf (lastPosition))
    {
        if (chance.roll (step))
            envelope.noteOn (true);
        else
            envelope.noteOff();
    }
    lastPosition = pos;

    // One level stands for the whole block, so smoothness within the block comes from the strip's
    // own ramp.
    const auto level = envelope.advance (n);
    gateLevel = level;
    strip.setUnityGain (gainForLevel (level));
    strip.updateGains();
    strip.process (buffer);
}

void GaterProcessor::saveExtraState (juce::ValueTree tree)
{
    chance.getState (tree);
}

void GaterProcessor::loadExtraState (juce::ValueTree tree)
{
    chance.setState (tree);
}

juce::Component* GaterProcessor::createUI() { return new GaterMachineUI (this); }
