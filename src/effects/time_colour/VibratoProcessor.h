#pragma once

#include "core/InternalPlugin.h"
#include "WaveGenProcessor.h"
#include "SweptDelayLine.h"

/** The built-in "Vibrato" (type id 38): the chorus's sweep, fully wet. A two-second stereo
    delay line is read d (1 - m) samples behind the input, with d = Depth x "Delay" and m
    the LFO at full level, so the pitch moves up and down and no dry signal remains.
    While the effect is switched off, blocks pass untouched. The extra state is the LFO's. */
class VibratoProcessor : public InternalPlugin
{
public:
    static constexpr int vibratoTypeId = 38;

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. The MIDI is handed on to the LFO. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }
    void loadExtraState (juce::ValueTree tree) override;

    WaveGenProcessor& getLfo() noexcept { return lfo; }
    /** Milliseconds, 10..40. */
    MidiParam* getDelayParam() const noexcept { return delay; }
    /** 0..100 %. */
    MidiParam* getDepthParam() const noexcept { return depth; }
    MidiParam* getFreqParam() const noexcept { return freq; }
    MidiParam* getSkewParam() const noexcept { return skew; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    /** The LFO's "Amp" held at its full level 1, without a unit. */
    void holdLfoLevel();

    SweptDelayLine line;
    juce::AudioBuffer<float> wetBuffer { 2, 512 };
    WaveGenProcessor lfo;
    juce::AudioBuffer<float> lfoBlock { 2, 512 };
    int capacity = 512;

    MidiParam* delay = nullptr;
    MidiParam* depth = nullptr;
    MidiParam* freq = nullptr;
    MidiParam* skew = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
