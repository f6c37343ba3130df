#pragma once

#include "FilterBand.h"
#include "FFTProcessor.h"
#include "LimiterProcessor.h"

/** The parametric equaliser "Tolvane EQ" (type id 6): ten filter bands in series, then
    "Post Gain" and a limiter section. Three analysers show the input, the output and their
    difference; they are fed only while an editor's views watch them. The editor draws every
    band's curve and the whole equaliser's.

    A band follows its parameters in partial steps: each block moves it n / L of the way
    (L = 50 ms), redesigning it from its ramps. As a compressor's detector it runs its bands
    only (detectorOnly): no analysers, no all-pass twin, no Post Gain and no limiter.

    Threads: process on the audio thread; band designs from either thread reach the filters
    lock-free (FilterBand). Parameter ranges and enabled states change only on the message
    thread (updateBandFilter, applyBandFilterType, state loads). */
class TolvaneEQAP : public InternalPlugin
{
public:
    static constexpr int tolvaneTypeId = 6;
    static constexpr int numBands = 10;

    TolvaneEQAP();
    ~TolvaneEQAP() override;

    const juce::String getName() const override { return "Tolvane EQ"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Bands only: every band in use and enabled follows its parameters and filters the
        buffer. The detector path of a compressor; also what process runs while
        detectorOnly is set. Audio thread. */
    void processBands (juce::AudioBuffer<float>& buffer) noexcept;
    /** Run as a detector equaliser (bands only). */
    std::atomic<bool> detectorOnly { false };

    /** The band's parameters become its ramp targets (changes of 0.001 or less ignored). */
    void readBandParameters (int band) noexcept;
    /** Redesigns the band from its ramps (ending their glide); the Q range and the gain
        parameter's enabled state follow the type. Message thread. */
    void updateBandFilter (int band);
    /** Type 0 becomes 1; the Q range and gain switch follow the type; then updateBandFilter.
        Message thread. */
    void applyBandFilterType (int band);
    /** Recomputes every band's response and the whole curve at numPoints mel-spaced
        frequencies, then empties the paths on the message thread. Message thread. */
    void refreshResponseCurves (int numPoints);
    /** The curve of a band (or, for -1, the whole equaliser): x = point index, y = dB. */
    juce::Path getResponsePath (int band);
    /** Counts the refreshes that changed a response, so a view can tell an unchanged curve
        without drawing it. Message thread. */
    juce::uint64 getResponseGeneration() const noexcept { return responseGeneration; }

    /** Sizes each of the three analysers to milliseconds / 1000 x its own sample rate (the
        equaliser's rate, else 44.1 kHz, before it is prepared), which the analyser raises to
        a power of two; nothing for 0 ms or less. Message thread. */
    void setFFTLength (float milliseconds);

    /** Makes a band the selected one (-1 for none) and announces it; a band not in use
        first comes into use, enabled, at the middle of the frequency range (800 Hz).
        Nothing when it is already selected. Message thread. */
    void selectBand (int index);

    FilterBand& getBand (int index) noexcept { return bands[(size_t) index]; }
    MidiParam* getFrequencyParam (int band) noexcept { return getParam (2 + 3 * band); }
    MidiParam* getGainParam (int band) noexcept { return getParam (3 + 3 * band); }
    MidiParam* getQParam (int band) noexcept { return getParam (4 + 3 * band); }
    MidiParam* getPostGainParam() noexcept { return postGain; }
    const juce::Array<double>& getTotalResponse() const noexcept { return totalResponse; }
    const juce::Array<double>& getResponseFrequencies() const noexcept { return frequencies; }

    SimpleLimiter limiter;
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;
    int selectedBand = -1;

private:
    /** The audio-thread part of a redesign: the design alone. */
    void redesignBand (int band) noexcept;
    void setTypeDependentRanges (int band);
    double ownSampleRate() const noexcept;

    std::array<FilterBand, numBands> bands;
    MidiParam* postGain = nullptr;
    float previousOutputGain = 0.0f;
    juce::AudioBuffer<float> inputCopy;
    int inputCapacity = 0;

    juce::Array<double> frequencies, magnitudeScratch, totalResponse;
    juce::Path totalPath;
    /** Per band: whether it was in use and enabled at the last response refresh. */
    std::array<bool, numBands> shownAtRefresh {};
    juce::uint64 responseGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEQAP)
};
