#pragma once

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/MultiBandEQProcessor.h"
#include "HarmonicGenerator.h"
#include <array>

/** The built-in "Overdrive 5" (type id 18): a pre-gain, a power curve that thickens the
    signal ("Fatten"), the second to fifth harmonic added by "Dist B" to "Dist E", then an
    inner four-band equaliser and compressor and a post-gain. A new one starts switched off.

    The extra state holds the compressor's whole state in the child "compressor" and the
    equaliser's in "eq"; an older state without them is read from the tree itself.

    Every 10th sample of the mono output goes to a scope queue for the editor. Audio thread
    for process; no allocation there unless a block is longer than four prepared blocks. */
class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr int overdriveTypeId = 18;
    static constexpr int numHarmonics = 4;
    static constexpr int scopeDecimation = 10;

    /** Parameter indexes in the processor's array. */
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, fattenIndex, distBIndex, distCIndex, distDIndex, distEIndex,
        lowIndex, midIndex, midHiIndex, hiIndex, thresholdIndex, ratioIndex, gainIndex, numParams
    };

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    MidiParam* getParamAt (ParamIndex i) const noexcept { return paramPtrs[(size_t) i]; }
    CompressorProcessor& getCompressor() noexcept { return compressor; }
    MultiBandEQProcessor& getEqualiser() noexcept { return equaliser; }
    HarmonicGenerator& getHarmonic (int k) noexcept { return harmonics[(size_t) juce::jlimit (0, numHarmonics - 1, k)]; }

    /** The editor's oscilloscope: the mean of both output channels, every 10th sample. */
    LockFreeQueue& getScopeQueue() noexcept { return *scopeQueue; }
    int getScopeOffset() const noexcept { return scopeOffset; }

private:
    /** "Pre Gain" as it must be after construction or a state load. */
    void shapePreGain();
    void fatten (int numSamples) noexcept;
    void addHarmonics (int numSamples) noexcept;

    LockFreeQueue::Ptr scopeQueue;
    int scopeOffset = 0;
    std::array<HarmonicGenerator, numHarmonics> harmonics;
    /** One conversion for all four: each generator's order picks the shape its amount weighs. */
    HarmonicOversampler harmonicMix;
    juce::AudioBuffer<float> harmonicSum, workBuffer;
    CompressorProcessor compressor;
    MultiBandEQProcessor equaliser;
    std::array<MidiParam*, numParams> paramPtrs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
