#pragma once

#include "core/MySharedData.h"
#include "core/SharedClockTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** A row of beat cells that fill up as the shared play head moves through the bar.
    Looks every 50 ms and repaints when the cells it would draw changed. Message thread. */
class MetronomeDisplay : public juce::Component,
                         private SharedClockTimer
{
public:
    MetronomeDisplay();

    /** Current beat 1..n of a position in quarter notes; a numerator below 1 counts as 4. A
        negative position gives 0 or less (no cell). */
    static int beatOf (double ppq, int numerator) noexcept;
    /** The numerator the cells are drawn for: the play head's, 4 when it is below 1. */
    static int usableNumerator (int numerator) noexcept { return numerator < 1 ? 4 : numerator; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    /** The lit cells and their count at the play head's position now; 0 cells when none show. */
    std::pair<int, int> cellsNow() const;
    juce::SharedResourcePointer<MySharedData> sharedData;
    std::pair<int, int> paintedCells { -1, -1 };
};

/** The header's tempo view: a "Tap" button (two taps set the tempo), the tempo as an editable
    number, a "BPM" caption and the beat cells. Tempo changes are handed to the shared play
    head as requests that its writer applies at the next block. Message thread. */
class MetronomeWidget : public juce::Component,
                        private SharedClockTimer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;
    void timerCallback() override;

    /** The tempo the views show: a pending request, else the play head's tempo (120 without
        one). */
    double getShownSharedTempo() const;
    /** True while a first tap waits for its second. */
    bool isTapPending() const noexcept { return firstTapTime != 0.0; }

    /** Milliseconds of a high-resolution clock; replaceable (tests). */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    juce::Label tempoLabel;
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay beatDisplay;

private:
    void setTempo (double bpm);
    void resetTapColours (bool initial);

    juce::SharedResourcePointer<MySharedData> sharedData;
    double shownTempo = 120.0;
    double firstTapTime = 0.0;
};
