#pragma once

#include "AutoMod.h"
#include <juce_events/juce_events.h>

/** The five-stage envelope (idle, attack, decay, sustain, release) with curved segments.

    As modulator (type 3) it opens when a block's RMS rises above the trigger level and
    releases when it falls below. Processors that own one drive it themselves: noteOn /
    noteOff, then advance (one level per block) or applyToBuffer (per sample).

    Threads: advance, applyToBuffer and process run on the owner's audio thread; setters
    and the change callback on the message thread, setState also on a load thread.
    Construction takes no message-manager lock, so an envelope may be built on a load
    thread; the parameter listeners are registered later on the message thread. */
class ADSR_Generator : public AutoMod,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster
{
public:
    enum Stage
    {
        idle = 0,
        attack,
        decay,
        sustain,
        release
    };

    ADSR_Generator();
    ~ADSR_Generator() override;

    /** Recomputes the three times (ms) and the sustain level from the parameters. */
    void updateStageTimes();
    /** Ignored unless rate > 0. */
    void setSampleRate (int rate);
    void setSustainEnabled (bool shouldSustain);
    /** Milliseconds, clamped to 0.1 .. 10000. */
    void setAttackTime (float ms);
    void setDecayTime (float ms);
    void setReleaseTime (float ms);
    /** 0 .. 1. */
    void setSustainLevel (float level);
    void reset();

    void noteOn (bool resetLevel);
    void noteOff();
    /** The time (ms) into the current stage at which its curve passes the current level. */
    float getElapsedForLevel() const;

    float getLevel() const noexcept { return level; }
    int getStage() const noexcept { return stage; }
    float getElapsed() const noexcept { return elapsed; }
    bool isReleasing() const noexcept { return stage == release; }
    bool isGateOpen();
    float getAttackTime() const noexcept { return attackTime; }
    float getDecayTime() const noexcept { return decayTime; }
    float getReleaseTime() const noexcept { return releaseTime; }
    float getSustainLevel() const noexcept { return sustainLevel; }
    float getOutputLevel() const noexcept { return outputLevel; }
    /** True when the attack goes on to decay and sustain; false: attack, then idle. */
    bool isSustainEnabled() const noexcept { return sustainEnabled; }
    float getInputLevel() const noexcept { return inputLevel; }

    /** A stage's curve value after ms milliseconds, without changing state. */
    float getStageCurve (int stageNumber, float ms) const;

    /** Block path: moves the envelope by numSamples and returns the new level. With sustain
        off, the attack ends in idle at level 0. Audio thread. */
    float advance (int numSamples);
    /** Per-sample path: multiplies channels 0 and 1 by the envelope, whose level follows the
        same curves and stage times as the block path; with sustain off, the attack ends by
        holding the sustain level (a looping pad keeps playing). Audio thread. */
    void applyToBuffer (juce::AudioBuffer<float>& buffer);

    /** Modulator role: level-triggered, output = level. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void getState (juce::ValueTree tree) override;
    void setState (juce::ValueTree tree) override;
    juce::Component* createEditor() override;

    /** Modulator role: the block RMS that opens the envelope. */
    std::atomic<float> triggerLevel { 0.5f };

    MidiParam& getAttackParam() noexcept { return *attackParam; }
    MidiParam& getDecayParam() noexcept { return *decayParam; }
    MidiParam& getSustainParam() noexcept { return *sustainParam; }
    MidiParam& getReleaseParam() noexcept { return *releaseParam; }
    MidiParam& getAttackSlopeParam() noexcept { return *attackSlopeParam; }
    MidiParam& getDecaySlopeParam() noexcept { return *decaySlopeParam; }
    MidiParam& getReleaseSlopeParam() noexcept { return *releaseSlopeParam; }

    /** The quadratic Bezier B(t, q) = 2q (t - t^2) + t^2, t clamped to 0..1. */
    static float bezier (float t, float q) noexcept;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    float attackCurve (float t) const noexcept;
    float fallCurve (float t, const MidiParam& slope) const noexcept;
    /** The level of the current stage at the current elapsed time: the one formula of both
        paths. The decay falls from 1 to the sustain level. */
    float levelInStage() const noexcept;
    /** Moves the elapsed time by ms, changes stage when its time is up, and sets the level. */
    void step (float ms, bool holdWithoutSustain) noexcept;
    float timeFrom (const MidiParam& p, float current) const;
    float sustainFrom() const;
    static float blockRms (const juce::AudioBuffer<float>& buffer, int channel);

    // The settings the audio thread reads: a session apply sets them on the load thread, the
    // parameters' change messages on the message thread, while blocks run.
    std::atomic<float> attackTime { 1000.0f }, decayTime { 1000.0f }, releaseTime { 1000.0f };
    std::atomic<float> sustainLevel { 0.1f };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<bool> sustainEnabled { true };

    float inputLevel = 0.0f;
    int stage = idle;
    float level = 0.0f;
    float elapsed = 0.0f;
    bool gate = false;
    float outputLevel = 0.0f;

    std::unique_ptr<MidiParam> attackParam, decayParam, sustainParam, releaseParam,
        attackSlopeParam, decaySlopeParam, releaseSlopeParam;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSR_Generator)
};
