#pragma once

#include "LimiterControl.h"
#include "ParaFreqGraph.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Slider.h"
#include <memory>

class TolvaneEQAP;

/** The parametric equaliser's editor: the frequency graph, the band selector and the
    selected band's strip along the bottom, and a side column with the mix knob, the output
    meter (its fader on "Post Gain") and the limiter panel. The side button switches the
    column between 24 px (stacked) and 70 px (knob and meter centred). Below 800 x 400 only
    the graph shows ("miniview": the frame lays the editor out small instead of scaling it).

    The processor owns every band and the selection; the editor follows its change messages
    (which come after each response refresh, so at the graph's repaint rate) and the graph's,
    and keeps no band state. Message thread; the equaliser must outlive the editor. */
class TolvaneEditor : public ColorShiftingComponent,
                      public juce::ChangeListener
{
public:
    /** The selected band's strip: enable, type, slope, frequency, gain, Q, channels, remove. */
    class FilterBandControls;
    /** The round box that shows the selected band's number and lists the ten bands. */
    class FilterSelectorCombo;

    static constexpr int naturalWidth = 800, naturalHeight = 400;
    static constexpr int narrowColumn = 24, wideColumn = 70;

    explicit TolvaneEditor (TolvaneEQAP* processor);
    ~TolvaneEditor() override;

    /** The band strip and the limiter panel from the processor, then the layout. */
    void refreshControls();

    /** The processor's or the graph's change: the graph and the processor agree on the
        processor's selected band, then refreshControls. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    ParaFreqGraph& getGraph() noexcept { return *graph; }
    OB_Slider& getMixSlider() noexcept { return *mixSlider; }
    FilterSelectorCombo& getBandSelector() noexcept { return *bandSelector; }
    LimiterControl& getLimiterPanel() noexcept { return *limiterPanel; }
    FilterBandControls& getBandControls() noexcept { return *bandControls; }
    AudioLevelIndicator& getOutputMeter() noexcept { return *outputMeter; }
    juce::TextButton& getSidePanelButton() noexcept { return sidePanelButton; }

private:
    TolvaneEQAP* processor;
    std::unique_ptr<ParaFreqGraph> graph;
    std::unique_ptr<OB_Slider> mixSlider;
    std::unique_ptr<FilterSelectorCombo> bandSelector;
    std::unique_ptr<LimiterControl> limiterPanel;
    std::unique_ptr<FilterBandControls> bandControls;
    std::unique_ptr<AudioLevelIndicator> outputMeter;
    juce::TextButton sidePanelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
