#pragma once

#include "core/MidiParam.h"

/** The loop-roll grid: a row of note-length cells (the leftmost shows the base length, each
    next one twice as long, at most 11 cells of at least 30 pixels) between a left and a
    right arrow that halve or double the base length (1/64 .. 16). Holding a cell rolls the
    player: "Slice Trigger" is 1 and "Slice Length" the cell's length while the button is
    down, and dragging across cells changes the length. Message thread. */
class TrackLoopControl : public juce::Component,
                         public juce::ChangeListener
{
public:
    /** Both parameters are the player's and outlive the grid. */
    TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam);
    ~TrackLoopControl() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** The length shown in the leftmost cell, bars (a power of two, 1/64 .. 16). */
    float getBaseLength() const noexcept { return baseLength; }
    /** Cells at the current width: (width - 20) / 30, at most 11. */
    int getNumCells() const noexcept;
    /** The length of cell i at the current base, bars. */
    float getCellLength (int i) const noexcept;
    /** What a cell of that length shows ("1/64" .. "16"; empty for other lengths). */
    static juce::String getLengthLabel (float length);
    /** The cell under x (clamped to the cells), or -1 when there are none. */
    int getCellAt (float x) const noexcept;

    static constexpr float shortestLength = 0.015625f, longestLength = 16.0f;
    static constexpr int arrowWidth = 10, minCellWidth = 30, maxCells = 11;

private:
    float cellWidth() const noexcept;

    juce::WeakReference<MidiParam> length, trigger;
    float baseLength = shortestLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLoopControl)
};
