/*
 * Turns seven parameters into an envelope level between 0 and 1, held in four shared fields: the
 * stage, the time elapsed in it, the level and the gate. Parameter values become milliseconds and
 * a linear sustain level in updateStageTimes. Owners call noteOn or noteOff and then advance once
 * per block or applyToBuffer, while process makes the same stage changes itself by comparing the
 * block's RMS with the trigger level. Stage timing lives in step and the curve formulas in
 * levelInStage. When an attack or release begins, the stage is set first and getElapsedForLevel
 * then finds the matching time, so the envelope carries on from its present level.
 */
#include "ADSR_Generator.h"
#include <limits>
#include "core/Tempo.h"
#include "core/MidiParam.h"
#include "core/Constants.h"
#include "ui/modulation/AutoADSREditor.h"

namespace
{
    std::unique_ptr<MidiParam> makeParam (const juce::String& name, const juce::String& label, const juce::String& units,
                                          juce::NormalisableRange<float> range, float defaultNormalised)
    {
        auto p = std::make_unique<MidiParam> (name, range);
        p->setLabel (label);
        p->getValueObject()->setUnits (units);
        p->getValueObject()->setDefault (defaultNormalised, true);
        return p;
    }

    /** Beat lengths a time parameter may be switched to, in measures. */
    void addBeatMode (MidiParam& p)
    {
        juce::NormalisableRange<float> bars (1.0f / 64.0f, 4.0f);
        // The skew is set for a centre of a quarter measure; on a linear range the centre would be
        // about two measures, leaving little travel for the short lengths.
        bars.skew = skewForCentre (0.25f, bars.start, bars.end);
        p.setModeRange (ParameterValueObject::beatMode, bars, false);
    }
}

ADSR_Generator::ADSR_Generator() : AutoMod (3)
{
    // A skew of 0.3 gives the short times most of the travel: halfway along this range is about
    // 595 ms, not 3000 ms.
    attackParam = makeParam ("Attack", "A", "ms", { 0.1f, 6000.0f, 0.0f, 0.3f }, 0.05f);
    attackParam->applyValue (0.3f, false);
    decayParam = makeParam ("Decay", "D", "ms", { 0.1f, 5000.0f, 0.0f, 0.3f }, 0.1f);
    decayParam->applyValue (0.3f, false);
    sustainParam = makeParam ("Sustain", "S", "dB", { -80.0f, 0.0f }, 0.66f);
    sustainParam->setSkewForCentre (-6.0f);
    sustainParam->setRealValue (-12.0f);
    releaseParam = makeParam ("Release", "R", "ms", { 1.0f, 5000.0f, 0.0f, 0.3f }, 0.3f);
    releaseParam->setRealValue (500.0f);
    attackSlopeParam = makeParam ("Attack Slope", "slope", "%", { -100.0f, 100.0f }, 0.3f);
    decaySlopeParam = makeParam ("Decay Slope", "slope", "%", { -100.0f, 100.0f }, 0.7f);
    releaseSlopeParam = makeParam ("Release Slope", "slope", "%", { -100.0f, 100.0f }, 0.7f);
    // Zero on the -100 to 100 range is the normalised value 0.5, for which bezier returns t
    // itself, so the segments start out straight.
    for (auto* slope : { attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get() })
        slope->setRealValue (0.0f);
    for (auto* timeParam : { attackParam.get(), decayParam.get(), releaseParam.get() })
        addBeatMode (*timeParam);

    // The listeners are registered on the message thread; a posted call that arrives after
    // destruction finds its weak reference cleared.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ADSR_Generator> (this)]
    {
        if (auto* self = weak.get())
            for (auto* p : { self->attackParam.get(), self->decayParam.get(), self->sustainParam.get(), self->releaseParam.get(),
                             self->attackSlopeParam.get(), self->decaySlopeParam.get(), self->releaseSlopeParam.get() })
                p->addChangeListener (self);
    });

    // Replaces the fields' initial 1000 ms times and 0.1 sustain with the parameters' starting
    // values, without waiting for the listeners to be registered.
    updateStageTimes();
}

