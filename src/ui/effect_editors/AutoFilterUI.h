#pragma once

#include "EffectEditor.h"
#include "FilterGraph.h"
#include "ui/modulation/AutoModLayout.h"

class AutoFilterProcessor;

/** The auto filter's editor: the filter graph with its type and order selectors, "Mix" as a
    bar at the right, "Freq", "Res" and (for the types that use it) "Gain" as bars under the
    graph and the modulation page of "Freq" below. Below 400 x 400 only the graph shows; with
    the compact flag the graph takes the top three quarters with "Freq" and "Res" bars at its
    edges. The graph's vertical drag moves "Gain" while the filter type uses a gain, else
    "Res". Sets "miniview". Natural size 550 x 420. Message thread. */
class AutoFilterUI : public EffectEditor,
                     public juce::ChangeListener
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processor);
    ~AutoFilterUI() override;

    /** Gives every knob its parameter's caption again where it differs, then lays out. */
    void refreshKnobNames();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    FilterGraph& getGraph() noexcept { return *graph; }
    AutoModLayout& getModulationPage() noexcept { return modPage; }

    /** The compact layout (graph and two edge bars), for a host showing the editor small. */
    bool compactLayout = false;

private:
    /** The graph's Y axis: "Gain" while it is enabled, else "Res". */
    void bindVerticalAxis();

    AutoFilterProcessor& filter;
    AutoModLayout modPage;
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
