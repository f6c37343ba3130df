#pragma once

#include "ui/pads/WaveformViewer.h"

/** The cue module's waveform: a press near a cue selects it, a press elsewhere marks a new
    cue position and moves the pad's play position there (a playing pad jumps, without a
    sweep), a drag moves the selected cue (or the mark), "+" stores the mark in the first
    unset cue and "-" unsets the selected one. Every x maps through the view range, so a
    zoomed track picks and moves where it shows. Draws no bar shading, title or play
    position; each set cue shows as a line with its number in the colour of its button.
    Message thread. */
class CueWaveform : public WaveformViewer
{
public:
    /** player may be null; it is held weakly. */
    explicit CueWaveform (SamplePlayer* player);
    ~CueWaveform() override;

    /** Stores the marked position in the lowest unset cue; nothing without a mark or when
        all eight are set. */
    void addCueAtPending();
    /** Unsets the selected cue; nothing when none is selected. */
    void removeSelectedCue();

    /** Index of the selected cue, -1 when none. */
    int getSelectedCue() const noexcept { return selectedCue; }
    /** x of the marked position, pixels; -1 when none. */
    int getPendingPosition() const noexcept { return pendingPosition; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    /** A cue hit by a press at x lies closer than this, pixels. */
    static constexpr int cueHitDistance = 10;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}

private:
    /** x of a clip fraction in the view, pixels. */
    float xOfFraction (float fraction) const;
    /** The clip fraction at x, limited to the clip. */
    float clipFractionAtX (float x) const;
    void refreshButtons();
    void paintCueMarkers (juce::Graphics& g);

    int selectedCue = -1;
    int pendingPosition = -1;
    juce::TextButton addButton { "+" }, removeButton { "-" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};
