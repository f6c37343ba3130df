#pragma once

#include "EffectEditor.h"
#include "WaveGeneratorGraph.h"
#include <memory>

class VibratoProcessor;

/** The vibrato's editor: its LFO's waveform over the top half, dragged on "Freq" (across)
    and "Depth" (up), and the five knobs in a row below. Message thread. */
class VibratoUI : public EffectEditor
{
public:
    explicit VibratoUI (VibratoProcessor* processor);
    ~VibratoUI() override;

    void resized() override;

    WaveGeneratorGraph& getGraph() noexcept { return *graph; }

private:
    VibratoProcessor* vibrato;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