ADSR_Generator::~ADSR_Generator()
{
    // Done before the members are destroyed, so the call posted by the constructor gets null if it
    // runs later.
    masterReference.clear();
    for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                     attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get() })
        p->removeChangeListener (this);
}

// ---- configuration ---------------------------------------------------------------------

float ADSR_Generator::timeFrom (const MidiParam& p, float current) const
{
    // Converts a time parameter to milliseconds according to its present units. The lower clamp of
    // 0.1 ms also keeps the stage times above zero, which matters because the curves divide by
    // them.
    const auto units = p.getUnits();
    const auto value = p.getValueObject()->getValue();
    if (units == "ms")
        return juce::jlimit (0.1f, 10000.0f, value);
    if (units == "meas")
    {
        const auto bpm = (float) usableBpm (shared->playHead.getBpm());
        auto beats = (float) shared->playHead.getTimeSigNumerator();
        // Without this fallback a numerator of zero would make the division below infinite and
        // collapse the time to 0.1 ms.
        if (beats <= 0.0f)
            beats = 4.0f;
        // The inner quotient is measures per second. At 120 bpm with four beats it is 0.5, so a
        // quarter measure gives 500 ms; four measures at 60 bpm would be 16000 ms and are cut to
        // 10000.
        return juce::jlimit (0.1f, 10000.0f, value / (bpm / (beats * 60.0f)) * 1000.0f);
    }
    // Units other than these two leave the stage time as it was.
    return current;
}

// Gives the sustain as a linear level: -12 dB becomes about 0.251 and 50 % becomes 0.5, while a
// value in other units is taken as a level already. The -80 dB bottom still gives 0.0001, so it
// does not count as the zero level that ends a note.
float ADSR_Generator::sustainFrom() const
{
    const auto units = sustainParam->getUnits();
    const auto value = sustainParam->getValueObject()->getValue();
    float s = value;
    if (units == "dB")
        s = value > -100.0f ? std::pow (10.0f, value / 20.0f) : 0.0f;
    else if (units == "%")
        s = value / 100.0f;
    return juce::jlimit (0.0f, 1.0f, s);
}

// The four values are stored one by one, so a block running on another thread can see some new and
// some old. process and applyToBuffer call this for each block they handle, which lets times in
// measures follow the tempo; advance does not.
void ADSR_Generator::updateStageTimes()
{
    attackTime = timeFrom (*attackParam, attackTime);
    decayTime = timeFrom (*decayParam, decayTime);
    releaseTime = timeFrom (*releaseParam, releaseTime);
    sustainLevel = sustainFrom();
}

void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (sampleRate <= 0.0f)
        return;
    // Only the value behind the changed parameter is recomputed. The slopes have no branch because
    // the curves read their parameters directly.
    if (source == attackParam.get())
        attackTime = timeFrom (*attackParam, attackTime);
    else if (source == decayParam.get())
        decayTime = timeFrom (*decayParam, decayTime);
    else if (source == releaseParam.get())
        releaseTime = timeFrom (*releaseParam, releaseTime);
    else if (source == sustainParam.get())
        sustainLevel = sustainFrom();
    // Sent for slope changes too, so this envelope's own listeners hear of every parameter that
    // alters its shape.
    sendChangeMessage();
}

// Stage times are in milliseconds and do not depend on the rate; it only converts sample counts to
// time. process takes the shared rate itself, so this matters to owners that call advance or
// applyToBuffer.
void ADSR_Generator::setSampleRate (int rate)
{
    if (rate <= 0)
        return;
    sampleRate = (float) rate;
    updateStageTimes();
}

void ADSR_Generator::setSustainEnabled (bool shouldSustain)
{
    // Read at the moment the attack ends, so a decay or sustain already running is not cut short.
    sustainEnabled = shouldSustain;
    sendChangeMessage();
}

// These three setters change the working time but not its parameter, so the value lasts until the
// next updateStageTimes.
void ADSR_Generator::setAttackTime (float ms) { attackTime = juce::jlimit (0.1f, 10000.0f, ms); }
void ADSR_Generator::setDecayTime (float ms) { decayTime = juce::jlimit (0.1f, 10000.0f, ms); }
void ADSR_Generator::setReleaseTime (float ms) { releaseTime = juce::jlimit (0.1f, 10000.0f, ms); }

