#pragma once

#include "core/CustomPlayHead.h"
#include <juce_data_structures/juce_data_structures.h>

/** The modulator base. Type numbers: 0 empty, 1 LFO, 2 envelope follower, 3 ADSR,
    4 step sequence, 5 meta. */
class AutoMod : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    explicit AutoMod (int typeNumber = 0) : type (typeNumber) {}
    ~AutoMod() override = default;

    /** Audio thread: computes the block's output value. */
    virtual void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    virtual void setState (juce::ValueTree) {}
    virtual void getState (juce::ValueTree) {}

    /** A new modulator of a type; nullptr for an unknown type. Message thread. */
    static Ptr create (int typeNumber);

    int type = 0;
    std::atomic<bool> enabled { false };
    std::atomic<bool> switchedOn { true };
    bool locked = false;
    std::atomic<bool> cleared { false };
    std::atomic<float> outputValue { 0.0f };
    juce::uint32 colour = 0xffffffff;
    CustomPlayHead playHead;
};
