/*
 * Turns the transport position into one modulation value per audio block. The position in the
 * song, not a running counter, gives the phase, so jumping to the same place yields the same phase
 * while tempo, rate and "Phase" are unchanged. Parameters reach the shared generator by two paths:
 * change messages update its increment, volume, skew and phase target, and process sets increment,
 * volume, offset and phase again before it reads a value. Saving and loading go through the
 * parameters first and the generator second.
 */
#include "WaveGenAutomator.h"
#include "core/Tempo.h"
#include "core/Constants.h"
#include "core/MidiParam.h"
#include "ui/modulation/AutoLfoEditor.h"
#include <cmath>

namespace
{
    constexpr double automatorTwoPi = juce::MathConstants<double>::twoPi;

    double tempoOf (const juce::Optional<juce::AudioPlayHead::PositionInfo>& pos)
    {
        // 120 stands in both when there is no position and when the position has no tempo. The
        // result is later a divisor.
        return usableBpm (pos.hasValue() ? pos->getBpm().orFallback (120.0) : 120.0);
    }

}

WaveGenAutomator::WaveGenAutomator() : AutoMod (1)
{
    juce::NormalisableRange<float> hz (0.1f, 10.0f);
    // With a skew of 0.5 the slider position is squared: the middle gives 0.1 + 9.9 * 0.25 = 2.575
    // Hz, which leaves more travel for slow rates.
    hz.skew = 0.5f;
    freqParam = AutoMod::makeParameterAt ("Freq", "Hz", hz, 0.5f, 1.0f);
    juce::NormalisableRange<float> bars (1.0f / 64.0f, 2.0f);
    bars.skew = skewForCentre (0.5f, bars.start, bars.end);
    freqParam->setModeRange (ParameterValueObject::beatMode, bars, false);
    ampParam = AutoMod::makeParameterAt ("Amp", "%", { 0.0f, 100.0f }, 0.5f, 50.0f);
    offsetParam = AutoMod::makeParameterAt ("Offset", "", { 0.0f, 1.0f }, 0.0f, 0.0f);
    phaseParam = AutoMod::makeParameterAt ("Phase", juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")), { -180.0f, 180.0f }, 0.5f, 0.0f);
    skewParam = AutoMod::makeParameterAt ("Skew", "%", { -100.0f, 100.0f }, 0.5f, 0.0f);

    // A modulation source keeps the hard edges of square and saw.
    generator = std::make_shared<WaveGenerator>();
    generator->useBlep = false;
    generator->requestRender();

    // Listening starts later, from the message loop. The weak reference covers a modulator deleted
    // before that call arrives.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<WaveGenAutomator> (this)]
    {
        if (auto* self = weak.get())
            for (auto* p : { self->freqParam.get(), self->ampParam.get(), self->skewParam.get(), self->phaseParam.get() })
                p->addChangeListener (self);
    });

    updateRate();
}

WaveGenAutomator::~WaveGenAutomator()
{
    // Cleared first, so that a registration still waiting in the message queue finds null.
    masterReference.clear();
    for (auto* p : { freqParam.get(), ampParam.get(), skewParam.get(), phaseParam.get() })
        p->removeChangeListener (this);
}

double WaveGenAutomator::computeRate() const
{
    // In beat mode the value is a length in bars and needs the shared play head to become hertz;
    // otherwise it is hertz already.
    const auto value = (double) freqParam->getValueObject()->getValue();
    if (freqParam->getValueObject()->isBeatMode() || freqParam->getUnits() == "meas")
    {
        return shared->playHead.getFrequencyForBars (value);
    }
    return value;
}

void WaveGenAutomator::updateRate()
{
    const auto sr = shared->sampleRate.load();
    // Before a sample rate is known the generator keeps its former increment, which also avoids a
    // division by zero.
    if (sr <= 0.0)
        return;
    // Radians per sample: 1 Hz at 48000 gives about 0.000131.
    generator->setIncrement ((float) (automatorTwoPi * computeRate() / sr));
}

