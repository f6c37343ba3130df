#pragma once

#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "FFTProcessor.h"
#include "FilterBand.h"
#include "LimiterProcessor.h"
#include "UmbrechtCurves.h"
#include <cmath>
#include <vector>

/** The built-in "Umbrecht" (type id 19): cuts one band out of the signal between "Lo
    Crossover" and "Hi Crossover", drives it, applies the gain that the transfer curves
    (bank A morphing to bank B) give for its detected level, adds the rest of the spectrum
    back unless the band is auditioned alone, and limits the result.

    Threads: process runs on the audio thread with lock-free level windows of its own (no
    meter locks); the editor's views read six lock-free queues. Crossover corrections of
    the editor's changes run on the thread that changed the parameter. */
class UmbrechtAP : public InternalPlugin
{
public:
    static constexpr int umbrechtTypeId = 19;
    static constexpr float minHistoryZoom = 20.0f, maxHistoryZoom = 2000.0f, defaultHistoryZoom = 600.0f;

    /** Parameter indexes. */
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, loIndex, hiIndex, morphIndex, driveIndex, attackIndex,
        releaseIndex, smoothIndex, postGainIndex, autoMakeupIndex, autoReleaseIndex, usePeakIndex
    };

    /** Queue indexes for getQueue. */
    enum Queue
    {
        bandOutputQueue = 0, // envelope x smoothed gain, dB -60..0, while playing
        gainQueue,           // smoothed gain, dB -60..+60, while playing
        envelopeQueue,       // envelope, linear
        operatingPointQueue, // envelope x smoothed gain, linear
        inputHistoryQueue,   // input RMS after PreGain, dB -60..+20, while playing
        outputHistoryQueue,  // output RMS before PostGain, dB -60..+20, while playing
        numQueues
    };

    UmbrechtAP();
    ~UmbrechtAP() override;

    const juce::String getName() const override { return "Umbrecht"; }
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    /** Designs the four crossover filters from the crossover parameters. */
    void designFilters();

    /** The editor's bank buttons and morph switch: stored in the state tree ("bankB",
        "morphEnabled"); the morph switch also enables or disables "Morph". Message thread. */
    void setBankB (bool useBankB);
    void setMorphEnabled (bool enabled);
    /** The morph amount the audio thread uses: "Morph" while it is enabled, else 0 or 1
        for the selected bank. */
    float getMorphAmount() const noexcept;

    /** History steps per second of the editor's level history (20 .. 2000). Any thread. */
    void setHistoryZoom (float stepsPerSecond) noexcept
    {
        historyZoom = juce::jlimit (minHistoryZoom, maxHistoryZoom, stepsPerSecond);
    }
    float getHistoryZoom() const noexcept { return historyZoom.load (std::memory_order_relaxed); }

    UmbrechtCurves& getCurves() noexcept { return curves; }
    FFTProcessor& getAnalyser() noexcept { return analyser; }
    SimpleLimiter& getLimiter() noexcept { return limiter; }
    LockFreeQueue& getQueue (int which) noexcept { return *queues[(size_t) juce::jlimit (0, numQueues - 1, which)]; }
    MidiParam* getParamNamed (const juce::String& id) const;

    /** Audition the band alone (the editor's "audition" button). */
    std::atomic<bool> bandOnly { false };
    std::atomic<bool> useMidSideMode { false };
    std::atomic<int> midCompBy { 0 }, sideCompBy { 2 };

protected:
    void parameterValueChanged (int index, float value) override;

private:
    /** A sliding window of the last W samples: RMS and peak (of the magnitudes). Sized off
        the audio thread; pushes never allocate. */
    struct Window
    {
        /** Allocates w samples and uses them all. Not the audio thread. */
        void setSize (int w);
        /** Uses the first w (at most the allocated) samples, cleared. Never allocates. */
        void setLength (int w) noexcept;
        void push (float x) noexcept;
        float rms() const noexcept { return size > 0 ? (float) std::sqrt (juce::jmax (0.0, sumSquares) / size) : 0.0f; }
        float peak() const noexcept;
        std::vector<float> ring;
        int size = 0, write = 0;
        double sumSquares = 0.0;
    };

    void processChunk (juce::AudioBuffer<float>& buffer) noexcept;
    void detect (int numSamples) noexcept;
    static float toGain (float dB) noexcept { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }
    bool isPlaying() const noexcept;

    FFTProcessor analyser;
    FilterBand loLowPass, hiLowPass, loHighPass, hiHighPass;
    SimpleLimiter limiter;
    UmbrechtCurves curves;
    juce::AudioBuffer<float> bandBuffer, dryBuffer, restBuffer;
    std::array<std::vector<float>, 2> gains;
    std::array<float, 2> envelope {}, smoothedGain {}, inputRms {};
    std::array<Window, 2> detectors, historyWindows;
    float historyWindowZoom = 0.0f; // the zoom the history windows are sized for; audio thread
    LinearRamp preGainRamp { 0.0f, 0.0f }, driveRamp { 0.0f, 0.0f }, postGainRamp { 0.0f, 0.0f };
    int rampSteps = 0; // the gain ramps' length
    std::array<LockFreeQueue::Ptr, numQueues> queues;
    int meterCount = 0, historyCount = 0;
    int capacity = 0;
    float designedLo = -1.0f, designedHi = -1.0f;
    std::atomic<bool> bankB { false };
    std::atomic<float> historyZoom { defaultHistoryZoom };

    MidiParam *preGain = nullptr, *loParam = nullptr, *hiParam = nullptr, *morphParam = nullptr,
              *driveParam = nullptr, *attackParam = nullptr, *releaseParam = nullptr, *smoothParam = nullptr,
              *postGain = nullptr, *autoMakeup = nullptr, *autoRelease = nullptr, *usePeak = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UmbrechtAP)
};
