#pragma once

#include "ADSR_GenGraph.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Slider.h"

class ADSR_Generator;

/** The compact envelope panel: an ADSR_GenGraph over knobs for "Attack", "Decay",
    "Sustain" and "Release" of one generator, which outlives the panel. Above 110 px of
    height the knobs show their captions below the dial. Message thread. */
class ADSR_ControlUI : public ColorShiftingComponent
{
public:
    explicit ADSR_ControlUI (ADSR_Generator* generator);
    ~ADSR_ControlUI() override;

    void resized() override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    /** The knobs: "Attack", "Decay", "Sustain", "Release". */
    OB_Slider& getKnob (int index) noexcept { return *knobs[index]; }

private:
    ADSR_Generator* generator;
    ADSR_GenGraph graph;
    juce::OwnedArray<OB_Slider> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
