#pragma once

#include "core/PacedPoll.h"
#include "core/InternalPlugin.h"
#include "core/LinearRamp.h"
#include "core/LockFreeQueue.h"
#include "TolvaneEQAP.h"
#include <array>

/** The built-in "Compressor" effect (type id 40): downward or upward compression or
    expansion with a Bezier soft knee, peak or RMS detection with optional automatic release,
    look-ahead, a side-chain input, stereo link, mid/side processing with a detector per
    component and automatic make-up gain. Also embedded by the multiband compressor.

    The editor writes the plain state fields (mode, mid/side choices, audition) and reads the
    five queues; everything the audio thread shares with it is atomic or queued. */
class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr int compressorTypeId = 40;

    /** Parameter indexes in the processor's array. */
    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, thresholdIndex, ratioIndex, attackIndex,
        releaseIndex, kneeIndex, lookaheadIndex, postGainIndex, autoMakeupIndex, sidechainIndex,
        midSideModeIndex, stereoLinkIndex, autoReleaseIndex, usePeakIndex, softClipIndex,
        saturationIndex, tanhSaturationIndex, enableEqIndex, numParams
    };

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    /** Sizes the look-ahead ring (half a second at sampleRate), the work buffers and the
        meters, and reports the look-ahead latency. */
    void prepare (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    /** Audio thread. The buffer carries the main input in channels 0 and 1 and, when it has
        more, the side-chain in channels 2 and 3. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Keeps the host's side-chain channels for the detector, then runs the block path. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;
    juce::Component* createUI() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** Static curve: how many dB a detector level x (linear) is lowered by; negative values
        raise it. Reads the parameters and the mode. Any thread. */
    float computeGainReduction (float x) const noexcept;

    /** The same curve for explicit settings, level in dB (already limited to -100 and above). */
    static float gainReductionDb (float levelDb, float threshold, float ratio, float kneeDb, int mode) noexcept;

    /** The linear gain the detector applies for an envelope (linear level) at the given
        settings: 10^(-d/20) of the curve's reduction d, 0 below -100 dB. Computed with a
        polynomial logarithm and exponential that stay within 2e-5 dB of the curve. Any
        thread. */
    static float detectorGain (float envelope, float threshold, float ratio, float kneeDb, int mode) noexcept;

    /** detectorGain of each of the n envelopes in env, into g: the same values, several at
        a time. Any thread. */
    static void detectorGains (const float* env, float* g, int n, float threshold, float ratio, float kneeDb,
                               int mode) noexcept;

    void setMode (int mode) noexcept { compressorMode = mode; }

    /** The delay that "Lookahead" asks for at the shared sample rate, in samples. */
    int getLookaheadSamples() const noexcept;
    /** True while the latency upkeep sleeps, nothing having changed. Message thread. */
    bool isUpkeepAsleep() const noexcept { return upkeepPoll.isWatched(); }

    MidiParam* getParamAt (ParamIndex i) const noexcept { return paramPtrs[(size_t) i]; }

    // ---- editor queues (audio thread writes, one view reads) ----
    LockFreeQueue& getGainQueue() noexcept { return *gainQueue; }
    LockFreeQueue& getEnvelopeQueue() noexcept { return *envelopeQueue; }
    LockFreeQueue& getOperatingPointQueue() noexcept { return *operatingPointQueue; }
    LockFreeQueue& getInputHistoryQueue() noexcept { return *inputHistoryQueue; }
    LockFreeQueue& getOutputHistoryQueue() noexcept { return *outputHistoryQueue; }

    /** The equaliser that filters only the detector signal (its bands alone run). */
    TolvaneEQAP detectorEq;

    /** Detector envelope of channel j (linear level). Audio thread, or while idle. */
    float getEnvelope (int j) const noexcept { return envelope[(size_t) (j & 1)]; }

    // ---- state fields the editor writes ----
    /** 0 downward compression, 1 upward compression, 2 downward expansion, 3 upward expansion. */
    std::atomic<int> compressorMode { 0 };
    /** Which detector's gain the mid and the side get: 0 mid, 1 side, 2 none. */
    std::atomic<int> midCompBy { 0 };
    std::atomic<int> sideCompBy { 2 };
    std::atomic<bool> useMidSideMode { false };
    /** The output is the detector signal (to hear what the detector hears). */
    std::atomic<bool> audition { false };

    /** Level-history steps per second: each history queue receives one value per
        sample rate / zoom samples. Any thread; the next block uses it. */
    void setHistoryZoom (float stepsPerSecond) noexcept
    {
        historyZoom = juce::jlimit (minHistoryZoom, maxHistoryZoom, stepsPerSecond);
    }
    float getHistoryZoom() const noexcept { return historyZoom.load (std::memory_order_relaxed); }

    static constexpr float minHistoryZoom = 20.0f, maxHistoryZoom = 2000.0f, defaultHistoryZoom = 100.0f;
    /** Samples between two values of the trail queues. */
    static constexpr int trailPeriod = 20;

protected:
    void parameterValueChanged (int index, float value) override;

private:
    /** A gain that moves linearly to its target over a fixed number of steps. */
    struct GainSmoother : LinearRamp
    {
        GainSmoother() : LinearRamp { 0.0f, 0.0f } {}
        int stepsToTarget = 0;

        /** Ramps unless the target is already (nearly) there. */
        void setTarget (float t) noexcept;
        void reset (int steps) noexcept
        {
            stepsToTarget = steps;
            settle();
        }
    };

    /** The detector's short RMS and peak window: the last samples it saw, oldest first
        (zeros after a size change). Audio thread. */
    struct ShortWindow
    {
        static constexpr int maxSize = 64;
        std::array<float, maxSize> history {};
        int size = 1;
        void setSize (int n) noexcept;
        /** RMS and peak of the window after each of the n samples of x (either output may
            be null); work holds maxSize + n floats. */
        void measure (const float* x, int n, float* work, float* rms, float* peak) noexcept;
    };

    /** Sliding RMS over a long window, for the level history: the squares are stored as
        they come and summed only when the RMS is read (a few times a second). */
    struct LongRms
    {
        juce::HeapBlock<float> ring;
        int capacity = 0, size = 1, pos = 0, count = 0;
        void allocate (int n);
        void setSize (int n) noexcept;
        void push (float x) noexcept;
        float rms() const noexcept;
    };

    struct Settings
    {
        float threshold, ratio, knee;
        int mode;
    };

    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n);
    void computeGains (int n, const Settings& s, bool playing);
    /** detectorGains four at a time for one mode; returns how many it did. */
    template <int mode>
    static int detectorGains4 (const float* env, float* g, int n, float threshold, float ratio, float kneeDb) noexcept;
    void runDetectorEq (int n);
    Settings readSettings() const noexcept;
    float paramValue (ParamIndex i) const noexcept { return paramPtrs[(size_t) i]->getValueObject()->getValue(); }
    bool isPlaying() const noexcept;
    /** Message thread: reports the look-ahead as latency when it changed. */
    void updateLatency();
    void upkeep();
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;

    std::array<MidiParam*, numParams> paramPtrs {};

    juce::AudioBuffer<float> lookaheadRing;
    int ringWritePos = 0;
    juce::AudioBuffer<float> detectorBuffer, dryBuffer, sidechainCopy;
    std::array<juce::HeapBlock<float>, 2> gains;
    // Detector work: each channel's window RMS and peak, channel 0's envelope, the window's
    // samples with their history.
    std::array<juce::HeapBlock<float>, 2> rmsWork, peakWork;
    juce::HeapBlock<float> envelopeWork, windowWork;
    int capacity = 0;       // samples per chunk the work buffers hold
    int sidechainSamples = 0; // host side-chain samples kept for this block (0: none)
    std::array<float, 2> envelope { 0.0f, 0.0f };
    std::array<ShortWindow, 2> detectorMeters;
    std::array<LongRms, 2> historyMeters;
    LockFreeQueue::Ptr gainQueue, envelopeQueue, operatingPointQueue, inputHistoryQueue, outputHistoryQueue;
    float meterGain = 0.0f;
    int meterCount = 0, historyCount = 0, trailCount = 0;
    std::atomic<float> historyZoom { defaultHistoryZoom };
    GainSmoother postGain;
    float ownSampleRate = 44100.0f;
    std::atomic<bool> latencyCheckDue { false };

    /** Reports a look-ahead that host automation changed as the latency, only once it changed or a look was asked for. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           100, 100, 100 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
