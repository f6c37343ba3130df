#pragma once

#include "EffectKnobs.h"
#include "WaveGeneratorGraph.h"
#include <memory>

class VibratoProcessor;

/** The vibrato's editor: its LFO's waveform over the top half, dragged on "Freq" (across)
    and "Depth" (up), and the five knobs in a row below. Message thread. */
class VibratoUI : public ColorShiftingComponent
{
public:
    explicit VibratoUI (VibratoProcessor* processor);
    ~VibratoUI() override;

    void resized() override;

    EffectKnobs& getKnobs() noexcept { return knobs; }
    WaveGeneratorGraph& getGraph() noexcept { return *graph; }

private:
    VibratoProcessor* processor;
    EffectKnobs knobs;
    std::unique_ptr<WaveGeneratorGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoUI)
};
