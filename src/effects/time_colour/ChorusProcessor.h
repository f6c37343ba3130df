#pragma once

#include "LfoSweptEffect.h"
#include <atomic>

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
    /** A new ChorusUI on this effect; the caller owns it. Message thread. */
    juce::Component* createUI() override;

    void loadExtraState (juce::ValueTree tree) override;

    MidiParam* getFreqParam() const noexcept { return freq; }
    /** Milliseconds, 10..40. */
    MidiParam* getDelayParam() const noexcept { return delay; }
    /** The LFO's "Amp", 0..100 %. */
    MidiParam* getDepthParam() const noexcept { return depth; }
    MidiParam* getStereoParam() const noexcept { return stereo; }

    /** The delayed signal of the last block, before the mix. Audio thread, for tests. */
    const juce::AudioBuffer<float>& getWetBuffer() const noexcept { return wetBuffer; }

    /** The delay line as the last block left it, for the editor's marker: its length in
        samples (never 0), and its write and first read positions (samples, 0..length).
        Written by the audio thread after each block; any thread may read. */
    int getDelayBufferLength() const noexcept { return markerLength.load (std::memory_order_relaxed); }
    float getWritePosition() const noexcept { return markerWrite.load (std::memory_order_relaxed); }
    float getReadPosition() const noexcept { return markerRead.load (std::memory_order_relaxed); }

protected:
    void parameterValueChanged (int parameterIndex, float newValue) override;

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    /** Audio thread: the line's length and positions for the marker. */
    void publishMarker() noexcept;

    MidiParam* freq = nullptr;
    MidiParam* delay = nullptr;
    MidiParam* depth = nullptr;
    MidiParam* stereo = nullptr;

    std::atomic<int> markerLength { 1 };
    std::atomic<float> markerWrite { 0.0f }, markerRead { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