void WaveGenAutomator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == freqParam.get())
    {
        const auto units = freqParam->getUnits();
        if (units != "meas" && units != "Hz")
            freqParam->setUnits ("Hz");
        updateRate();
    }
    else if (source == ampParam.get())
    {
        generator->volume = controlledVolume();
    }
    else if (source == skewParam.get())
    {
        generator->setSkew (skewParam->getValueObject()->getValue() / 100.0f);
    }
    else if (source == phaseParam.get())
    {
        generator->setSampleRate ((float) getSharedSampleRate());
        generator->setPhaseTarget (phaseParam->getValueObject()->getValue() * juce::MathConstants<float>::pi / 180.0f);
    }
}

void WaveGenAutomator::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    advanceTransport (buffer.getNumSamples());
    updateRate();

    const auto pos = playHead.getPosition();
    const auto sr = getSharedSampleRate();
    const auto bpm = tempoOf (pos);
    // With no musical position the phase stays at the song's start, moved only by "Phase".
    const auto ppq = pos.hasValue() && pos->getPpqPosition().hasValue() ? *pos->getPpqPosition() : 0.0;

    // Cycles since the song's start: the time of the position in samples times the delta.
    const auto samples = ppq * 60.0 / bpm * sr;
    const auto delta = (double) generator->getToneIncrement();
    const auto cycles = samples * delta / automatorTwoPi;
    // floor, unlike truncation, also wraps positions before the start: -0.25 cycles becomes 0.75.
    const auto c = cycles - std::floor (cycles);

    const bool bipolar = rangeParam->getValueObject()->getValue() != 0.0f;
    generator->offset = bipolar ? 0.0f : 1.0f;
    generator->volume = controlledVolume();

    // The offset is read from "Phase" itself so that a change applies from the next block.
    const auto phase = (double) phaseParam->getValueObject()->getValue() * juce::MathConstants<double>::pi / 180.0;
    // "Phase" can be as low as -pi, so a full turn is added to keep the argument of fmod positive.
    // At 120 bpm, 1 Hz and ppq 3, 1.5 s have passed: c is 0.5, and a "Phase" of 90 degrees gives
    // 1.5 pi.
    generator->setPhase ((float) std::fmod (c * automatorTwoPi + phase + automatorTwoPi, automatorTwoPi));
    outputValue = generator->getNextModValue();
}

void WaveGenAutomator::getState (juce::ValueTree tree)
{
    for (auto* p : { freqParam.get(), ampParam.get(), skewParam.get(), phaseParam.get(), offsetParam.get(), rangeParam.get(), syncParam.get() })
        p->saveState (tree);
    generator->getState (tree);
    // What plays, not what the last block or change message left: a save right after a load
    // gives the same bytes as one made later.
    tree.setProperty ("volume", (double) controlledVolume(), nullptr);
}

float WaveGenAutomator::controlledVolume() const noexcept
{
    const bool bipolar = rangeParam->getValueObject()->getValue() != 0.0f;
    // An "Amp" of 50 gives 0.5 when bipolar and 0.25 when unipolar.
    return juce::jlimit (0.0f, 1.0f, ampParam->getValueObject()->getValue() / 100.0f * (bipolar ? 1.0f : 0.5f));
}

void WaveGenAutomator::setState (juce::ValueTree tree)
{
    for (auto* p : { freqParam.get(), ampParam.get(), skewParam.get(), phaseParam.get(), offsetParam.get(), rangeParam.get(), syncParam.get() })
        p->loadState (tree);
    const auto child = tree.getChildWithName ("WaveGenProcessor");
    generator->setState (child.isValid() ? child : tree);
    // Set after the generator has loaded, so that "Amp" and "Range" decide the volume and not the
    // stored one.
    generator->volume = controlledVolume();
    updateRate();
}

juce::Component* WaveGenAutomator::createEditor()
{
    return new AutoLfoEditor (this);
}
