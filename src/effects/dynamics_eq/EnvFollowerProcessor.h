#pragma once

#include "core/InternalPlugin.h"
#include "modulation/ADSR_Generator.h"
#include "core/LockFreeQueue.h"

/** The built-in "Envelope Follower" (type id 1): measures each block's level and drives an
    ADSR envelope from it, attack above "Threshold" and release below. The audio passes
    unchanged; the envelope level is kept for the editor.

    Threads: process runs on the audio thread; the levels it writes are atomics that the
    editor reads. Each block it also pushes its level in dB and its envelope value into two
    queues that the editor's graph drains for its history. A new follower starts switched off. */
class EnvFollowerProcessor : public InternalPlugin
{
public:
    static constexpr int envFollowerTypeId = 1;
    /** Values each history queue holds. */
    static constexpr int historyQueueCapacity = 512;

    /** feedsHistory false makes a follower without history queues (nothing is pushed). */
    explicit EnvFollowerProcessor (bool feedsHistory = true);
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread; the buffer is not changed. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;

    ADSR_Generator& getEnvelope() noexcept { return envelope; }
    float getEnvelopeLevel (int side = 0) const noexcept { return envelopeLevel[(size_t) juce::jlimit (0, 1, side)].load(); }
    float getPreviousLevel (int side = 0) const noexcept { return previousLevel[(size_t) juce::jlimit (0, 1, side)].load(); }
    float getLastRmsLeft() const noexcept { return lastRmsLeft; }
    float getLastRmsRight() const noexcept { return lastRmsRight; }
    /** The level of the last block in dB, floored at -100. */
    float getLastLevelDb() const noexcept { return lastLevelDb.load(); }

    /** One value per processed block: the block's level in dB (floored at -100) and the
        envelope after it (0..1). Null for a follower made without them. The audio thread
        writes; one reader (the graph) drains them on the message thread. */
    LockFreeQueue* getLevelQueue() const noexcept { return levelQueue.get(); }
    LockFreeQueue* getEnvelopeQueue() const noexcept { return envelopeQueue.get(); }

    MidiParam* getModeParam() const noexcept { return modeParam; }
    MidiParam* getThresholdParam() const noexcept { return thresholdParam; }

protected:
    void parameterValueChanged (int index, float value) override;

private:
    ADSR_Generator envelope;
    float lastRmsLeft = 0.0f, lastRmsRight = 0.0f;
    std::array<std::atomic<float>, 2> envelopeLevel {}, previousLevel {};
    std::atomic<float> lastLevelDb { -100.0f };
    LockFreeQueue::Ptr levelQueue, envelopeQueue;
    MidiParam* modeParam = nullptr;
    MidiParam* thresholdParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
