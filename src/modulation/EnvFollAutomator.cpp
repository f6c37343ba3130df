/*
 * Turns a block of audio into one 0..1 control value. For each sample, process averages two
 * channel magnitudes, converts the result to dB, maps the dB window onto 0..1, writes that into a
 * ring which supplies the held level, and moves a linear ramp towards the held level in a domain
 * warped by the slope exponent. Ramp, ring and follower carry over between blocks. Edits arrive
 * through the parameters and the atomic window, which process reads before its sample loop.
 */
#include "EnvFollAutomator.h"
#include "core/MidiParam.h"
#include "ui/modulation/EnvFollAutoEditor.h"
#include <cmath>

namespace
{
    constexpr float floorDb = -100.0f;
    /** Amplitudes below this read as the -100 dB floor without a logarithm. */
    constexpr float floorAmplitude = 1.0e-5f;
}

EnvFollAutomator::EnvFollAutomator() : AutoMod (2)
{
    attackParam = makeParameter ("Attack", "ms", { 0.1f, 6000.0f, 0.0f, 0.3f }, 0.05f, "A");
    attackParam->applyValue (0.3f, false);
    releaseParam = makeParameter ("Release", "ms", { 1.0f, 5000.0f, 0.0f, 0.3f }, 0.3f, "R");
    releaseParam->setRealValue (500.0f);
    attackSlopeParam = makeParameter ("Attack Slope", "%", { -100.0f, 100.0f }, 0.3f, "slope");
    attackSlopeParam->setRealValue (0.0f);
    releaseSlopeParam = makeParameter ("Release Slope", "%", { -100.0f, 100.0f }, 0.7f, "slope");
    releaseSlopeParam->setRealValue (0.0f);
    holdParam = makeParameter ("Hold", "ms", { 0.1f, 100.0f, 0.0f, 0.3f }, 0.05f, "hold");
    holdParam->applyValue (0.3f, false);

    holdRing.assign ((size_t) holdCapacity, 0.0f);
    holdLength = computeHoldLength();

    // The listeners are added later, on the message thread; the weak reference turns the callback
    // into a no-op if the object has gone by then.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<EnvFollAutomator> (this)]
    {
        if (auto* self = weak.get())
            for (auto* p : { self->attackParam.get(), self->releaseParam.get(), self->attackSlopeParam.get(),
                             self->releaseSlopeParam.get(), self->holdParam.get() })
                p->addChangeListener (self);
    });
}

EnvFollAutomator::~EnvFollAutomator()
{
    // Cleared first, so that a registration still pending finds null instead of an object being
    // destroyed.
    masterReference.clear();
    for (auto* p : { attackParam.get(), releaseParam.get(), attackSlopeParam.get(), releaseSlopeParam.get(), holdParam.get() })
        p->removeChangeListener (this);
}

juce::Component* EnvFollAutomator::createEditor()
{
    return new EnvFollAutoEditor (this);
}

void EnvFollAutomator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Every parameter, "Hold" included, is read afresh at each block start.
}

// Slopes of +100 and -100 give the reciprocal exponents 2 and 0.5, and 0 gives a straight ramp.
float EnvFollAutomator::slopeExponent (float v) noexcept
{
    if (v > 0.0f)
        return 1.0f + v / 100.0f;
    if (v < 0.0f)
        return 1.0f / (1.0f - v / 100.0f);
    return 1.0f;
}

int EnvFollAutomator::computeHoldLength() const
{
    const auto samples = (double) holdParam->getValueObject()->getValue() * getSharedSampleRate() / 1000.0;
    // 10 ms at 48 kHz gives 480 samples. The lower limit of 1 keeps the modulo in process from
    // dividing by zero when a short hold truncates to 0.
    return juce::jlimit (1, holdCapacity, (int) samples);
}

void EnvFollAutomator::takeUpHoldLength (int wanted) noexcept
{
    const auto current = holdLength.load();
    if (wanted == current)
        return;
    // Entries that come back into use hold nothing from an earlier, longer ring.
    for (int i = current; i < wanted; ++i)
        holdRing[(size_t) i] = 0.0f;
    holdLength = wanted;
    // After shrinking, the old write position could lie beyond the new length, so writing restarts
    // at the front.
    holdWrite = 0;
}

float EnvFollAutomator::toRampDomain (float value, float exponent) const noexcept
{
    return (value == 0.0f || exponent == 1.0f) ? value : std::pow (value, 1.0f / exponent);
}

