#pragma once

#include "LfoSweptEffect.h"

/** The built-in "Vibrato" (type id 38): the chorus's sweep, fully wet. A two-second stereo
    delay line is read d (1 - m) samples behind the input, with d = Depth x "Delay" and m
    the LFO at full level, so the pitch moves up and down and no dry signal remains.
    While the effect is switched off, blocks pass untouched. The extra state is the LFO's. */
class VibratoProcessor : public LfoSweptEffect
{
public:
    static constexpr int vibratoTypeId = 38;

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    /** A new VibratoUI on this effect; the caller owns it. Message thread. */
    juce::Component* createUI() override;

    void loadExtraState (juce::ValueTree tree) override;

    /** Milliseconds, 10..40. */
    MidiParam* getDelayParam() const noexcept { return delay; }
    /** 0..100 %. */
    MidiParam* getDepthParam() const noexcept { return depth; }
    MidiParam* getFreqParam() const noexcept { return freq; }
    MidiParam* getSkewParam() const noexcept { return skew; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;

    MidiParam* delay = nullptr;
    MidiParam* depth = nullptr;
    MidiParam* freq = nullptr;
    MidiParam* skew = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
