#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "PreDelayLine.h"
#include "ReverbEngine.h"
#include <atomic>

/** The built-in "Reverb" (type id 10): a reverberation engine on a copy of the input, an
    embedded auto filter whose frequency a locked LFO of the reverb sweeps, a pre-delay of
    up to 200 ms inside a 500 ms ring, and half of the result added to the input. The base
    then blends that with the dry copy by "Mix".

    The engine hears only the wet copy (wet level 1, dry level 0): the dry signal is the
    input the block keeps. Its settings are read from the parameters on the audio thread at
    the start of the block after a change was reported, so the engine never sees half a
    record.

    Threads: prepare and process on the audio thread (prepare while it is idle); parameter
    notifications on any thread; state load and save on the load/save thread while the
    block path skips process. */
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr int reverbTypeId = 10;

    /** Parameter indexes in the processor's array. */
    enum ParamIndex
    {
        mixIndex = 0, preDelayIndex, sizeIndex, dampingIndex, widthIndex, freezeIndex,
        filterEnabledIndex, filterMixIndex, filterFreqIndex, filterResIndex, filterGainIndex,
        lfoFreqIndex, lfoAmpIndex, lfoWarpIndex, lfoPhaseIndex, numParams
    };

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    /** Tunes the engine for sampleRate and sizes the ring and the wet block. */
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** The engine's record as the parameters give it now: wet 1, dry 0. Any thread. */
    juce::Reverb::Parameters makeEngineParameters() const;
    /** The record the engine runs with. Audio thread, or while it is idle. */
    const juce::Reverb::Parameters& getEngineParameters() const noexcept { return engineParameters; }

    AutoFilterProcessor& getFilter() noexcept { return filter; }
    MidiParam* getParamAt (ParamIndex i) noexcept { return getParam ((int) i); }

protected:
    void parameterValueChanged (int index, float value) override;

private:
    /** Audio thread: hands the current record to the engine when one was reported. */
    void applyPendingParameters() noexcept;

    ReverbEngine reverbEngine;
    juce::Reverb::Parameters engineParameters;
    std::atomic<bool> parametersPending { true };
    AutoFilterProcessor filter;
    juce::AudioBuffer<float> wetBuffer;
    int wetCapacity = 0;
    PreDelayLine preDelay;
    juce::MidiBuffer filterMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
