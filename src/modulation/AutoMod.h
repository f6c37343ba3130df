#pragma once

#include "core/CustomPlayHead.h"
#include "core/LockFreeQueue.h"
#include "core/MySharedData.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <atomic>
#include <memory>

class MidiParam;

namespace juce
{
    class Component;
    class DrawablePath;
}

/** The modulator base, and itself the empty modulator of an unused slot.

    Type numbers: 0 empty, 1 LFO, 2 envelope follower, 3 ADSR, 4 step sequence, 5 meta.

    Threads: process runs on the audio thread under the owning processor's modulator lock.
    The flags the message thread writes and the audio thread reads (enabled, skip, type,
    type lock) and the output are atomics. Modulators are built off the audio thread and
    released off it: the processor swaps them in and out under its lock. */
class AutoMod : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    explicit AutoMod (int typeNumber = 0);
    ~AutoMod() override;

    /** Computes the block's output and stores it; leaves the block unchanged. Audio thread. */
    virtual void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    /** Restores parameters and own keys from the modulator's child of the processor state. */
    virtual void setState (juce::ValueTree) {}
    /** Writes parameters and own keys into the modulator's child of the processor state. */
    virtual void getState (juce::ValueTree) {}

    /** A new editor of this modulator, owned by the caller; the empty modulator's offers the
        choice of a type. Message thread. */
    virtual juce::Component* createEditor();

    /** A copy of the look and feel's icon for this modulator's type. Message thread. */
    std::unique_ptr<juce::DrawablePath> getIcon() const;
    /** The icon of a type number 0..5; an empty path for any other number or when the look
        and feel is not the program's. Message thread. */
    static std::unique_ptr<juce::DrawablePath> getIconForType (int typeNumber);

    /** A new modulator of a type; nullptr for an unknown type. Not from the audio thread. */
    static Ptr create (int typeNumber);

    /** A modulator parameter: range, units, default as a linear fraction of the range, and
        a label when one is given. Not from the audio thread. */
    static std::unique_ptr<MidiParam> makeParameter (const juce::String& name, const juce::String& units,
                                                     juce::NormalisableRange<float> range, float defaultNormalised,
                                                     const juce::String& label = {});
    /** makeParameter, then set to initial in the parameter's own units. */
    static std::unique_ptr<MidiParam> makeParameterAt (const juce::String& name, const juce::String& units,
                                                       juce::NormalisableRange<float> range, float defaultNormalised,
                                                       float initial);

    /** Brings the 70-value history up to date from the output queue and returns a copy,
        oldest first. Message thread (the queue's one reader). */
    juce::Array<float> getOutputHistory();

    /** Audio thread: pushes the current output into the queue (dropped when full). */
    void pushOutput() noexcept { outputQueue.pushValue (outputValue.load (std::memory_order_relaxed)); }

    float getOutput() const noexcept { return outputValue.load (std::memory_order_relaxed); }
    /** Enabled and of a type other than 0: the modulator moves parameters. Any thread. */
    bool isActive() const noexcept { return enabled.load() && type.load() != 0; }
    /** "LFO", "ENV", "ADSR", "SEQ" or "META" for types 1..5; empty for any other. */
    static const char* getTypeTabName (int typeNumber) noexcept;
    juce::Colour getColour() const noexcept { return juce::Colour (colour.load (std::memory_order_relaxed)); }

    /** The "Sync" (follow the host transport) and "Range" (bipolar) switches. */
    MidiParam& getSyncParam() noexcept { return *syncParam; }
    MidiParam& getRangeParam() noexcept { return *rangeParam; }

    /** Number of modulators built in this process so far (the hue counter). */
    static float getColourCounter() noexcept { return colourCounter.load(); }

    static constexpr int historySize = 70;
    static constexpr int queueSize = 100;

    /** The type number 0..5. */
    std::atomic<int> type { 0 };
    /** A disabled modulator still runs but moves no parameter. */
    std::atomic<bool> enabled { true };
    /** Kept for views that switch a modulator's display. */
    std::atomic<bool> switchedOn { true };
    /** Type lock: while set the slot's modulator is never replaced by another type. */
    std::atomic<bool> locked { false };
    /** Skip flag: the processor does not run the modulator and tells its views instead. */
    std::atomic<bool> cleared { false };
    /** The value computed for the current block, unitless. Written by the audio thread. */
    std::atomic<float> outputValue { 0.0f };
    /** Display colour (ARGB). */
    std::atomic<juce::uint32> colour { 0xff000000 };
    /** The modulator's own transport (120 bpm, 4/4). */
    CustomPlayHead playHead;

protected:
    /** Follows "Sync": copies the shared play head, or advances the own one by the block.
        Returns whether the own play head is playing afterwards. Audio thread. */
    bool advanceTransport (int numSamples);
    /** The shared sample rate, 44100 when unknown. Any thread. */
    double getSharedSampleRate() const;

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<MidiParam> syncParam, rangeParam;

private:
    LockFreeQueue outputQueue { queueSize + 1 };
    std::array<float, historySize> history {};
    int historyWrite = 0;

    static std::atomic<float> colourCounter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