void ADSR_Generator::setSustainLevel (float newLevel)
{
    newLevel = juce::jlimit (0.0f, 1.0f, newLevel);
    if (newLevel != sustainLevel)
        sustainLevel = newLevel;
}

void ADSR_Generator::reset()
{
    // The elapsed time can stay as it is, since the next note or trigger derives it from the
    // level, now zero.
    stage = idle;
    gate = false;
    level = 0.0f;
    sendChangeMessage();
}

// ---- curves ----------------------------------------------------------------------------

float ADSR_Generator::bezier (float t, float q) noexcept
{
    // Every q gives 0 at t = 0 and 1 at t = 1, so a slope bends a segment without moving its ends.
    // At t = 0.5, q = 0 gives 0.25, q = 0.5 gives 0.5 and q = 1 gives 0.75. The clamp holds the
    // end value when a block overshoots its stage. For q within 0 to 1 the curve does not turn
    // back, which the search in getElapsedForLevel relies on.
    t = juce::jlimit (0.0f, 1.0f, t);
    return 2.0f * q * (t - t * t) + t * t;
}

float ADSR_Generator::attackCurve (float t) const noexcept
{
    // The slope is reversed here but not in fallCurve, so a positive slope pulls rising and
    // falling segments alike below the straight line: at +100 % both are at 0.25 halfway through.
    return bezier (t, 1.0f - attackSlopeParam->getNormalisedValue());
}

float ADSR_Generator::fallCurve (float t, const MidiParam& slope) const noexcept
{
    return bezier (t, slope.getNormalisedValue());
}

// Unlike levelInStage, the decay here runs from 1 to 0 without being scaled to the sustain level.
float ADSR_Generator::getStageCurve (int stageNumber, float ms) const
{
    switch (stageNumber)
    {
        case attack:  return attackCurve (ms / attackTime);
        case decay:   return 1.0f - fallCurve (ms / decayTime, *decaySlopeParam);
        case release: return 1.0f - fallCurve (ms / releaseTime, *releaseSlopeParam);
        case sustain: return sustainLevel;
        default:      return 0.0f;
    }
}

// Inverts the curve by trying 101 points, so the answer is accurate to one percent of the stage. A
// straight 1000 ms attack at level 0.305 gives 310 ms, the first point above it. The stage must
// already be the new one; stages other than attack and release start at 0.
float ADSR_Generator::getElapsedForLevel() const
{
    if (stage == attack)
    {
        // The strict comparison below would skip to the one percent point when starting from
        // silence.
        if (level <= 0.0f)
            return 0.0f;
        if (level >= 1.0f)
            return attackTime;
        for (int k = 0; k <= 100; ++k)
        {
            const auto e = (float) k / 100.0f * attackTime;
            if (attackCurve (e / attackTime) > level)
                return e;
        }
        return attackTime;
    }
    if (stage == release)
    {
        // An envelope already at zero gets the full time, so the next step ends the release.
        if (level <= 0.0f)
            return releaseTime;
        for (int k = 0; k <= 100; ++k)
        {
            const auto e = (float) k / 100.0f * releaseTime;
            if (level > 1.0f - fallCurve (e / releaseTime, *releaseSlopeParam))
                return e;
        }
        return releaseTime;
    }
    return 0.0f;
}

// ---- triggering ------------------------------------------------------------------------

void ADSR_Generator::noteOn (bool resetLevel)
{
    // Set before getElapsedForLevel, which inverts the curve of the current stage. When the level
    // is kept, a new note climbs on from it instead of jumping to zero.
    stage = attack;
    gate = true;
    if (resetLevel)
        level = 0.0f;
    elapsed = getElapsedForLevel();
}

void ADSR_Generator::noteOff()
{
    // The gate stays open during the release and closes when that ends. Called while idle at level
    // 0, this starts a release that the next step finishes.
    stage = release;
    elapsed = getElapsedForLevel();
}

