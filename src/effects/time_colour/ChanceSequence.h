#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <atomic>

/** Sixteen step probabilities with a random generator of their own. The owner asks once
    per step whether its event happens there (`roll`); the step view draws and edits the
    probabilities and highlights the last step that fired.

    Threads: the owner's audio thread rolls and resets `lastTriggeredStep`; the editor writes
    single probabilities and reads `lastTriggeredStep`; state load and save run on the owner's
    load/save thread. Every shared value is an atomic, so none of them needs a lock. The
    generator itself belongs to the thread that rolls. */
class ChanceSequence
{
public:
    static constexpr int numSteps = 16;

    /** All probabilities 0, no step fired yet; seeded with the millisecond part (0..999) of
        the wall clock, so two sequences built within the same millisecond of a second draw
        alike. */
    ChanceSequence();
    /** The same with a chosen seed (tests, reproducible renders). */
    explicit ChanceSequence (juce::int64 seed);

    /** Whether the step's event happens now. The step wraps modulo the number of steps; a
        negative remainder reads as probability 0. One draw is made in every call. On success
        `lastTriggeredStep` becomes the step. Audio thread. */
    bool roll (int step) noexcept;

    int getNumSteps() const noexcept { return numSteps; }
    /** 0 outside the steps. Any thread. */
    float getProbability (int step) const noexcept;
    /** Clamped to 0..1; ignored outside the steps. Any thread. */
    void setProbability (int step, float probability) noexcept;

    /** Reseeds the generator. Call while nobody rolls. */
    void setSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** Reads "prob0".."prob15"; a missing key, or an invalid tree, gives 0. */
    void setState (const juce::ValueTree& tree);
    /** Writes "prob0".."prob15" as numbers; nothing on an invalid tree. */
    void getState (juce::ValueTree tree) const;

    /** The state key of a step: "prob" followed by the step number. */
    static juce::Identifier keyFor (int step);

    /** The step of the last successful roll, -1 when none; the owner sets it back to -1 when
        the event that the step started is over. */
    std::atomic<int> lastTriggeredStep { -1 };

private:
    std::array<std::atomic<float>, numSteps> probabilities {};
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequence)
};
