#pragma once

#include "core/InternalPlugin.h"
#include "WaveGenerator.h"
#include <atomic>
#include <memory>

class WaveGeneratorGraph;

/** An LFO as a processor: the block it outputs is its oscillator's signal; the input is
    discarded. Owned by effects that read channel 0 of its work buffer after each block.

    Threads: parameter changes arrive on the message thread, which is also the only place
    where a parameter is changed by this class (the unit fallback of "Freq"). The audio
    thread reads the cached unit kinds and the generator's atomics only. */
class WaveGenProcessor : public InternalPlugin
{
public:
    /** How "Freq" is read. */
    enum class FreqUnit
    {
        bars,      // "meas"
        hertz,     // "Hz"
        semitones, // "semis"
        seconds,   // "sec": the value is the rate itself
        millis,    // "ms": the value / 1000
        other      // anything else: treated as half a bar
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void releaseResources() override {}
    juce::Component* createUI() override;
    /** A waveform graph on the shared generator with X bound to parameter 0 and Y to
        parameter 1 (each left unbound when missing); the caller owns it. Message thread. */
    WaveGeneratorGraph* createWaveGraph();
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Sets up the oscillator as an audio-rate carrier: band-limited steps, "Freq" in
        semitones, "Amp" in dB. Message thread. */
    void configureAsCarrier();

    /** The oscillator's frequency in hertz from "Freq" and the shared transport. */
    double computeFrequency() const;
    /** Sets the generator's increment from "Freq"; does nothing without a play head or
        without a shared sample rate. Any thread; changes no parameter. */
    void updateFrequency();
    /** Re-reads how "Freq" and "Amp" are read after an owner has changed their units or
        quantisation (the parameters' change messages need a play head). Message thread. */
    void refreshUnits() { cacheUnits(); }

    /** Channel 0 holds the modulation signal after each block. */
    const juce::AudioBuffer<float>& getLfoBuffer() const noexcept { return lfoBuffer; }
    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }

    MidiParam* getFreqParam() const noexcept { return freqParam; }
    MidiParam* getAmpParam() const noexcept { return ampParam; }
    MidiParam* getWarpParam() const noexcept { return warpParam; }
    MidiParam* getPhaseParam() const noexcept { return phaseParam; }
    MidiParam* getToneParam() const noexcept { return toneParam; }
    MidiParam* getToneDepthParam() const noexcept { return toneDepthParam; }
    MidiParam* getPitchOffsetParam() const noexcept { return pitchOffsetParam; }

    static FreqUnit unitFromText (const juce::String& units) noexcept;

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void renderLfo (int numSamples) noexcept;
    void realignPhase (const juce::AudioPlayHead::PositionInfo& pos) noexcept;
    /** Message thread: refreshes the cached unit kinds from the parameters' unit texts. */
    void cacheUnits();
    double getRate() const noexcept;

    std::shared_ptr<WaveGenerator> generator;
    juce::AudioBuffer<float> lfoBuffer { 2, 1024 };
    int lfoCapacity = 1024;
    float lastTempo = 0.0f;
    bool lastPlaying = false;
    float lastGain = 0.0f;

    std::atomic<int> freqUnit { (int) FreqUnit::hertz };
    std::atomic<bool> ampInDb { false };

    MidiParam* freqParam = nullptr;
    MidiParam* ampParam = nullptr;
    MidiParam* warpParam = nullptr;
    MidiParam* phaseParam = nullptr;
    MidiParam* toneParam = nullptr;
    MidiParam* toneDepthParam = nullptr;
    MidiParam* pitchOffsetParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
