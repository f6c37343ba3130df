#pragma once

#include "EffectEditor.h"
#include "WaveGeneratorGraph.h"
#include <memory>

class ChorusProcessor;

/** The chorus's editor: its LFO's waveform over the top half, four knobs below ("Stereo"
    has a knob that is never placed), and over the waveform a marker of the delay line's
    current delay: on the white centre line for no delay, moving left as the delay grows.
    The marker moves whenever the waveform repaints. Message thread. */
class ChorusUI : public EffectEditor,
                 public juce::Button::Listener,
                 private juce::Timer
{
public:
    explicit ChorusUI (ChorusProcessor* processor);
    ~ChorusUI() override;

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override {}

    /** The marker's x in pixels for the processor's current delay. */
    int getMarkerX() const;

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }

private:
    void timerCallback() override { repaint(); }

    ChorusProcessor* chorus;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
