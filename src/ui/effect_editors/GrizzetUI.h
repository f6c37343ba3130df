#pragma once

#include "EffectEditor.h"
#include "ChanceSequenceUI.h"
#include "FilterGraph.h"
#include "StutterViewer.h"
#include "WaveGeneratorGraph.h"
#include "ui/modulation/ADSR_ControlUI.h"
#include "ui/widgets/AudioLevelIndicator.h"

class GlitchProcessor;

/** The glitch effect's editor: the two-bar buffer view over the step chances, the dry
    ("Thru") and wet ("Glitches") meters at the edges, the grain and pitch knob rows, the
    filter's LFO wave and response graphs with their bars, and the envelope panel. Natural
    size 720 x 300; nothing is laid out below 50 x 50. Message thread. */
class GrizzetUI : public EffectEditor,
                  public juce::SettableTooltipClient
{
public:
    explicit GrizzetUI (GlitchProcessor* processor);
    ~GrizzetUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    StutterViewer& getViewer() noexcept { return viewer; }
    ChanceSequenceUI& getChanceView() noexcept { return chanceView; }
    AudioLevelIndicator& getDryMeter() noexcept { return dryMeter; }
    AudioLevelIndicator& getWetMeter() noexcept { return wetMeter; }
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    /** Null when the processor had no LFO to give. */
    WaveGeneratorGraph* getLfoGraph() const noexcept { return lfoGraph.get(); }
    ADSR_ControlUI& getEnvelopePanel() noexcept { return envelopePanel; }

private:
    GlitchProcessor& glitch;
    StutterViewer viewer;
    ChanceSequenceUI chanceView;
    AudioLevelIndicator dryMeter, wetMeter;
    FilterGraph filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    ADSR_ControlUI envelopePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrizzetUI)
};
