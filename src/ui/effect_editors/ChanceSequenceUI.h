#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "core/MySharedData.h"
#include "ui/widgets/CachedPicture.h"

class ChanceSequence;

/** The sixteen step chances of a ChanceSequence as bars over a bar of music: clicking or
    dragging sets the step under the pointer to the height of the pointer, the step that
    last fired is drawn in the indicator colour and a line follows the shared play head.
    Paints nothing below 80 px of width. Looks every 100 ms and repaints when what it shows
    changed. Message thread; the sequence (not owned) outlives the view. */
class ChanceSequenceUI : public ColorShiftingComponent,
                         private juce::Timer
{
public:
    explicit ChanceSequenceUI (ChanceSequence* sequence);
    ~ChanceSequenceUI() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    /** The editing rule: the step under x (nothing left of 0 or right of the width) takes
        the height of y as its chance, clamped to 0..1. */
    void setStepFromMouse (const juce::MouseEvent&);

    /** The step drawn as bar i (0..15) for a sequence of count steps. */
    static int stepForBar (int bar, int count) noexcept;
    /** The play line's place in the bar, 0..1: frac (ppq / numerator), 4 beats without a time
        signature and ppq 0 without a position. */
    static double barFraction (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;

    ChanceSequence& getSequence() const noexcept { return sequence; }

private:
    void timerCallback() override;
    /** What a paint shows: the chances, the lit step, the play line's column, size and place. */
    CachedPicture::Key shownKey() const;

    ChanceSequence& sequence;
    juce::SharedResourcePointer<MySharedData> sharedData;
    CachedPicture::Key paintedKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChanceSequenceUI)
};
