#pragma once

#include "LfoEffect.h"

/** The built-in "Tremolo" (type id 37): each channel is multiplied by a gain that its LFO
    sweeps, 0.5 x (a x shape + 1 - a) with a the depth, so the gain peaks at 0.5 and at
    full depth swings down to -0.5.

    "Depth", "Freq" and "Skew" are the LFO's own "Amp", "Freq" and "Warp" parameters under
    this effect's labels; the extra state is the LFO's. */
class TremoloProcessor : public LfoEffect
{
public:
    static constexpr int tremoloTypeId = 37;

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    /** A new TremoloUI on this effect; the caller owns it. Message thread. */
    juce::Component* createUI() override;

    void loadExtraState (juce::ValueTree tree) override;

    MidiParam* getDepthParam() const noexcept { return depth; }
    MidiParam* getFreqParam() const noexcept { return freq; }
    MidiParam* getSkewParam() const noexcept { return skew; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;

    /** The depth 0..1 reached at the end of the previous block; the LFO's level starts at 0. */
    float lastDepth = 0.0f;

    MidiParam* depth = nullptr;
    MidiParam* freq = nullptr;
    MidiParam* skew = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