bool ADSR_Generator::isGateOpen()
{
    if (stage == idle)
        return false;
    // This query also ends the note: a level of zero means finished, even in a sustain set to 0.
    // The attack is exempt because it begins at zero.
    if (level <= 0.0f && stage != attack)
    {
        stage = idle;
        gate = false;
        return false;
    }
    return gate;
}

// ---- block and sample paths -------------------------------------------------------------

float ADSR_Generator::levelInStage() const noexcept
{
    switch (stage)
    {
        case attack:  return attackCurve (elapsed / attackTime);
        // The fall is scaled to the room above the sustain: with a sustain of 0.25, a straight
        // decay is at 0.625 halfway.
        case decay:   return sustainLevel + (1.0f - sustainLevel) * (1.0f - fallCurve (elapsed / decayTime, *decaySlopeParam));
        case sustain: return sustainLevel;
        // The release curve always spans 1 to 0; a release from a lower level joins it partway, at
        // the elapsed time noteOff or process has set.
        case release: return 1.0f - fallCurve (elapsed / releaseTime, *releaseSlopeParam);
        default:      return 0.0f;
    }
}

void ADSR_Generator::step (float ms, bool holdWithoutSustain) noexcept
{
    // At most one stage change happens per call, however long the time step is.
    elapsed += ms;
    if (stage == attack)
    {
        if (elapsed >= attackTime)
        {
            if (sustainEnabled)
            {
                // The overshoot is carried into the decay. With a 10 ms attack and a block of 11.6
                // ms, the decay begins 1.6 ms in.
                elapsed -= attackTime;
                stage = decay;
            }
            else
            {
                // The gate is left as it is here, which is why isGateOpen tests for idle first.
                stage = holdWithoutSustain ? sustain : idle;
            }
        }
    }
    else if (stage == decay)
    {
        if (elapsed >= decayTime)
        {
            elapsed = 0.0f;
            stage = sustain;
        }
    }
    else if (stage == release)
    {
        if (elapsed >= releaseTime)
        {
            stage = idle;
            gate = false;
            elapsed = 0.0f;
        }
    }
    // Worked out after any stage change, so a finished release gives exactly 0, the value the
    // end-of-note tests look for.
    level = levelInStage();
}

float ADSR_Generator::advance (int numSamples)
{
    // While idle only the clock runs on. 512 samples at 44100 Hz count as about 11.6 ms.
    if (stage == idle)
    {
        elapsed += (float) numSamples * 1000.0f / sampleRate;
        return level;
    }
    step ((float) numSamples * 1000.0f / sampleRate, false);
    return level;
}

float ADSR_Generator::blockRms (const juce::AudioBuffer<float>& buffer, int channel)
{
    // A mono block reads its one channel for both sides.
    const auto channels = buffer.getNumChannels();
    // With no channels the index below would be -1.
    if (channels == 0 || buffer.getNumSamples() == 0)
        return 0.0f;
    return buffer.getRMSLevel (juce::jmin (channel, channels - 1), 0, buffer.getNumSamples());
}

namespace
{
/** A block's RMS for the meter, equal to blockRms's to within the last bits: four sums in
    turn, so the adds do not wait on each other. */
float quickRms (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    const auto channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels == 0 || n == 0)
        return 0.0f;
    const float* d = buffer.getReadPointer (juce::jmin (channel, channels - 1));
    double sums[4] = {};
    int i = 0;
    // A block of 10 samples puts 8 through this loop and leaves 2 for the next one, which adds
    // them to the first sum.
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += (double) (d[i + k] * d[i + k]);
    for (; i < n; ++i)
        sums[0] += (double) (d[i] * d[i]);
    return (float) std::sqrt ((sums[0] + sums[1] + sums[2] + sums[3]) / n);
}
} // namespace

