#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <atomic>
#include <complex>

class MidiParam;

/** One stereo filter section: a cascade of up to eight identical second-order stages of one
    of eight types, run in double precision, with a twin cascade of all-pass stages at the
    same frequency and Q for phase-matching a dry path.

    Every coefficient glides to a new design over 10 ms (updated every 10 samples), so
    changes never click; a fresh band fades in from all-zero coefficients.

    Threads: design and designPrecise may run on any thread, the audio thread included; they
    publish the whole coefficient set through a small lock-free slot pool, and process /
    processAllPass pick the newest set up at the start of the block. Responses read the
    newest designed set the same way, so no thread ever waits for another. The frequency,
    gain and Q ramps belong to the owner; their fields are atomics so that a message-thread
    reader sees whole values. */
class FilterBand
{
public:
    static constexpr int maxStages = 8;
    static constexpr int workSamples = 4096;
    /** Coefficients of one stage normalised by a0: b0, b1, b2, a1, a2. */
    using Coefficients = std::array<double, 5>;

    enum Type
    {
        lowPass = 1,
        highPass = 2,
        bandPass = 3,
        notch = 4,
        lowShelf = 5,
        highShelf = 6,
        peak = 7,
        peakAlt = 8
    };

    /** A linear ramp of the band's frequency (Hz), gain (linear) or Q. */
    struct Ramp
    {
        std::atomic<float> current { 0.0f }, target { 0.0f }, step { 0.0f };
        std::atomic<int> remaining { 0 }, length { 0 };

        /** Starts a ramp of length steps towards a target that differs from the present
            one beyond rounding; with length 0 it jumps. */
        void setTarget (float newTarget) noexcept;
        /** Current and target become v, no glide. */
        void jumpTo (float v) noexcept;
        /** Ends any glide at the target. */
        void settle() noexcept { jumpTo (target.load (std::memory_order_relaxed)); }
        /** Moves n steps (landing on the target when fewer remain); returns the new value. */
        float advance (int n) noexcept;
        bool isSmoothing() const noexcept { return remaining.load (std::memory_order_relaxed) > 0; }
        float get() const noexcept { return current.load (std::memory_order_relaxed); }
    };

    FilterBand();
    ~FilterBand();

    /** Ramp lengths of the coefficient glides become 10 ms at sampleRate; an unfinished glide
        restarts from where it stood. Not while process runs. */
    void prepare (float sampleRate);

    /** Switches the band on and in use, sets the frequency, gain and Q ramps to the values
        without glide and designs the cascade in single precision. Nothing when sampleRate
        is 0; no coefficients when frequency or Q is 0 or the type is outside 1..8. Gain is
        the whole cascade's linear gain (each stage gets gain^(1/order)). Any thread. */
    void design (float sampleRate, float frequency, float Q, float gain);

    /** The same design in double precision that leaves the ramps and the switches alone (an
        owner designing from its gliding ramps). Returns false when nothing was designed.
        Any thread. */
    bool designPrecise (double sampleRate, double frequency, double Q, double gain);

    /** Filters the buffer in place through the first `order` stages; nothing unless
        `enabled` and `inUse`. Channel 0 when `use_L`, channel 1 when `use_R`. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    /** The same through the all-pass twin, whatever the switches say. Audio thread. */
    void processAllPass (juce::AudioBuffer<float>& buffer) noexcept;

    /** Filters the buffer through the bands in series in one pass over its samples, with
        exactly the results of process (or, with allPass, processAllPass) band after band.
        Only for a buffer of two or more channels whose bands all take both channels and
        have no coefficient still gliding; otherwise returns false having filtered nothing,
        and the caller runs the bands one by one. Audio thread. */
    static bool processSettledInSeries (FilterBand* const* bands, int numBands, juce::AudioBuffer<float>& buffer,
                                        bool allPass) noexcept;

    /** Filters input through the bands of a in series into outA and through those of b into
        outB, both in one pass, with exactly the results of processSettledInSeries on a copy
        of input for each. Only when both series hold the same number of active stages (up
        to four), rounding after the same ones, on a machine with AVX, and under the
        conditions of processSettledInSeries; otherwise returns false having filtered
        nothing. Audio thread. */
    static bool processSettledInParallel (FilterBand* const* a, int numA, FilterBand* const* b, int numB,
                                          const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& outA,
                                          juce::AudioBuffer<float>& outB) noexcept;

    /** Clears the filter state of both cascades (the coefficients are kept). Not while
        process runs. */
    void reset() noexcept;

    /** True while the frequency, gain or Q ramp has steps remaining. */
    bool isSmoothing() const noexcept;

    /** The linked Q parameter's ranges become 0.1..12/order for types 1 and 2, else
        0.1..12. Message thread. */
    void updateQRange();

    // ---- responses of the newest designed set (any thread, never blocks) ----
    /** Magnitude of the whole cascade at f (1 before the first design). */
    double getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept;
    void getMagnitudeForFrequencyArray (const double* frequencies, double* magnitudes, int num,
                                        double sampleRate) const noexcept;
    /** Complex response of the whole cascade at f (1 before the first design). */
    std::complex<double> getComplexResponse (double frequency, double sampleRate) const noexcept;
    /** Complex response of the all-pass twin at f. */
    std::complex<double> getAllPassComplexResponse (double frequency, double sampleRate) const noexcept;

