#pragma once

#include "core/InternalPlugin.h"
#include "WaveGenProcessor.h"

/** The frame of the built-in effects that an inner LFO drives: the LFO and the block it
    renders into, the prepared capacity, play-head forwarding, the plain panel, the LFO's
    extra state and a first parameter "Mix".

    process splits a block longer than prepared into parts of at most the capacity, so
    nothing has to grow on the audio thread; each part goes to processChunk. */
class LfoEffect : public InternalPlugin
{
public:
    /** Two channels, the capacity for blockSize and the LFO prepared for it. */
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. The MIDI is handed on to the LFO. With skipWhileOff set, blocks pass
        untouched while the effect is switched off, and nothing advances. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override { lfo.saveExtraState (tree); }

    WaveGenProcessor& getLfo() noexcept { return lfo; }

protected:
    /** A stereo effect of that type id whose LFO never loads a default preset. */
    explicit LfoEffect (int effectTypeId);

    /** Audio thread: a part of at most the capacity. */
    virtual void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept = 0;

    /** Audio thread: renders n samples of the LFO into lfoBlock, handing it the MIDI. */
    void runLfo (int n, juce::MidiBuffer& midi) noexcept;
    /** The LFO's "Amp" held at its full level 1, without a unit. */
    void holdLfoLevel();
    /** Adds a linked copy of one of the LFO's parameters, shown under label. */
    MidiParam* addLfoParam (MidiParam* source, const juce::String& label);
    /** Gives the parameter's beat mode the range start..end bars, centred on centre. */
    static void setBarsRange (MidiParam& p, float start, float end, float centre);

    WaveGenProcessor lfo;
    juce::AudioBuffer<float> lfoBlock { 2, 512 };
    int capacity = 512;
    MidiParam* mix = nullptr;
    bool skipWhileOff = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoEffect)
};