void ADSR_Generator::applyToBuffer (juce::AudioBuffer<float>& buffer)
{
    updateStageTimes();

    // A finished envelope silences every channel and skips the sample loop. An attack may start at
    // zero and must go through.
    if (level == 0.0f && stage != attack)
    {
        stage = idle;
        buffer.clear();
        outputLevel = 0.0f;
        return;
    }

    // Channels past the second are not multiplied by the envelope.
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    const auto& dbRange = sustainParam->getNormalisableRange();
    const auto stepMs = 1000.0f / sampleRate;

    // A level held from one sample to the next (the sustain) keeps its gain: the
    // conversion is worked out again only when the level moves.
    float gainLevel = std::numeric_limits<float>::quiet_NaN(), gain = 0.0f;
    float* out[2] = { nullptr, nullptr };
    for (int ch = 0; ch < channels; ++ch)
        out[ch] = buffer.getWritePointer (ch);
    const int n = buffer.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        if (stage == sustain)
        {
            // The sustain holds its level to the block's end: only its clock moves.
            level = sustainLevel;
            // The NaN start value equals nothing, so the first sample always works out its gain.
            if (! (level == gainLevel))
            {
                gainLevel = level;
                // The level is used as a position on the sustain parameter's range, not as a gain.
                // With the centre at -6 dB, level 0.5 gives -6 dB and a gain of about 0.501.
                const auto db = dbRange.snapToLegalValue (dbRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, level)));
                gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
            }
            // Nothing reads the sustain's clock: a release or a new note starts its own
            // from the level.
            elapsed += stepMs * (float) (n - i);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::multiply (out[ch] + i, gain, n - i);
            // Nothing in this loop ends a sustain, so the rest of the block has been handled in
            // one multiplication.
            break;
        }

        // The envelope moves before the gain is applied, so the first sample is already one step
        // into the curve.
        step (stepMs, true);

        if (! (level == gainLevel))
        {
            gainLevel = level;
            const auto db = dbRange.snapToLegalValue (dbRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, level)));
            gain = db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
        }
        for (int ch = 0; ch < channels; ++ch)
            out[ch][i] *= gain;
    }

    // A mono block reads channel 0 for both halves, so the mean is that channel's own RMS.
    outputLevel = 0.5f * quickRms (buffer, 1) + 0.5f * quickRms (buffer, 0);
}

void ADSR_Generator::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // While the transport is stopped the envelope freezes and the last output value stays.
    if (! advanceTransport (buffer.getNumSamples()))
        return;

    sampleRate = (float) getSharedSampleRate();
    updateStageTimes();

    const auto lvl = 0.5f * blockRms (buffer, 0) + 0.5f * blockRms (buffer, 1);
    inputLevel = lvl;
    const auto trigger = triggerLevel.load();

    // Must come before the trigger test: an envelope that has faded to zero with its gate open
    // becomes idle here, so a loud block can start it again.
    if (stage != idle && level <= 0.0f && stage != attack)
    {
        stage = idle;
        gate = false;
    }

    if (gate && (stage == attack || stage == decay || stage == sustain))
    {
        // Both comparisons are strict. With a trigger of 0.5, a block at 0.6 starts the attack,
        // one at 0.4 releases it and one at exactly 0.5 changes nothing.
        if (trigger > lvl)
        {
            stage = release;
            elapsed = getElapsedForLevel();
        }
    }
    else if (lvl > trigger)
    {
        // Reached from idle or from a release still sounding; the latter climbs again from its
        // present level.
        stage = attack;
        gate = true;
        elapsed = getElapsedForLevel();
    }

    // The stage chosen above already applies to this block, and the output is the level at its
    // end.
    outputValue = advance (buffer.getNumSamples());
}

// ---- state -------------------------------------------------------------------------------

void ADSR_Generator::getState (juce::ValueTree tree)
{
    // The list must match the one in setState, or a parameter would be saved and not restored.
    for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                     attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get(), rangeParam.get(), syncParam.get() })
        p->saveState (tree);
    tree.setProperty ("triggerLevel", triggerLevel.load(), nullptr);
}

void ADSR_Generator::setState (juce::ValueTree tree)
{
    for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                     attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get(), rangeParam.get(), syncParam.get() })
        p->loadState (tree);
    // A state without this key keeps the present trigger level.
    triggerLevel = (float) tree.getProperty ("triggerLevel", triggerLevel.load());
    // Brings the working values in line at once, without waiting for the parameters' change
    // messages.
    updateStageTimes();
}

juce::Component* ADSR_Generator::createEditor()
{
    return new AutoADSREditor (this);
}
