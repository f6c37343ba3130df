#pragma once

#include "core/PacedPoll.h"
#include "CompressorProcessor.h"
#include "MultiBandEQProcessor.h"
#include "FilterBand.h"

/** The "Multiband Compressor" (type id 3): a Linkwitz-Riley tree splits the input at the
    crossover's "Freq Lo" and "Freq Hi" into three bands (the low band passes an all-pass at
    "Freq Hi" so that the three sum flat), each band runs through its own compressor and its
    own "Mix", and the bands are summed. Its 24 parameters are linked copies of the band
    compressors' parameters, named by their labels. */
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr int mbandTypeId = 3;
    static constexpr int numParamsTotal = 24;

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    CompressorProcessor hiBand, midBand, loBand;
    MultiBandEQProcessor crossover;

private:
    struct Split
    {
        FilterBand lowPass, highPass;
    };

    /** Delays a band so that bands with less look-ahead line up with the longest. */
    struct BandDelay
    {
        juce::AudioBuffer<float> ring;
        int writePos = 0;
        void process (juce::AudioBuffer<float>& part, int delay) noexcept;
    };

    void processChunk (juce::AudioBuffer<float>& buffer, int start, int len, int total);
    void designSplits (float loHz, float hiHz) noexcept;
    /** Reports the longest band look-ahead as the latency. Message thread. */
    void upkeep();
    /** The longest band look-ahead. Any thread. */
    int bandsLatency() const noexcept;
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;

    Split loSplit, hiSplit;
    FilterBand loAllPass;
    float designedLo = 0.0f, designedHi = 0.0f;
    double rate = 44100.0;
    juce::AudioBuffer<float> loBuffer, midBuffer, hiBuffer, dryBuffer2;
    int capacity = 0;
    juce::MidiBuffer noMidi;
    std::array<BandDelay, 3> bandDelays;
    std::array<BandDelay, 3> dryDelays;
    std::array<int, 3> alignDelay {}, lookahead {};
    std::array<float, 3> previousMix { 1.0f, 1.0f, 1.0f };
    std::array<float, 3> blockMixStart {}, blockMixEnd {};

    /** Reports a changed band look-ahead as the latency, only once it changed. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           100, 100, 100 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
