#pragma once

#include "core/InternalPlugin.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include <array>
#include <functional>
#include <memory>

/** One of the delay's two taps: a ten-second ring, a band-pass filter on its echo and the
    positions and gains it carries from block to block. Audio thread, except where the
    delay prepares it. */
struct DelayTap
{
    AutoFilterProcessor filter;
    float lastFeedbackGain = 0.0f;
    double delaySamples = 1000.0;
    double offsetSamples = 0.0;
    double prevDelaySamples = 1000.0;
    /** offsetSamples as it was in the previous block. */
    double prevOffsetSamples = 0.0;
    juce::AudioBuffer<float> ringBuffer { 2, 10240 };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    double writePos = 0.0;
    std::array<double, 2> lastOutGain { 0.0, 0.0 };
    /** Samples the work buffer was allocated for. */
    int workCapacity = 512;

    // The tap's parameters, in array order.
    MidiParam* gain = nullptr;
    MidiParam* feedback = nullptr;
    MidiParam* time = nullptr;
    MidiParam* offset = nullptr;
    MidiParam* pan = nullptr;
    MidiParam* sweep = nullptr;
    MidiParam* res = nullptr;
    MidiParam* filterGain = nullptr;
    MidiParam* lfoFreq = nullptr;
    MidiParam* lfoAmount = nullptr;
    MidiParam* lfoSkew = nullptr;
    MidiParam* lfoOffset = nullptr;
};

/** The built-in "Delay" (type id 4): two independent taps on the same input, each with its
    level, feedback, tempo-synced time and extra offset, pan, a band-pass filter on its echo
    and an LFO (a modulator of the delay, locked in slot 0 or 1) that sweeps the filter. The
    dry signal and the summed taps are mixed by "Dry" and "Wet".

    Threads: prepare and process on the audio thread (prepare while it is idle); state load
    and save on the load/save thread while the block path skips process. Every gain change
    is a ramp over one block; a silent tap costs nothing. */
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int delayTypeId = 4;
    /** Longest delay line. */
    static constexpr double ringSeconds = 10.0;

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 10.0; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    /** Sets each tap's delay and offset in samples from its Time and Offset parameters,
        the shared tempo and time signature and the shared sample rate. Audio thread. */
    void computeTapTimes();

    DelayTap& getTap (int index) noexcept { return *taps[(size_t) juce::jlimit (0, 1, index)]; }
    MidiParam* getWetParam() const noexcept { return wet; }
    MidiParam* getDryParam() const noexcept { return dry; }

    /** The wall clock in milliseconds that the pause detection reads; replaceable (tests). */
    std::function<juce::int64()> clock { [] { return juce::Time::currentTimeMillis(); } };

protected:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void buildTap (int index);
    void applyLfoRouting();
    /** Adds the tap's echo back into its ring, before the filter. Audio thread. */
    void writeFeedback (DelayTap& tap, int numSamples, int ringLength);
    void processFilter (DelayTap& tap, juce::MidiBuffer& midi);
    static double toMilliseconds (float value, const juce::String& units, double tempo, int numerator) noexcept;

    std::array<std::unique_ptr<DelayTap>, 2> taps;
    float lastDryGain = 0.0f;
    juce::int64 lastProcessTime = 0;
    juce::MidiBuffer tapMidi;
    std::atomic<bool> routingPending { false };

    MidiParam* enabledLink = nullptr;
    MidiParam* wet = nullptr;
    MidiParam* dry = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
