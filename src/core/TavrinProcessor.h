#pragma once

#include "InternalPlugin.h"

/** The processor a host or the stand-alone program holds: the top processor, owner of the
    pad grid. */
class TavrinProcessor : public InternalPlugin
{
public:
    TavrinProcessor();
    ~TavrinProcessor() override;

    const juce::String getName() const override { return "Tavrin"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    /** RMS of the last block's input, channels 0 and 1. */
    std::atomic<float> inputLevel[2] {}, outputLevel[2] {};

private:
    MidiParam* addCommand (const juce::String& name, juce::uint32 colour, int buttonMode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavrinProcessor)
};
