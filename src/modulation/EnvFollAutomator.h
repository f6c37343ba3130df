#pragma once

#include "AutoMod.h"
#include <juce_events/juce_events.h>
#include <vector>

/** The envelope-follower modulator (type 2): follows the loudness of the processor's audio.
    Per sample, the amplitude in dB (at least -100) is mapped from a dB window onto 0..1,
    held at its maximum over "Hold", and followed by a ramp that rises in "Attack" and falls
    in "Release" along power curves set by the two slopes; output 0..1.

    Threads: process runs on the audio thread and never allocates: the hold ring is
    allocated for 100 ms at 192 kHz at construction and only its used length changes, taken
    up at a block start. The dB window is one atomic pair that the editor writes and the
    audio thread reads once per block. Peak, held level and output are atomics for views. */
class EnvFollAutomator : public AutoMod,
                         public juce::ChangeListener
{
public:
    EnvFollAutomator();
    ~EnvFollAutomator() override;

    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setState (juce::ValueTree tree) override;
    void getState (juce::ValueTree tree) override;
    juce::Component* createEditor() override;

    /** The dB window mapped onto 0..1. */
    struct alignas (8) DbRange
    {
        float minimum = -60.0f, maximum = 0.0f;
    };

    /** Sets both bounds at once (dB). Any thread. */
    void setRange (float minimumDb, float maximumDb) noexcept { range.store ({ minimumDb, maximumDb }); }
    DbRange getRange() const noexcept { return range.load(); }

    /** The hold length in samples for "Hold" at the shared sample rate, 1 .. holdCapacity;
        every block takes it up at its start, so it follows changes of both. Any thread. */
    int computeHoldLength() const;
    /** Samples of the hold ring in use since the last block (at least 1). */
    int getHoldLength() const noexcept { return holdLength.load(); }
    /** Entries the ring holds: 100 ms at 192 kHz. */
    static constexpr int holdCapacity = 19200;

    /** Decaying peak of the input amplitude (linear), for the editor. */
    float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }
    /** The held normalised level at the end of the last block, 0..1. */
    float getHeldLevel() const noexcept { return heldLevel.load (std::memory_order_relaxed); }
    /** The follower's current value 0..1. */
    float getFollowerValue() const noexcept { return followerValue.load (std::memory_order_relaxed); }

    /** The slope exponent of a slope in percent: 1 + v/100 above 0, 1 / (1 - v/100) below. */
    static float slopeExponent (float percent) noexcept;

    MidiParam& getAttackParam() noexcept { return *attackParam; }
    MidiParam& getReleaseParam() noexcept { return *releaseParam; }
    MidiParam& getAttackSlopeParam() noexcept { return *attackSlopeParam; }
    MidiParam& getReleaseSlopeParam() noexcept { return *releaseSlopeParam; }
    MidiParam& getHoldParam() noexcept { return *holdParam; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void takeUpHoldLength (int wanted) noexcept;
    float toRampDomain (float value, float exponent) const noexcept;

    // Audio-thread state.
    float rampCurrent = 0.0f, rampTarget = 0.0f, rampStep = 0.0f;
    int rampCountdown = 0, rampLength = 0;
    bool rising = true;
    float follower = 0.0f, peakLevel = 0.0f;
    std::vector<float> holdRing;
    int holdWrite = 0;

    std::atomic<DbRange> range { DbRange {} };
    std::atomic<int> holdLength { 1 };
    std::atomic<float> peak { 0.0f }, heldLevel { 0.0f }, followerValue { 0.0f };

    std::unique_ptr<MidiParam> attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam;

    static_assert (std::atomic<DbRange>::is_always_lock_free, "the dB window must cross threads without a lock");

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvFollAutomator)
};
