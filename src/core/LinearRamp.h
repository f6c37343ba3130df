#pragma once

#include <utility>

/** A gain that moves in a straight line to its target over a given number of samples,
    advanced a block at a time. Audio thread. */
struct LinearRamp
{
    float current = 1.0f, target = 1.0f, step = 0.0f;
    int samplesLeft = 0;

    /** Heads for a new target over length samples; with length 0 it jumps there. */
    void setTarget (float newTarget, int length) noexcept
    {
        if (newTarget != target)
            rampTo (newTarget, length);
    }

    /** As setTarget, also towards the present target: for owners with their own test of
        what counts as a change. */
    void rampTo (float newTarget, int length) noexcept
    {
        target = newTarget;
        samplesLeft = length;
        if (length > 0)
            step = (target - current) / (float) length;
        else
            current = target;
    }

    /** Ends any ramp at its target. */
    void settle() noexcept
    {
        current = target;
        samplesLeft = 0;
    }

    /** Current and target become v, with no ramp. */
    void jumpTo (float v) noexcept
    {
        current = target = v;
        samplesLeft = 0;
        step = 0.0f;
    }

    /** Moves by a block of n samples; returns the gains at its start and its end. */
    std::pair<float, float> advance (int n) noexcept
    {
        const float start = current;
        if (samplesLeft > n)
        {
            current += (float) n * step;
            samplesLeft -= n;
        }
        else
        {
            current = target;
            samplesLeft = 0;
        }
        return { start, current };
    }
};
