#pragma once

#include "AutoMod.h"
#include "effects/time_colour/WaveGenerator.h"
#include <juce_events/juce_events.h>
#include <memory>

/** The LFO modulator (type 1): once per block, the phase follows the transport position
    and one value of the shared generator's table becomes the output.

    Threads: process runs on the audio thread and writes only the generator's atomics; the
    change callback runs on the message thread and is where the unit fallback happens. */
class WaveGenAutomator : public AutoMod,
                         public juce::ChangeListener
{
public:
    WaveGenAutomator();
    ~WaveGenAutomator() override;

    /** Audio thread. */
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void setState (juce::ValueTree tree) override;
    void getState (juce::ValueTree tree) override;
    juce::Component* createEditor() override;

    /** The rate in hertz from "Freq" and the shared transport; 0 while no rate applies. */
    double computeRate() const;
    /** Sets the generator's phase delta from the rate. Any thread; changes no parameter. */
    void updateRate();

    MidiParam& getFreqParam() noexcept { return *freqParam; }
    MidiParam& getAmpParam() noexcept { return *ampParam; }
    MidiParam& getOffsetParam() noexcept { return *offsetParam; }
    MidiParam& getPhaseParam() noexcept { return *phaseParam; }
    MidiParam& getSkewParam() noexcept { return *skewParam; }
    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** The generator's volume that "Amp" and "Range" give (half for a unipolar range). */
    float controlledVolume() const noexcept;

    std::shared_ptr<WaveGenerator> generator;
    std::unique_ptr<MidiParam> freqParam, ampParam, offsetParam, phaseParam, skewParam;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenAutomator)
};
