#pragma once

#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "WaveGenProcessor.h"
#include "FlangerProcessor.h"
#include "ChorusProcessor.h"

/** The built-in "RingMod" (type id 35): the input times an audio-rate carrier, doubled,
    then through a flanger, a chorus and an auto filter in series, each with its own switch
    and mix. No part of the unmodulated input reaches the output.

    Its nineteen parameters are linked copies of the carrier's and the sections' own. The
    extra state holds the carrier's whole state in the child "carrier" and each section's
    extra state in "flanger", "chorus" and "filter"; a state without those children (an
    older one) is read from the tree itself.

    Every 16th sample of the modulated signal plus the carrier goes to a scope queue for
    the editor. */
class RingModProcessor : public InternalPlugin
{
public:
    static constexpr int ringModTypeId = 35;

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. The MIDI is handed on to the carrier and the sections. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::Component* createUI() override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    WaveGenProcessor& getCarrier() noexcept { return carrier; }
    FlangerProcessor& getFlanger() noexcept { return flanger; }
    ChorusProcessor& getChorus() noexcept { return chorus; }
    AutoFilterProcessor& getFilter() noexcept { return filter; }

    /** The editor's scope: modulated signal plus carrier, every 16th sample. */
    LockFreeQueue& getScopeQueue() noexcept { return *scopeQueue; }
    int getScopeOffset() const noexcept { return scopeOffset; }

    /** The parameter of this processor with the given identifier; null when none. */
    MidiParam* findParam (const juce::String& identifier) const;

private:
    void runSection (InternalPlugin& section, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) noexcept;

    WaveGenProcessor carrier;
    int scopeOffset = 0;
    AutoFilterProcessor filter;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    juce::AudioBuffer<float> carrierBuffer { 2, 1000 };
    juce::AudioBuffer<float> workBuffer { 2, 1000 };
    int capacity = 1000;
    LockFreeQueue::Ptr scopeQueue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
