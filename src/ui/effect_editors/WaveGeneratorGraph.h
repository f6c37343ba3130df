#pragma once

#include "ui/widgets/XY_Graph.h"
#include "ui/widgets/OB_ComboBox.h"
#include "effects/time_colour/WaveGenerator.h"
#include <memory>
#include <vector>

/** The moving waveform of a shared WaveGenerator: a window of the wave centred on the
    generator's current phase, each pixel column standing for 100 samples, so the wave
    scrolls while the owner's audio thread advances the phase. A "wave" box at the top right,
    shown while the mouse is over the graph, picks the wave type; dragging sets the X and Y
    parameters the owner binds (Y also scales the drawn wave). Message thread. */
class WaveGeneratorGraph : public XY_Graph,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    void renderGraph() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    WaveformComboBox& getWaveBox() noexcept { return waveBox; }
    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }
    /** Number of waveform points drawn: the width of the last usable resize. */
    int getNumPoints() const noexcept { return (int) points.size(); }

    /** The value range of the curve painter, in path coordinates (y = -value):
        -1.2 .. 0.2 for a unipolar generator (offset exactly 1), else -1.2 .. 1.2. */
    juce::Range<float> getValueRange() const;
    /** The waveform path of the last render, in value coordinates. */
    const juce::Path& getLastPath() const noexcept { return lastPath; }

private:
    /** Hides the box when the pointer has left the graph and the box. */
    void hideBoxUnlessHovered (const juce::MouseEvent&);

    /** The box's own exits: leaving the graph through the box reaches the graph not at all. */
    struct BoxExitWatcher : juce::MouseListener
    {
        explicit BoxExitWatcher (WaveGeneratorGraph& g) : owner (g) {}
        void mouseExit (const juce::MouseEvent& e) override { owner.hideBoxUnlessHovered (e); }
        WaveGeneratorGraph& owner;
    };

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox waveBox { "wave" };
    int shownWaveType = -1;
    std::vector<float> points;
    int pointWidth = 0;
    juce::Path lastPath;
    BoxExitWatcher boxWatcher { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
