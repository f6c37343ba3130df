#pragma once

#include "core/InternalPlugin.h"
#include "FilterBand.h"
#include "FFTProcessor.h"
#include "LimiterProcessor.h"

class WaveGenAutomator;

/** The built-in "AutoFilter" (type id 2): one FilterBand of any of its eight types with one
    to eight stages, whose frequency, gain and resonance glide over 50 ms and whose
    frequency an LFO modulator, locked in modulator slot 0, sweeps.

    Other effects embed one as their filter section: they pick the type and order with
    setFilterType / setOrder, drive "Freq", "Res" and "Gain" through getFreqParam() and its
    siblings, and save it as a child with InternalPlugin::saveToTree / loadFromTree.

    Threads: process and its redesigns run on the audio thread; "Res" and "Gain" changes
    redesign on the thread that made them (the band publishes designs lock-free); the
    response curve is computed on the message thread. */
class AutoFilterProcessor : public InternalPlugin
{
public:
    static constexpr int autoFilterTypeId = 2;

    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Type 1..8 (0 counts as 1) and stage count 1..8; each re-applies the type (Q range,
        "Gain" enabled) and redesigns. Message thread. */
    void setFilterType (int type);
    void setOrder (int order);
    /** Q range and "Gain" enabled state for the band's type and order, then a design.
        Nothing while the shared sample rate is 0. */
    void applyFilterType();
    /** Designs the band in double precision from the ramps' current values. Any thread. */
    void designFilter();

    /** Recomputes the band's response over numPoints mel-spaced points when it changed.
        Message thread. */
    void refreshResponseCurve (int numPoints);
    /** The response as a path of (point index, negated dB). Message thread. */
    juce::Path getResponsePath();

    FilterBand& getBand() noexcept { return band; }
    /** The spectrum of the output, for the editor. */
    FFTProcessor& getAnalyser() noexcept { return analyser; }
    /** Runs only while this filter is a top processor. */
    SimpleLimiter& getLimiter() noexcept { return limiter; }
    /** The LFO in modulator slot 0. */
    WaveGenAutomator* getLfo() const noexcept { return lfo; }
    MidiParam* getFreqParam() const noexcept { return freqParam; }
    MidiParam* getResParam() const noexcept { return resParam; }
    MidiParam* getGainParam() const noexcept { return gainParam; }
    MidiParam* getLfoFreqParam() const noexcept { return lfoFreqParam; }
    MidiParam* getLfoAmpParam() const noexcept { return lfoAmpParam; }
    MidiParam* getLfoWarpParam() const noexcept { return lfoWarpParam; }
    MidiParam* getLfoPhaseParam() const noexcept { return lfoPhaseParam; }

    /** Number of designs the process step made (tests, diagnostics). */
    std::atomic<int> processDesigns { 0 };

protected:
    void parameterValueChanged (int index, float value) override;

private:
    juce::AudioBuffer<float> scratch { 2, 512 };
    SimpleLimiter limiter;
    FilterBand band;
    FFTProcessor analyser;
    WaveGenAutomator* lfo = nullptr; // owned by the modulator list, locked in slot 0
    MidiParam* freqParam = nullptr;
    MidiParam* resParam = nullptr;
    MidiParam* gainParam = nullptr;
    MidiParam* lfoFreqParam = nullptr;
    MidiParam* lfoAmpParam = nullptr;
    MidiParam* lfoWarpParam = nullptr;
    MidiParam* lfoPhaseParam = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
