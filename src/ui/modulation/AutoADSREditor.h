#pragma once

#include "AutoModEditor.h"
#include "ADSR_GenGraph.h"
#include "ui/widgets/OB_Slider.h"
#include "core/SharedClockTimer.h"
#include <array>
#include <memory>

class ADSR_Generator;

/** The ADSR modulator's editor: the envelope curve, knobs for the stages and slopes, "Sync",
    and a slider that shows the input level and sets the trigger level. Message thread. */
class AutoADSREditor : public AutoModEditor
{
public:
    /** The trigger level, 0..1 standing for -60 .. 0 dB, over a bar of the input level. It
        writes the generator's trigger level only while a mouse button is down on it.
        Repaints every 50 ms. */
    class TriggerLevel : public juce::Slider,
                         public SharedClockTimer
    {
    public:
        explicit TriggerLevel (ADSR_Generator* generator);
        ~TriggerLevel() override;

        void paint (juce::Graphics&) override;
        void timerCallback() override { repaint(); }

        /** The linear trigger level of a slider value v: 10^((60 v - 60) / 20). */
        static float levelForValue (double v);
        /** Fraction 0..1 of the height for a linear level: (dB + 60) / 60, clamped. */
        static float fractionForLevel (float level);

    private:
        void valueMoved();

        ADSR_Generator* generator;
    };

    explicit AutoADSREditor (ADSR_Generator* adsr);
    ~AutoADSREditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    TriggerLevel& getTrigger() noexcept { return trigger; }
    /** Knobs in construction order: "Attack", "Decay", "Sustain", "Release", "Attack Slope",
        "Decay Slope", "Release Slope", "Sync". */
    OB_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

private:
    ADSR_Generator* adsr;
    ADSR_GenGraph graph;
    std::array<std::unique_ptr<OB_Slider>, 8> knobs;
    TriggerLevel trigger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoADSREditor)
};
