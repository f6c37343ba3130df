#pragma once

#include "AutoModEditor.h"
#include "ui/widgets/OB_Slider.h"
#include <memory>

class WaveGenAutomator;
class WaveGeneratorGraph;

/** The LFO modulator's editor: its waveform graph above the knobs "Freq", "Amp" (caption
    "%"), "Skew", "Phase" and the "Sync" and "Range" switches. Dragging in the graph sets
    "Freq" from x and "Amp" from y. Message thread. */
class AutoLfoEditor : public AutoModEditor
{
public:
    explicit AutoLfoEditor (WaveGenAutomator* lfo);
    ~AutoLfoEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }
    /** The knobs in order: "Freq", "Amp", "Skew", "Phase", "Sync", "Range". */
    OB_Slider& getKnob (int index) noexcept { return *knobs[(size_t) index]; }

private:
    WaveGenAutomator* lfo;
    std::array<std::unique_ptr<OB_Slider>, 6> knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoLfoEditor)
};
