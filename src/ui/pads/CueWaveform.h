#pragma once

#include "ui/pads/WaveformViewer.h"

/** The cue module's waveform: a press near a cue selects it, a press elsewhere marks a new
    cue position and seeks the pad there, a drag moves the selected cue (or the mark), "+"
    stores the mark in the first unset cue and "-" unsets the selected one. Every x maps
    through the view range, so a zoomed track picks and seeks where it shows. Draws no bar
    shading, title or play position; each set cue shows as a line with its number in the
    colour of its button. Message thread. */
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
    /** True while the pad chases the pressed point. */
    bool isSeeking() const noexcept { return seekTarget >= 0; }

    /** A cue hit by a press at x lies closer than this, pixels. */
    static constexpr int cueHitDistance = 10;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}
    /** The viewer's 10 ms tick, plus one step of a running seek. */
    void timerCallback() override;

private:
    /** x of a clip fraction in the view, pixels. */
    float xOfFraction (float fraction) const;
    /** The clip fraction at x, limited to the clip. */
    float clipFractionAtX (float x) const;
    void refreshButtons();
    void paintCueMarkers (juce::Graphics& g);
    void startSeek (int targetSample);
    void stepSeek();
    void endSeek();

    int selectedCue = -1;
    int pendingPosition = -1;
    juce::TextButton addButton { "+" }, removeButton { "-" };
    // A seek is a scrub towards the target, repeated each tick until the pad gets there;
    // then "Freq" gets back the value it had before.
    int seekTarget = -1, seekTicks = 0;
    float freqBeforeSeek = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueWaveform)
};
