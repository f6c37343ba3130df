#pragma once

#include "core/InternalPlugin.h"

/** The built-in "Gain" effect (type id 43): changes the level by "Gain" dB, ramping over
    each block from the previous block's gain. */
class GainProcessor : public InternalPlugin
{
public:
    static constexpr int gainTypeId = 43;

    GainProcessor();

    const juce::String getName() const override { return "Gain"; }
    void prepare (double, int) override {}
    void releaseResources() override {}
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    /** "Gain" in dB, -100..+24; -100 is silence. */
    MidiParam* getGainParam() noexcept { return gain; }

private:
    MidiParam* gain = nullptr;
    /** Linear gain reached at the end of the previous block (audio thread). */
    float previousGain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
