#pragma once

#include "EffectEditor.h"
#include "FilterGraph.h"
#include "WaveGeneratorGraph.h"
#include "ui/widgets/OB_Button.h"
#include <memory>

class ReverbProcessor;

/** The reverb's editor: the reverb knobs on the left, the filter knobs in the bottom row,
    and on the right the response of the wet signal's filter over the waveform of the LFO
    that sweeps it. The small switch turns the filter on and off; both graphs are greyed
    while it is off (from the start, at every click and every change message of the reverb),
    while the knobs stay enabled. Message thread. */
class Reverb_Editor : public EffectEditor,
                      public juce::ChangeListener
{
public:
    explicit Reverb_Editor (ReverbProcessor* processor);
    ~Reverb_Editor() override;

    /** Enables both graphs while the filter switch's parameter is not 0, else disables them. */
    void refreshFilterEnabled();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    /** Null only when the frequency takes no modulation. */
    WaveGeneratorGraph* getLfoGraph() const noexcept { return lfoGraph.get(); }
    OB_Button& getFilterSwitch() noexcept { return filterSwitch; }
    /** The band from the switch to the filter graph that carries the caption "Filter". */
    juce::Rectangle<int> getFilterBand() const;

private:
    ReverbProcessor* reverb;
    FilterGraph filterGraph;
    OB_Button filterSwitch;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
