#pragma once

#include "ui/widgets/XY_Graph.h"

class TolvaneEQAP;

/** The response of a parametric equaliser over the mel axis (20 Hz to 20 kHz across) and
    +36 dB (top) to -36 dB (bottom): every band's curve in its colour, the whole curve, and
    a handle per band in use at its frequency and gain (at its Q for bands without gain).
    A press on a handle selects that band (telling listeners) and dragging moves its
    frequency and gain (or Q); a right click on a handle opens the parameter menu of the
    band's frequency, whose "Mix Mods" item opens the modulation mixer 2 px below the mouse.
    Message thread; the equaliser must outlive the graph. */
class ParaFreqGraph : public XY_Graph,
                      public juce::ChangeBroadcaster
{
public:
    explicit ParaFreqGraph (TolvaneEQAP* processor);
    ~ParaFreqGraph() override;

    /** Binds the drag to that band's frequency and its gain (or Q); -1 binds nothing. */
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** The band's handle in local pixels (its current values, modulation included). */
    juce::Point<float> getHandlePosition (int band) const;
    /** The band in use whose handle lies within 8 px of the point, or -1. */
    int getBandAt (juce::Point<float> position) const;

    /** Gain in dB at a local y, and back. */
    float gainAt (float y) const noexcept;
    float yForGain (float gainDb) const noexcept;

    void renderGraph() override;
    void paintOverlay (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** What a band menu's result does: "Mix Mods" opens the mixer at the screen point;
        the other items act on the band's frequency parameter as a knob's menu does. */
    void bandMenuResult (int result, int band, juce::Point<int> screenPosition);

private:
    TolvaneEQAP* processor;
    int selectedBand = 0;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
