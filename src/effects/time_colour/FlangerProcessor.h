#pragma once

#include "core/PacedPoll.h"
#include "core/LockFreeQueue.h"
#include "LfoSweptEffect.h"
#include <atomic>
#include <memory>

/** The built-in "Flanger" (type id 8): a stereo delay line read 2000 + d (1 - m) samples
    behind the input, d = "Amp" ms x rate / 2000 and m the LFO at full level; the wet
    signal gets a mid/side spread and is mixed half and half with the input.

    Feedback does not pass through the delay line: the wet signal returns to the input
    through a ring of a sixteenth of a bar (never shorter than a block), so it comes back
    every ring length + 2000 samples. The ring's storage is made off the audio thread, in
    prepare or by a timer when the tempo slows, and taken over at the start of a block.

    Every 10th wet sample of each side goes to a scope queue for the editor.
    The extra state is the LFO's. */
class FlangerProcessor : public LfoSweptEffect
{
public:
    static constexpr int flangerTypeId = 8;
    /** The fixed part of the delay, in samples. */
    static constexpr float baseDelay = 2000.0f;

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    /** A new FlangerUI on this effect; the caller owns it. Message thread. */
    juce::Component* createUI() override;
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. The MIDI is handed on to the LFO. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void loadExtraState (juce::ValueTree tree) override;

    /** Sweep depth in milliseconds, 0.025..10. */
    MidiParam* getDepthParam() const noexcept { return depth; }
    /** 0..50 %. */
    MidiParam* getFeedbackParam() const noexcept { return feedback; }
    MidiParam* getFreqParam() const noexcept { return freq; }
    MidiParam* getWarpParam() const noexcept { return warp; }
    MidiParam* getPhaseParam() const noexcept { return phase; }
    MidiParam* getToneParam() const noexcept { return tone; }
    /** 0..200 %; 100 % leaves the stereo image as it is. */
    MidiParam* getSpreadParam() const noexcept { return spread; }

    /** Left (0) and right (1) scope queues; the editor drains them. */
    LockFreeQueue& getScopeQueue (int side) noexcept { return *scopeQueues[(size_t) (side & 1)]; }
    int getScopePhase() const noexcept { return scopePhase; }

    /** The feedback ring as the audio thread last used it: its length in use and its
        storage. For tests and views; read while no block runs. */
    int getFeedbackLength() const noexcept { return ringLength; }
    const juce::AudioBuffer<float>& getFeedbackRing() const noexcept { return *feedbackRing; }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    /** Takes over a larger ring the timer has made, keeping what the old one held. */
    void adoptPendingRing() noexcept;
    /** Message thread: makes a larger ring when the tempo or the blocks ask for one, and
        deletes a ring the audio thread has let go. */
    void upkeep();
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;
    /** A sixteenth of a bar at the shared tempo, never shorter than a block. */
    int wantedRingLength (int block) const;

    float lastFeedback = 0.0f;
    int feedbackPosition = 0;
    std::unique_ptr<juce::AudioBuffer<float>> feedbackRing;
    int ringLength = 512;
    std::atomic<juce::AudioBuffer<float>*> pendingRing { nullptr }, retiredRing { nullptr };
    std::atomic<int> ringCapacity { 512 }, ringWanted { 512 };
    /** The prepared capacity, for the upkeep's look from another thread. */
    std::atomic<int> blockCapacity { 512 };
    std::array<LockFreeQueue::Ptr, 2> scopeQueues;
    int scopePhase = 0;

    MidiParam* depth = nullptr;
    MidiParam* feedback = nullptr;
    MidiParam* freq = nullptr;
    MidiParam* warp = nullptr;
    MidiParam* phase = nullptr;
    MidiParam* tone = nullptr;
    MidiParam* spread = nullptr;

    /** Makes a larger ring and frees the replaced one off the audio thread, only while either waits. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           50, 50, 50 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