void EnvFollAutomator::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    // Called before the empty-buffer test, so it also sees blocks without audio. When it returns
    // false, the ring, the ramp and the published levels stay as they were.
    if (! advanceTransport (numSamples))
        return;
    if (buffer.getNumChannels() == 0 || numSamples == 0)
        return;

    const auto sr = getSharedSampleRate();
    takeUpHoldLength (computeHoldLength());
    const auto length = holdLength.load();

    const auto attackLength = (int) (attackParam->getValueObject()->getValue() * sr / 1000.0);
    const auto releaseLength = (int) (releaseParam->getValueObject()->getValue() * sr / 1000.0);
    const auto ea = slopeExponent (attackSlopeParam->getValueObject()->getValue());
    const auto er = slopeExponent (releaseSlopeParam->getValueObject()->getValue());

    // The window is read once, as one pair: an edit between two samples cannot split it.
    const auto window = range.load();
    const auto lo = window.minimum, hi = window.maximum;
    const auto span = hi - lo;
    const bool emptyWindow = ! (span > 0.0f);

    // The running ramp takes up a changed time, and the first rise after construction has
    // its attack (the length is otherwise set only when the direction turns).
    rampLength = rising ? attackLength : releaseLength;

    // The ring is scanned once per block. Inside the loop m can rise but not fall, so a maximum
    // that leaves the ring lowers the held level at the next block start.
    float m = 0.0f;
    for (int i = 0; i < length; ++i)
        m = juce::jmax (m, holdRing[(size_t) i]);

    // A mono block reads its one channel for both sides.
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (juce::jmin (1, buffer.getNumChannels() - 1));

    for (int i = 0; i < numSamples; ++i)
    {
        // Magnitudes are taken before averaging, so channels of opposite sign do not cancel: 0.5
        // and -0.5 give 0.5.
        const auto a = 0.5f * std::abs (right[i]) + 0.5f * std::abs (left[i]);
        // An amplitude of 0.1 reads as -20 dB, which a window of -60..0 maps to about 0.667. A NaN
        // fails the comparison and reads as the floor.
        const auto t = a > floorAmplitude ? juce::jmax (floorDb, 20.0f * std::log10 (a)) : floorDb;

        peakLevel *= 0.975f;
        if (a > peakLevel)
            peakLevel = a;

        float y;
        // Without a positive span there is nothing to divide by, so the window acts as a threshold
        // at its upper bound.
        if (emptyWindow)
            y = t > hi ? 1.0f : 0.0f;
        else
            y = (juce::jlimit (lo, hi, t) - lo) / span;

        holdRing[(size_t) holdWrite] = y;
        holdWrite = (holdWrite + 1) % length;
        m = juce::jmax (y, m);

        // A turn drops the rest of the old ramp and restarts from the present output, converted
        // with the new direction's exponent; this keeps the output continuous when the two slopes
        // differ.
        if (m > follower && ! rising)
        {
            rising = true;
            rampCountdown = 0;
            rampLength = attackLength;
            rampCurrent = rampTarget = toRampDomain (follower, ea);
        }
        else if (m <= follower && rising)
        {
            rising = false;
            rampCountdown = 0;
            rampLength = releaseLength;
            rampCurrent = rampTarget = toRampDomain (follower, er);
        }

        // The ramp runs in the warped domain towards the held level taken into it, so the
        // output ends on the held level whatever the slope.
        const auto e = rising ? ea : er;
        const auto target = toRampDomain (m, e);
        // A moved target restarts the full ramp time from the current position: 480 samples from 0
        // to 0.48 give a step of 0.001. The tolerance stops rounding noise from restarting it.
        if (std::abs (target - rampTarget) > 1.0e-6f)
        {
            rampTarget = target;
            // A time shorter than one sample truncates to 0; the ramp then jumps, which also
            // avoids dividing by zero.
            if (rampLength <= 0)
            {
                rampCurrent = target;
                rampCountdown = 0;
            }
            else
            {
                rampCountdown = rampLength;
                rampStep = (target - rampCurrent) / (float) rampLength;
            }
        }

        if (rampCountdown > 0)
        {
            --rampCountdown;
            // The last step takes the target itself, so rounding summed over the steps leaves no
            // remainder.
            rampCurrent = rampCountdown == 0 ? rampTarget : rampCurrent + rampStep;
        }

        const auto c = juce::jlimit (0.0f, 1.0f, rampCurrent);
        follower = e == 1.0f ? c : std::pow (c, e);
    }

    peak.store (peakLevel, std::memory_order_relaxed);
    heldLevel.store (m, std::memory_order_relaxed);
    followerValue.store (follower, std::memory_order_relaxed);
    outputValue = follower;
}

void EnvFollAutomator::getState (juce::ValueTree tree)
{
    for (auto* p : { attackParam.get(), releaseParam.get(), attackSlopeParam.get(), releaseSlopeParam.get(),
                     holdParam.get(), rangeParam.get(), syncParam.get() })
        p->saveState (tree);
    const auto r = getRange();
    tree.setProperty ("envRange_min", r.minimum, nullptr);
    tree.setProperty ("envRange_max", r.maximum, nullptr);
}

void EnvFollAutomator::setState (juce::ValueTree tree)
{
    for (auto* p : { attackParam.get(), releaseParam.get(), attackSlopeParam.get(), releaseSlopeParam.get(),
                     holdParam.get(), rangeParam.get(), syncParam.get() })
        p->loadState (tree);

    // Each bound pushes the other along, so the window never inverts.
    auto r = getRange();
    const auto finiteOr = [] (const juce::var& v, float fallback)
    {
        const auto f = (float) (double) v;
        return std::isfinite (f) ? f : fallback;
    };
    // Missing or non-finite bounds fall back to -60 and 0. A saved pair of -20 and -40 ends as
    // -40..-40, because the maximum, read last, pulls the minimum down; process then treats it as
    // a threshold.
    r.minimum = finiteOr (tree.getProperty ("envRange_min", -60.0f), -60.0f);
    r.maximum = juce::jmax (r.maximum, r.minimum);
    r.maximum = finiteOr (tree.getProperty ("envRange_max", 0.0f), 0.0f);
    r.minimum = juce::jmin (r.minimum, r.maximum);
    setRange (r.minimum, r.maximum);
}
