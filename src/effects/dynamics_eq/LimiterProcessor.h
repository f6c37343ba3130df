#pragma once

#include "core/InternalPlugin.h"

/** A small peak limiter with a peak hold and linear gain ramps, carried as the output
    section of several effects. No signal delay: the gain moves each sample by 1/n of its
    distance to the target, n = attack length while pulling down, release length while
    recovering.

    The settings are atomics: a limiter panel or the owner writes them from any thread, and
    the next sample uses them. process runs on the audio thread. */
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter() = default;

    void setThreshold (float dB) noexcept { thresholdDb = dB; }
    /** Stores the attack and makes the hold half of it. */
    void setAttack (float samples) noexcept
    {
        attackSamples = samples;
        holdLength = (int) (samples * 0.5f);
    }
    void setRelease (float samples) noexcept { releaseSamples = samples; }

    /** Limits the first two channels in place; nothing while useLimiter is off. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** "useLimiter", "limThreshold" (dB), "limAtt" and "limRel" (samples). */
    void saveState (juce::ValueTree tree) const;
    /** Reads the four keys (defaults on, -6 dB, 250, 10000); the hold is left alone. Sends a
        change message. */
    void loadState (juce::ValueTree tree);

    std::atomic<bool> useLimiter { true };
    std::atomic<float> attackSamples { 100.0f };
    std::atomic<float> releaseSamples { 10000.0f };
    std::atomic<float> thresholdDb { -6.0f };
    std::atomic<int> holdLength { 50 };
    /** Gain applied to the last sample (for meters). */
    std::atomic<float> currentGain { 1.0f };

private:
    /** The loudest level the limiter sees in the block. */
    static float loudestLevel (const float* left, const float* right, int n) noexcept;
    /** Moves the held level and its count over the block exactly as the limiting loop
        does, for a block that never reaches the threshold. */
    void followHeldLevel (const float* left, const float* right, int n, int hold) noexcept;

    // Audio-thread state.
    struct Smoother
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0, length = 0;
    } smoother;
    bool attacking = true;
    /** Held peak as a linear level; starts at silence (-100 dB), so a fresh limiter does not
        pull a quiet signal down. */
    float heldLevel = 1.0e-5f;
    int holdCount = 0;
    float gain = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};

/** The built-in "Limiter" effect (type id 16): "PreGain", the limiter set from "Threshold",
    "Attack" and "Release", then "PostGain". */
class LimiterProcessor : public InternalPlugin
{
public:
    static constexpr int limiterTypeId = 16;

    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void saveExtraState (juce::ValueTree tree) override { limiter.saveState (tree); }
    void loadExtraState (juce::ValueTree tree) override { limiter.loadState (tree); }

    SimpleLimiter limiter;

    MidiParam* preGain = nullptr;
    MidiParam* threshold = nullptr;
    MidiParam* attack = nullptr;
    MidiParam* release = nullptr;
    MidiParam* postGain = nullptr;

private:
    /** Linear gains reached at the end of the last block; -1 before the first. */
    float previousPre = -1.0f, previousPost = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
