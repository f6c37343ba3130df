#pragma once

#include "AutoMod.h"
#include <juce_events/juce_events.h>
#include <array>

/** The step-sequence modulator (type 4): a loop of 4 to 64 steps with values in -1..1,
    played over 1/8 to 8 bars. The steps' values sit in the first cell of each step of a
    128-cell table; the other cells hold the curve from each value towards its destination
    ("Shape", "Skew", "Dest", "Amt"), rebuilt whenever those change. A parameter can be
    recorded into the sequence while the user holds it.

    Threads: the editing calls run on the message thread, process on the audio thread,
    setState on the load/save thread. Every access to the cells takes the table lock; the
    audio thread only tries it and keeps its last output (or skips a recorded step) when the
    lock is busy, so an edit never blocks audio. */
class SeqAutomator : public AutoMod,
                     public juce::ChangeListener
{
public:
    SeqAutomator();
    ~SeqAutomator() override;

    /** Number of cells in the table. */
    static constexpr int numCells = 128;

    /** Audio thread. */
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    /** Load/save thread; does nothing once that thread has been asked to stop. */
    void setState (juce::ValueTree tree) override;
    void getState (juce::ValueTree tree) override;
    juce::Component* createEditor() override;

    /** The first cell of the step holding loop position x (0..1). Any thread. */
    int getStepCell (float x) const;
    /** Sets the step under x to value (-1..1), filling skipped steps while draw interpolation
        is on, then rebuilds the curve. Message thread. */
    void setStepAt (float x, float value);
    /** Sets every cell to value, without rebuilding. Message thread. */
    void fillSteps (float value);
    /** Off also forgets the last edited cell, so the next edit starts a new stroke. */
    void setDrawInterpolation (bool shouldInterpolate);
    bool isDrawInterpolating() const noexcept { return drawInterpolation.load(); }
    /** The curve at loop position x (0..1, wrapped), interpolated between cells, -1..1. */
    float getValueAt (float x) const;
    /** Loop position 0..1 of the modulator's own play head. Any thread. */
    float getPlayPosition() const;
    /** Recomputes every non-step cell from the step values. Message thread. */
    void rebuildCurve();
    /** A copy of the cells. Message thread. */
    std::array<float, numCells> getCells() const;
    /** Sets one cell directly (tests and editors that restore a table); no rebuild. */
    void setCell (int index, float value);

    /** Starts recording target's movements from startValue (its host value 0..1): sets the
        change marker and, with a target, "Range" to bipolar. Null stops recording. Message
        thread. */
    void recordParameter (MidiParam* target, float startValue);
    /** The same as recordParameter (nullptr, 0). */
    void stopRecording() { recordParameter (nullptr, 0.0f); }
    MidiParam* getRecordTarget() const noexcept { return recordTarget.get(); }
    float getRecordStartValue() const noexcept { return recordBase.load(); }
    bool isRecording() const noexcept { return recording.load(); }
    /** Set by every recordParameter call; cleared when the user touches the editor. */
    bool hasRecordChange() const noexcept { return recordChange.load(); }
    void clearRecordChange() noexcept { recordChange = false; }

    MidiParam& getStepsParam() noexcept { return *stepsParam; }
    MidiParam& getShapeParam() noexcept { return *shapeParam; }
    MidiParam& getSkewParam() noexcept { return *skewParam; }
    MidiParam& getDestParam() noexcept { return *destParam; }
    MidiParam& getAmountParam() noexcept { return *amountParam; }
    /** "Len", 0.125 .. 8 bars. */
    MidiParam& getLengthParam() noexcept { return *lengthParam; }

    /** Loop position 0..1 for a transport position: ppq in quarter notes, the bar's
        numerator, the loop length in bars. Negative positions wrap into the loop. */
    static float loopPosition (double ppq, int numerator, double lengthInBars);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int numSteps() const;
    int firstCellOfStep (int step, int steps) const noexcept;
    int stepIndexAt (double x, int steps) const noexcept;
    float readTable (float x) const noexcept;
    /** The edit itself; the table lock is held by the caller. */
    void writeStep (float x, float value);
    void rebuildLocked();

    std::atomic<bool> recording { false }, recordChange { false }, drawInterpolation { false };
    std::array<float, numCells> cells {};
    int lastEditedCell = -1;
    juce::CriticalSection tableLock;
    /** The target as the message thread sees it, and as the audio thread reads it. */
    juce::WeakReference<MidiParam> recordTarget;
    std::atomic<MidiParam*> audioTarget { nullptr };
    std::atomic<float> recordBase { -1.0f };

    std::unique_ptr<MidiParam> stepsParam, shapeParam, skewParam, destParam, amountParam, lengthParam;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqAutomator)
};
