#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics_eq/CompressorProcessor.h"
#include "effects/dynamics_eq/GraphicEQProcessor.h"
#include <array>

/** The built-in "Brasquel" saturator (type id 41): an inner graphic equaliser, then, with
    "Use Limiter", tanh(x) / tanh(1) followed by the cubic soft clip 1.5 (x - x^3 / 3)
    limited to +-1, then, with "Filter Mix", an 8 kHz Butterworth low-pass. A new one starts
    switched off.

    The inner compressor is configured, prepared and saved for the editor's transfer curve
    but stays out of the block path. The extra state holds the compressor's whole state in
    the child "compressor" and the equaliser's in "eq"; an older state without them is read
    from the tree itself. Audio thread for process; no locks of its own. */
class BrasquelProcessor : public InternalPlugin
{
public:
    static constexpr int brasquelTypeId = 41;
    static constexpr double lowPassHz = 8000.0;

    enum ParamIndex { enabledIndex = 0, mixIndex, useLimiterIndex, qIndex, filterMixIndex, firstBandIndex };

    BrasquelProcessor();
    ~BrasquelProcessor() override;

    const juce::String getName() const override { return "Brasquel"; }
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** The saturation curve: tanh(x) / tanh(1), then 1.5 (y - y^3 / 3) limited to +-1. */
    static float saturate (float x) noexcept;

    GraphicEQProcessor& getEqualiser() noexcept { return equaliser; }
    CompressorProcessor& getCompressor() noexcept { return compressor; }

private:
    GraphicEQProcessor equaliser;
    CompressorProcessor compressor;
    juce::AudioBuffer<float> workBuffer;
    std::array<juce::IIRFilter, 2> lowPassFilters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrasquelProcessor)
};
