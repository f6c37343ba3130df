#pragma once

#include "core/InternalPlugin.h"
#include "WaveGenProcessor.h"
#include "SweptDelayLine.h"

/** The built-in "Chorus" (type id 15): a one-second stereo delay line read d (1 - m)
    samples behind the input, with d = Depth x "Delay" and m the LFO, whose level is the
    depth; the output is 0.7 x input + 0.7 x the delayed signal.

    With "Stereo" on, the right channel's sweep follows the LFO's inverted second channel,
    so the two sides sweep in opposite directions; off, both follow the first channel.
    While the effect is switched off, blocks pass untouched and nothing advances.
    The extra state is the LFO's. */
class ChorusProcessor : public InternalPlugin
{
public:
    static constexpr int chorusTypeId = 15;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. The MIDI is handed on to the LFO. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }
    void loadExtraState (juce::ValueTree tree) override;

    WaveGenProcessor& getLfo() noexcept { return lfo; }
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
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    SweptDelayLine line;
    juce::AudioBuffer<float> wetBuffer { 2, 512 };
    WaveGenProcessor lfo;
    juce::AudioBuffer<float> lfoBlock { 2, 512 };
    int capacity = 512;

    MidiParam* freq = nullptr;
    MidiParam* delay = nullptr;
    MidiParam* depth = nullptr;
    MidiParam* stereo = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
