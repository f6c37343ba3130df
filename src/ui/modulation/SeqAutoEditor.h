#pragma once

#include "AutoModEditor.h"
#include "ui/widgets/OB_Slider.h"
#include "core/SharedClockTimer.h"
#include <array>
#include <memory>

class SeqAutomator;

/** The step-sequence modulator's editor: the step curve with the play position, drawn into
    with the mouse, above a row of small knobs and an "X" button that zeroes every step.
    A press anywhere in the editor clears the modulator's record change marker, so touching
    a recorded sequence keeps it. Message thread. */
class SeqAutoEditor : public AutoModEditor
{
public:
    /** The curve view: sampled every 2 px, repainted by a 50 ms timer; while the modulator
        is enabled (and typed) it shows the play marker and, under the mouse, the steps as
        bars. A press or drag sets the step under the mouse; releasing ends the stroke. */
    class AutomationGraph : public ColorShiftingComponent,
                            public SharedClockTimer
    {
    public:
        explicit AutomationGraph (SeqAutomator* seq);
        ~AutomationGraph() override;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void timerCallback() override { repaint(); }

        /** The marker colour for the modulator's recording and drawing flags. */
        static juce::Colour markerColour (bool recording, bool drawing);
        /** Where the last paint put the marker; empty when none was drawn. */
        juce::Rectangle<float> lastMarker;
        /** Step bars drawn by the last paint. */
        int lastBarCount = 0;

    private:
        void drawAt (juce::Point<float> position);

        SeqAutomator* seq;
    };

    explicit SeqAutoEditor (SeqAutomator* seq);
    ~SeqAutoEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    AutomationGraph& getGraph() noexcept { return graph; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    /** Knobs in construction order: "Steps", "Shape", "Amt", "Dest", "Len", "Skew", "Sync", "Range". */
    OB_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

private:
    SeqAutomator* seq;
    std::array<std::unique_ptr<OB_Slider>, 8> knobs;
    juce::TextButton clearButton { "X" };
    AutomationGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqAutoEditor)
};
