/*
 * Decides by chance whether a step triggers, from one probability per step. The values are
 * separate relaxed atomics, so each can be changed during rolls, but a whole set is not swapped at
 * once.
 */
#include "ChanceSequence.h"

ChanceSequence::ChanceSequence()
    : ChanceSequence ((juce::int64) juce::Time::getCurrentTime().getMilliseconds())
{
}

ChanceSequence::ChanceSequence (juce::int64 seed) : random (seed)
{
    for (auto& p : probabilities)
        p.store (0.0f, std::memory_order_relaxed);
}

bool ChanceSequence::roll (int step) noexcept
{
    // Steps wrap round, so numSteps + 2 uses entry 2; a negative remainder gets probability 0.
    const int index = step % numSteps;
    const float p = index >= 0 ? probabilities[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
    // Drawn even at probability 0, so each roll advances the generator equally. As x stays below
    // 1, 0 never triggers and 1 always does.
    const float x = random.nextFloat();
    if (p > x)
    {
        lastTriggeredStep.store (index, std::memory_order_relaxed);
        return true;
    }
    return false;
}

float ChanceSequence::getProbability (int step) const noexcept
{
    return juce::isPositiveAndBelow (step, numSteps) ? probabilities[(size_t) step].load (std::memory_order_relaxed)
                                                     : 0.0f;
}

void ChanceSequence::setProbability (int step, float probability) noexcept
{
    if (juce::isPositiveAndBelow (step, numSteps))
        probabilities[(size_t) step].store (juce::jlimit (0.0f, 1.0f, probability), std::memory_order_relaxed);
}

juce::Identifier ChanceSequence::keyFor (int step)
{
    return juce::Identifier ("prob" + juce::String (step));
}

void ChanceSequence::setState (const juce::ValueTree& tree)
{
    for (int i = 0; i < numSteps; ++i)
    {
        // A missing key or an invalid tree gives 0.
        const float p = tree.isValid() ? (float) (double) tree.getProperty (keyFor (i), 0.0) : 0.0f;
        probabilities[(size_t) i].store (std::isfinite (p) ? p : 0.0f, std::memory_order_relaxed);
    }
}

void ChanceSequence::getState (juce::ValueTree tree) const
{
    if (! tree.isValid())
        return;
    // The tree shares its node with the caller's, which therefore receives the values.
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (keyFor (i), (double) probabilities[(size_t) i].load (std::memory_order_relaxed), nullptr);
}
