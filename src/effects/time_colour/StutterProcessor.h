#pragma once

#include "core/PacedPoll.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "engine/ReleaseTail.h"
#include "engine/VarispeedReader.h"
#include "CircularBuffer.h"
#include <atomic>
#include <limits>
#include <vector>

/** The built-in "Stutter" (type id 52): keeps the last bar of its input in a ring aligned to
    the bar (ring index = position in the bar), cuts a grain out of it and repeats that grain
    at a speed set in semitones (or percent), optionally stepping it through the bar after
    each repeat. The input passes through the "thru" strip, the grains through the "stutter"
    strip; both are summed into the block.

    Threads: prepare and process run on the audio thread (prepare while it is idle).
    Parameter changes, from any thread, only post requests (atomics) that the next block
    applies at its start, so a press is heard within one block. The ring, its half copies
    and the grain are preallocated with headroom; when a tempo needs a longer bar than they
    hold, a message-thread timer builds larger ones and the audio thread swaps them in at a
    block start, passing the input through and starting nothing until then. */
class StutterProcessor : public InternalPlugin
{
public:
    static constexpr int stutterTypeId = 52;

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. MIDI is not used. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    /** Resets the current range of "Grain Move"'s active mode; nothing is read. */
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree) override {}

    /** "Grain Length" / "Grain Window" in samples ("meas" x bar length, "ms" x rate / 1000).
        Any thread. */
    float getGrainLengthSamples() const;
    float getGrainWindowSamples() const;

    /** The shared bar length in samples (MySharedData::getSamplesPerBar), at least 2.
        Any thread. */
    int computeBarLength() const;

    // ---- what the editor reads and sets (any thread) ----
    /** Ring index just behind the last block written. */
    int getWritePos() const noexcept { return writePosShared.load (std::memory_order_relaxed); }
    int getGrainStart() const noexcept { return grainStartShared.load (std::memory_order_relaxed); }
    /** Ring length in use, 0 before preparing. */
    int getBarLength() const noexcept { return barLengthShared.load (std::memory_order_relaxed); }
    /** Length of the rendered grain in samples, 0 before the first one. */
    int getRenderedGrainLength() const noexcept { return grainLengthShared.load (std::memory_order_relaxed); }
    float getSpeedTarget() const noexcept { return speedTargetShared.load (std::memory_order_relaxed); }
    /** How far the grain has played, samples of the ring from the grain start. */
    float getGrainPlayOffset() const noexcept { return grainReadShared.load (std::memory_order_relaxed); }
    /** A decimated copy of the input (bar length / 1000 samples apart) for the bar view. */
    LockFreeQueue::Ptr getWaveformQueue() const noexcept { return waveformQueue; }
    /** "Gate": while on, a new grain mutes the thru signal (10 ms ramps); switching it on
        opens the gate. */
    void setGateEnabled (bool shouldGate) noexcept;
    bool isGateEnabled() const noexcept { return gateEnabled.load(); }
    /** "Dynamics": brings the grains to the input's level, within 1/8 to 8 times. */
    void setDynamicsEnabled (bool shouldMatch) noexcept { dynamicsEnabled = shouldMatch; }
    bool isDynamicsEnabled() const noexcept { return dynamicsEnabled.load(); }
    /** Asks for a grain at a ring position (-1: the current write position) at the next
        block start. */
    void requestGrainStart (int position) noexcept;

    AudioNode& getThruNode() noexcept { return thruNode; }
    AudioNode& getStutterNode() noexcept { return stutterNode; }

    MidiParam* getGrainLengthParam() const noexcept { return grainLength; }
    MidiParam* getGrainWindowParam() const noexcept { return grainWindow; }
    MidiParam* getGrainFreqParam() const noexcept { return grainFreq; }
    MidiParam* getGrainMoveParam() const noexcept { return grainMove; }
    MidiParam* getGrainPositionParam() const noexcept { return grainPosition; }
    MidiParam* getFadeLengthParam() const noexcept { return fadeLength; }

    /** Storage swaps made for longer bars (tests, diagnostics). */
    std::atomic<int> storageSwaps { 0 };

protected:
    void parameterValueChanged (int index, float value) override;

private:
    /** Everything whose size follows the bar length. */
    struct BarStorage
    {
        BarStorage (int barCapacity, int grainCapacity);
        juce::AudioBuffer<float> ringBuffer, ringCopy, grainBuffer;
        int barCapacity = 0, grainCapacity = 0;
    };

    static int grainCapacityFor (int barCapacity, double sampleRate) noexcept;
    int barLengthOr (int fallback) const noexcept;
    void upkeep();
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;

    /** Adopts a new bar length: true when the storage holds it (ring, copy and grain are
        then cleared), false when larger storage has been asked for. */
    bool useBarLength (int newLength) noexcept;
    void applyRequests() noexcept;
    void startGrain (int position) noexcept;
    void renderGrain() noexcept;
    void advanceGrain() noexcept;
    float speedFromFreq() const noexcept;
    bool isOn() const noexcept;
    double getBarPosition() const noexcept;
    void pushWaveform (const juce::AudioBuffer<float>& block) noexcept;
    static float stereoRms (const juce::AudioBuffer<float>& b, int n) noexcept;

    VarispeedReader varispeedReader;
    std::vector<float> speeds;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> speed { 1.0f };
    StorageHandover<BarStorage> storage;
    juce::AudioBuffer<float> readBuffer, outBuffer;
    int barLength = 0;    // L, audio thread
    int grainLengthUsed = 0; // G, audio thread
    int writePos = 0;
    int grainStart = 0;
    double grainReadPos = 0.0;
    int waveformOffset = 0;
    bool wasOn = false;
    float lastSpeed = 1.0f;
    double preparedRate = 0.0;
    int maxBlock = 0;

    LockFreeQueue::Ptr waveformQueue;
    AudioNode thruNode { "thru" };
    AudioNode stutterNode { "stutter" };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gateGain { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dynamicsGain { 1.0f };
    ReleaseTail releaseTail;

    std::atomic<bool> gateEnabled { false }, dynamicsEnabled { false };

    // Requests from other threads, taken at the next block start.
    static constexpr int noRequest = std::numeric_limits<int>::min();
    std::atomic<int> pendingStart { noRequest };
    std::atomic<bool> pendingRender { false };
    std::atomic<bool> pendingReadReset { false };
    std::atomic<bool> pendingGateOpen { false };

    // Published for the editor and the storage timer.
    std::atomic<int> writePosShared { 0 }, grainStartShared { 0 }, barLengthShared { 0 }, grainLengthShared { 0 };
    std::atomic<float> speedTargetShared { 1.0f }, grainReadShared { 0.0f };
    std::atomic<int> neededBarLength { 0 };
    std::atomic<int> storageBarCapacity { 0 };
    std::atomic<double> storageRate { 44100.0 };

    MidiParam* enabledLink = nullptr;
    MidiParam* mixLink = nullptr;
    MidiParam* grainLength = nullptr;
    MidiParam* grainWindow = nullptr;
    MidiParam* grainFreq = nullptr;
    MidiParam* grainMove = nullptr;
    MidiParam* grainPosition = nullptr;
    MidiParam* fadeLength = nullptr;
    MidiParam* thruLink = nullptr;
    MidiParam* stuttersLink = nullptr;

    /** Grows the bar storage and frees the replaced one off the audio thread, only while either waits. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           50, 50, 50 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
