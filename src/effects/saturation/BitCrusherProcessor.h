#pragma once

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include <array>

class WaveGenAutomator;

/** The built-in "BitCrusher" (type id 17): the word length cut to "Bits", samples held in
    runs of "Rate Reduction", Gaussian noise through an inner auto filter whose frequency an
    LFO modulator of this processor (locked in its slot) sweeps, the noise optionally
    following the crushed left signal ("Noise Mode"), and the stereo width ("Spread").

    The hold runs on across block edges, so the held rate does not depend on the host's
    block size. The extra state holds the filter's whole state in the child "filter".

    Every 10th output sample of each side goes to a scope queue for the editor. Audio thread
    for process; no allocation there unless a block is longer than four prepared blocks. */
class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr int bitCrusherTypeId = 17;
    static constexpr int scopeDecimation = 10;

    /** Parameter indexes in the processor's array. */
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, noiseIndex, bitsIndex, rateIndex, noiseModeIndex, spreadIndex,
        filterEnabledIndex, filterMixIndex, filterFreqIndex, filterResIndex, filterGainIndex,
        filterLfoFreqIndex, filterLfoAmpIndex, filterLfoWarpIndex, filterLfoPhaseIndex, numParams
    };

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void releaseResources() override {}
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    MidiParam* getParamAt (ParamIndex i) const noexcept { return paramPtrs[(size_t) i]; }
    AutoFilterProcessor& getFilter() noexcept { return filter; }
    /** The LFO that sweeps the filter's frequency; null when no slot was free. */
    WaveGenAutomator* getLfo() const noexcept { return lfo; }

    /** The editor's goniometer: every 10th left (0) and right (1) output sample. */
    LockFreeQueue& getScopeQueue (int side) noexcept { return *scopeQueues[(size_t) (side & 1)]; }
    int getScopeOffset() const noexcept { return scopeOffset; }

private:
    /** Finds the locked LFO this processor swept the filter with, or assigns and locks one,
        points the LFO parameters at it and sets its sweep amount. Message or load thread. */
    void attachLfo();
    void crush (int channel, int numSamples, float step, int holdLength) noexcept;
    void makeNoise (int numSamples, float level, bool followSignal) noexcept;

    juce::AudioBuffer<float> noiseBuffer { 2, 512 };
    AutoFilterProcessor filter;
    juce::Array<float> noiseSamples;
    /** The processor's own noise generator (audio thread): no thread-local storage, which a
        plug-in's first block on a new thread would allocate. */
    juce::Random noiseSource;
    std::array<LockFreeQueue::Ptr, 2> scopeQueues;
    int scopeOffset = 0;
    juce::AudioBuffer<float> workBuffer { 2, 512 };

    // The run being held, per channel: its position and value.
    std::array<int, 2> holdPosition { 0, 0 };
    std::array<float, 2> heldValue { 0.0f, 0.0f };

    WaveGenAutomator* lfo = nullptr; // owned by the modulator list
    std::array<MidiParam*, numParams> paramPtrs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