    /** The newest designed sets and the order they were designed for; false before any
        design. */
    bool getDesignedCoefficients (Coefficients& main, Coefficients& allPass, int& designedOrder) const noexcept;
    /** Coefficients a stage is running with now (audio thread, or while it is idle). */
    const Coefficients& getStageCoefficients (int stage) const noexcept { return mainStages[(size_t) stage].coeffs; }
    const Coefficients& getAllPassStageCoefficients (int stage) const noexcept { return allPassStages[(size_t) stage].coeffs; }
    /** Number of filter runs made by the last process call on channel 0 of stage 0. */
    int getLastSegmentCount() const noexcept { return lastSegmentCount; }

    // ---- coefficient formulas ----
    /** Normalised coefficients of type 1..8 (gain = the stage's gain); all zeros for a
        type outside 1..8 or an a0 of 0. f is clamped to 20..20000 Hz. */
    template <typename T>
    static Coefficients makeCoefficients (int type, T sampleRate, T frequency, T Q, T gain) noexcept;
    template <typename T>
    static Coefficients makeAllPass (T sampleRate, T frequency, T Q) noexcept;
    /** Complex response of one normalised stage at f. */
    static std::complex<double> stageResponse (const Coefficients& c, double frequency, double sampleRate) noexcept;

    // ---- fields ----
    std::atomic<int> filterType { peakAlt };
    std::atomic<int> order { 1 };
    std::atomic<bool> enabled { false };
    std::atomic<bool> inUse { false };
    std::atomic<bool> use_L { true };
    std::atomic<bool> use_R { true };
    /** Set by every design; the owner clears it after computing a response. */
    std::atomic<bool> responseDirty { true };

    MidiParam* frequencyParam = nullptr;
    MidiParam* gainParam = nullptr;
    MidiParam* qParam = nullptr;

    Ramp frequencyRamp, gainRamp, qRamp;

    // Message-thread drawing data of the owner's editor.
    juce::Array<double> response;
    juce::Path responsePath;
    juce::Colour colour { 0xFFFFA500 };

private:
    /** The response of the newest main or all-pass set, raised to its designed order. */
    std::complex<double> cascadeResponse (bool allPass, double frequency, double sampleRate) const noexcept;

    /** A coefficient value gliding to its target. Audio thread (and prepare). */
    struct CoeffRamp
    {
        double current = 0.0, target = 0.0, step = 0.0;
        int remaining = 0;
        int length = 441;

        void setTarget (double t) noexcept;
        void advance (int n) noexcept;
    };

    struct Stage
    {
        Coefficients coeffs {};
        std::array<CoeffRamp, 5> ramps;
        double state[2][2] {}; // [channel][s1, s2]
    };

    /** One published design. */
    struct DesignSlot
    {
        Coefficients main {}, allPass {};
        int order = 1;
        std::atomic<juce::uint64> generation { 0 };
        /** Readers holding the slot, or the writing flag while it is being filled. */
        std::atomic<int> users { 0 };
    };
    static constexpr int numSlots = 8;
    static constexpr int writingFlag = 1 << 20;

    /** The active stages of settled bands in series, for the one-pass runs. */
    struct SettledList;
    /** Fills the list; false when a band is gliding, takes one channel only, or the list
        is full. */
    static bool collectSettled (FilterBand* const* bands, int numBands, bool allPass, SettledList& list) noexcept;

    /** True when none of the stage's coefficients moves in the next block. */
    static bool isSettled (const Stage& stage) noexcept;
    /** True when the stage returns its input exactly (a flat design on a clear state). */
    static bool passesUnchanged (const Stage& stage) noexcept;
    void publish (const Coefficients& main, const Coefficients& allPass, int designOrder) noexcept;
    /** Copies the current slot out; false when nothing was designed yet. */
    bool readCurrent (Coefficients& main, Coefficients& allPass, int& designOrder, juce::uint64& generation) const noexcept;
    void pickUpDesign() noexcept;
    void runCascade (std::array<Stage, maxStages>& stages, juce::AudioBuffer<float>& buffer, bool left, bool right) noexcept;
    int runStage (Stage& stage, int numChannels, int numSamples, const bool* channelOn) noexcept;
    /** Advances the stage's coefficient glides over the next segment (at most left samples)
        and returns its length. */
    static int nextSegment (Stage& stage, int left) noexcept;
    /** runStage for both channels at once; returns the number of segments. */
    static int runStageStereo (Stage& stage, double* left, double* right, int numSamples) noexcept;

    std::array<Stage, maxStages> mainStages, allPassStages;
    juce::HeapBlock<double> work; // 2 x workSamples
    std::array<DesignSlot, numSlots> slots;
    std::atomic<int> currentSlot { -1 };
    std::atomic<juce::uint64> generationCounter { 0 };
    juce::uint64 appliedGeneration = 0; // audio thread
    int lastSegmentCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBand)
};
