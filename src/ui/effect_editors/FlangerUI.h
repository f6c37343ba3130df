#pragma once

#include "EffectEditor.h"
#include "Goniometer.h"
#include "WaveGeneratorGraph.h"

class FlangerProcessor;

/** The flanger's editor: its LFO's waveform with the "Freq" bar under it and the "Depth"
    bar at its left, a row of knobs below, and a goniometer of the output on the right
    between "Spread" and "Feedback". Resting on an empty part shows the help text. Message
    thread. */
class FlangerUI : public EffectEditor,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    static const char* const helpText;

    explicit FlangerUI (FlangerProcessor* processor);
    ~FlangerUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}

    WaveGeneratorGraph& getGraph() noexcept { return graph; }
    Goniometer& getGoniometer() noexcept { return goniometer; }

private:
    FlangerProcessor* flanger;
    WaveGeneratorGraph graph;
    Goniometer goniometer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerUI)
};
