#pragma once

#include "core/MidiParam.h"
#include <array>
#include <atomic>

/** (x clamped to 0..1) raised to k; the clamped x when k is 1. Shared with the views. */
float warp (float x, float k) noexcept;
/** (x clamped to 0..1) raised to 1 / k; the clamped x when k is 1. */
float unwarp (float x, float k) noexcept;

/** One control point of a transfer curve: input and output level in dB (-60..0) and the
    shape of the segment that starts here. */
class CurvePoint
{
public:
    CurvePoint();

    /** Normalised input and output levels, 0 = -60 dB, 1 = 0 dB. */
    float in() const { return in_dB.getNormalisedValue(); }
    float out() const { return out_dB.getNormalisedValue(); }

    void saveState (juce::ValueTree tree) const;
    /** Missing keys keep the point's current values. */
    void loadState (juce::ValueTree tree);

    bool active = false;
    float curve_x = 0.5f;
    /** 0.5 straight, 1 bowed upwards, 0 downwards (segment type 1 only). */
    float curve_y = 0.5f;
    /** 0 straight, 1 quadratic; anything else evaluates to 0 dB. */
    int curveType = 1;
    MidiParam in_dB, out_dB;

    JUCE_DECLARE_NON_COPYABLE (CurvePoint)
};

/** A lock and the points of one curve, expected in increasing in_dB. Every access to the
    list takes the lock; the audio thread never does. */
struct CurveBank
{
    juce::CriticalSection lock;
    juce::OwnedArray<CurvePoint> points;
};

/** The two transfer-curve banks (A = 0, B = 1) and the gain tables the audio thread reads.

    Each table has a fixed length and three buffers: the message thread (or a load thread)
    edits a master copy and publishes it whole into a spare buffer; the one reader thread
    (the audio thread) switches to the newest published buffer when it next reads. So a
    reader never sees a table half refilled, and nothing is resized under it. */
class UmbrechtCurves
{
public:
    static constexpr int tableLength = 1000;
    static constexpr int numBanks = 2;

    /** Both banks with the default points (-60/-60, -40/-20, 0/-3) and their tables. */
    UmbrechtCurves();

    CurveBank& getBank (int bank) noexcept { return banks[(size_t) juce::jlimit (0, 1, bank)]; }

    /** The bend of a type-1 segment: a quadratic from 0 to 1 with control value c (0.5 is
        the straight line), t clamped to 0..1. */
    static float segmentShape (float t, float c) noexcept
    {
        t = juce::jlimit (0.0f, 1.0f, t);
        return 2.0f * c * (t - t * t) + t * t;
    }

    /** The normalised output level for a normalised input level x. A bank without points
        is the line out = in. Takes the bank's lock. */
    float evaluateCurve (int bank, float x);

    /** The gain change in dB for a linear detector level, morphing from bank A (0) to B (1).
        Reader thread (the audio thread); never locks or allocates. */
    float gainCurve (float level, float morph) noexcept;
    /** The same from the tables as last filled, for views. Any thread but the reader's
        (it never touches the reader's buffers). */
    float previewGainCurve (float level, float morph) const;
    /** The newest published table of a bank (tableLength entries). Reader thread only: the
        buffer stays valid until its next call. */
    const float* readTable (int bank) noexcept { return tables[(size_t) juce::jlimit (0, 1, bank)].acquire(); }

    /** Stores -dB at index of the bank's table and publishes it; indexes outside the
        fixed length are ignored. Message thread. */
    void setTableEntry (int bank, int index, float dB);
    /** The master entry (negated output level in dB). */
    float getTableEntry (int bank, int index) const;

    /** Refills a bank's table from its curve and publishes it. Not the audio thread. */
    void fillTable (int bank);
    void fillTables() { fillTable (0); fillTable (1); }

    /** Sorts a bank's points by in_dB, keeping the order of equal ones. */
    void sortPoints (int bank);

    /** The banks' keys "numCntlPoints"(B) and children "cntl"(B) + j. */
    void saveState (juce::ValueTree tree);
    /** A bank whose count is absent keeps its points; loaded points are sorted; both
        tables are refilled. */
    void loadState (juce::ValueTree tree);

    static juce::String suffixOf (int bank) { return bank == 1 ? "B" : ""; }

private:
    /** Interpolated table lookup for a detector level, dB clamped to -60 .. 0. */
    static float lookUp (const float* entries, float e) noexcept;

    struct Table
    {
        Table();
        /** Copies the master into the spare buffer and makes it the newest. Writer side,
            under writeLock. */
        void publish() noexcept;
        /** The newest published buffer. Reader side. */
        const float* acquire() noexcept;

        juce::CriticalSection writeLock;
        std::array<float, tableLength> master {};
        std::array<std::array<float, tableLength>, 3> buffers {};
        static constexpr int freshBit = 4;
        std::atomic<int> middle { 1 };
        int back = 2;  // writer's
        int front = 0; // reader's
    };

    std::array<CurveBank, numBanks> banks;
    std::array<Table, numBanks> tables;

    JUCE_DECLARE_NON_COPYABLE (UmbrechtCurves)
};
