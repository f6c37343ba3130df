#pragma once

#include "EffectEditor.h"
#include "WaveGeneratorGraph.h"
#include <memory>

class TremoloProcessor;

/** The tremolo's editor: "Skew" and "Mix" bars along the top, the LFO's waveform between
    the vertical "Depth" bar and the right edge, the "Freq" bar under it. Resting on an
    empty part shows the help text. Message thread. */
class TremoloUI : public EffectEditor,
                  public juce::Value::Listener,
                  public juce::SettableTooltipClient
{
public:
    static const char* const helpText;

    explicit TremoloUI (TremoloProcessor* processor);
    ~TremoloUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }

private:
    TremoloProcessor* tremolo;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
