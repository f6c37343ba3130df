#pragma once

#include "core/InternalPlugin.h"
#include "effects/time_colour/ChanceSequence.h"
#include "modulation/ADSR_Generator.h"

/** The built-in "Chance Gate" (type id 32): each sixteenth note of the host's transport is
    a step with a probability; at every step boundary the gate either opens with a short
    attack or fades out over "Release".

    Threads: process runs on the audio thread. The envelope level drives the strip's gain
    directly (the strip's Volume mapping and its 100 ms ramp), so the audio thread writes
    no parameter there; "Mix" is written only when something moved it off 100 %. */
class GaterProcessor : public InternalPlugin
{
public:
    static constexpr int gaterTypeId = 32;

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    ChanceSequence& getChanceSequence() noexcept { return chance; }
    ADSR_Generator& getEnvelope() noexcept { return envelope; }
    AudioNode& getStrip() noexcept { return strip; }
    /** The envelope level of the last block, 0..1 (for the editor). */
    float getGateLevel() const noexcept { return gateLevel.load(); }

    /** The strip gain for an envelope level: the level read as Volume's normalised value. */
    float gainForLevel (float level);

private:
    AudioNode strip { "" };
    ChanceSequence chance;
    ADSR_Generator envelope;
    float lastPosition = 0.0f;
    std::atomic<float> gateLevel { 0.0f };
    MidiParam* attackParam = nullptr;
    MidiParam* releaseParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
