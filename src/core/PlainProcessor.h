#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A processor of type Base (juce::AudioProcessor or a subclass) whose required members all
    do nothing: no editor, no programs, no state, no tail, no MIDI. The base of small
    processors that only host parameters or wrap one DSP object; they override what they use. */
template <typename Base>
class PlainProcessorOf : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "PlainProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using Base::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The plain juce::AudioProcessor. */
class PlainProcessor : public PlainProcessorOf<juce::AudioProcessor>
{
public:
    using PlainProcessorOf::PlainProcessorOf;
};

/** A plain juce::AudioPluginInstance: what a chain slot holds for a hosted plug-in, for
    stand-ins of one. Subclasses fill in their description. */
using PlainPluginInstance = PlainProcessorOf<juce::AudioPluginInstance>;
