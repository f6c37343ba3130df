#pragma once

#include "core/PacedPoll.h"
#include "core/InternalPlugin.h"
#include "core/LockFreeQueue.h"
#include "effects/dynamics_eq/AutoFilterProcessor.h"
#include "modulation/ADSR_Generator.h"
#include "ChanceSequence.h"
#include "CircularBuffer.h"
#include <atomic>

/** The built-in glitch effect "Grizzet" (type id 11): records the last two bars of its input
    and, on the sixteenths of a bar that its chance sequence lets fire, replays a slice of
    the previous bar several times, each repeat quieter than the last, optionally reversed
    or pitched with a glide back to normal speed. The replayed (wet) signal runs through a
    band-pass auto filter swept by an LFO modulator of the effect, is shaped by an envelope
    that opens when a step fires and releases when one does not, and is added to the input.

    Threads: prepare and process on the audio thread (prepare while it is idle); the editor
    writes the step probabilities (atomics) on the message thread. The ring is preallocated
    with headroom; a tempo that needs more is served by a message-thread timer, and until
    the larger ring is swapped in at a block start only the input is heard. */
class GlitchProcessor : public InternalPlugin
{
public:
    static constexpr int glitchTypeId = 11;

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Grizzet"; }
    void releaseResources() override {}
    /** Repeats x the slice length; 0 before preparing. */
    double getTailLengthSeconds() const override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepare (double sampleRate, int blockSize) override;
    /** Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUI() override;
    void saveExtraState (juce::ValueTree tree) override;
    void loadExtraState (juce::ValueTree tree) override;

    ChanceSequence& getChances() noexcept { return chances; }
    AutoFilterProcessor& getFilter() noexcept { return filter; }
    ADSR_Generator& getEnvelope() noexcept { return envelope; }
    AudioNode& getDryNode() noexcept { return dryNode; }
    AudioNode& getWetNode() noexcept { return wetNode; }
    /** Reseeds the reverse and pitch draws (tests, reproducible renders). */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** The shared bar length in samples (MySharedData::getSamplesPerBar), at least 16.
        Any thread. */
    int computeBarLength() const;
    /** The ring's length in use, two bars. */
    int getRingLength() const noexcept { return ringLengthShared.load(); }

    MidiParam* getLengthParam() const noexcept { return lengthParam; }
    MidiParam* getRepeatsParam() const noexcept { return repeatsParam; }
    MidiParam* getDecayParam() const noexcept { return decayParam; }
    MidiParam* getReverseParam() const noexcept { return reverseParam; }
    MidiParam* getPitchChanceParam() const noexcept { return pitchChanceParam; }
    MidiParam* getPitchShiftParam() const noexcept { return pitchShiftParam; }
    MidiParam* getPitchRampParam() const noexcept { return pitchRampParam; }

    std::atomic<int> storageSwaps { 0 };

    // ---- what the buffer view reads (any thread); the ring itself stays the audio thread's ----
    /** The ring is summarised in this many equal sections, whatever its length. */
    static constexpr int numLevelSections = 1024;
    /** Pairs (section index, mean square of channel 0 over what was written there), pushed
        as each section is left while recording. */
    LockFreeQueue::Ptr getLevelQueue() const noexcept { return levelQueue; }
    /** Counts the times the ring was emptied (a new bar length or new storage): a view that
        sees it change forgets the levels it holds. */
    int getLevelGeneration() const noexcept { return levelGeneration.load (std::memory_order_acquire); }
    /** The repeated slice, ring indices (the slice wraps when start > end). */
    int getSliceStart() const noexcept { return sliceStartShared.load (std::memory_order_relaxed); }
    int getSliceEnd() const noexcept { return sliceEndShared.load (std::memory_order_relaxed); }
    /** The read position of the repeats, a fractional ring index. */
    float getPlayPosition() const noexcept { return playPositionShared.load (std::memory_order_relaxed); }

private:
    struct RingStorage
    {
        explicit RingStorage (int samples) : ring (2, samples), capacity (samples) { ring.clear(); }
        juce::AudioBuffer<float> ring;
        int capacity = 0;
    };

    void upkeep();
    /** True when upkeep has something to do. Any thread. */
    bool upkeepDue() const noexcept;
    void applyRanges();
    /** The step scheduler: rolls each new sixteenth once. Audio thread. */
    void scheduleStep (int barLen, int ringLen);
    void publishSlice (int ringLen) noexcept;
    /** Sums the samples just written at [from, from + n) into the section levels. */
    void publishLevels (const juce::AudioBuffer<float>& written, int from, int ringLen) noexcept;
    void forgetLevels() noexcept;

    int segmentStart = 0, segmentEnd = 0;
    int repeatCount = 0;
    AutoFilterProcessor filter;
    ADSR_Generator envelope;
    juce::Random random;
    AudioNode dryNode { "" };
    ChanceSequence chances;
    juce::AudioBuffer<float> wetBuffer;
    int writePos = 0;
    StorageHandover<RingStorage> storage;
    AudioNode wetNode { "" };
    float readPos = 0.0f;
    int currentStep = 0;
    float rate = 1.0f;
    float targetRate = 1.0f;
    float repeatGain = 1.0f;

    int ringLength = 0;
    int wetCapacity = 0;
    juce::MidiBuffer filterMidi;
    std::atomic<int> ringLengthShared { 0 }, sliceLengthShared { 0 }, neededRing { 0 }, storageCapacity { 0 };
    std::atomic<double> preparedRate { 0.0 };

    LockFreeQueue::Ptr levelQueue;
    int levelSection = -1, levelCount = 0;
    double levelSum = 0.0;
    std::atomic<int> levelGeneration { 0 }, sliceStartShared { 0 }, sliceEndShared { 0 };
    std::atomic<float> playPositionShared { 0.0f };

    MidiParam* lengthParam = nullptr;
    MidiParam* repeatsParam = nullptr;
    MidiParam* decayParam = nullptr;
    MidiParam* panParam = nullptr;
    MidiParam* reverseParam = nullptr;
    MidiParam* pitchChanceParam = nullptr;
    MidiParam* pitchShiftParam = nullptr;
    MidiParam* pitchRampParam = nullptr;

    /** Grows the ring and frees the replaced one off the audio thread, only while either waits. */
    PacedPoll upkeepPoll { [this] { const bool due = upkeepDue(); upkeep(); return due; }, [this] { return upkeepDue(); },
                           50, 50, 50 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
