#pragma once

#include "LfoSweptEffect.h"

/** The built-in "Chorus" (type id 15): a one-second stereo delay line read d (1 - m)
    samples behind the input, with d = Depth x "Delay" and m the LFO, whose level is the
    depth; the output is 0.7 x input + 0.7 x the delayed signal.

    With "Stereo" on, the right channel's sweep follows the LFO's inverted second channel,
    so the two sides sweep in opposite directions; off, both follow the first channel.
    While the effect is switched off, blocks pass untouched and nothing advances.
    The extra state is the LFO's. */
class ChorusProcessor : public LfoSweptEffect
{
public:
    static constexpr int chorusTypeId = 15;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }

    void loadExtraState (juce::ValueTree tree) override;

    MidiParam* getFreqParam() const noexcept { return freq; }
    /** Milliseconds, 10..40. */
    MidiParam* getDelayParam() const noexcept { return delay; }
    /** The LFO's "Amp", 0..100 %. */
    MidiParam* getDepthParam() const noexcept { return depth; }
    MidiParam* getStereoParam() const noexcept { return stereo; }

    /** The delayed signal of the last block, before the mix. Audio thread, for tests. */
    const juce::AudioBuffer<float>& getWetBuffer() const noexcept { return wetBuffer; }

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;

    MidiParam* freq = nullptr;
    MidiParam* delay = nullptr;
    MidiParam* depth = nullptr;
    MidiParam* stereo = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
