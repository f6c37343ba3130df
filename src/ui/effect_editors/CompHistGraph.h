#pragma once

#include "LevelHistoryGraph.h"
#include "ui/widgets/CachedPicture.h"

class CompressorProcessor;

/** The compressor's scrolling level history: input level, output level and gain change,
    newest at the right edge, one column per history step of the processor (its history
    zoom). A separator at a proportion of the height (settings "graph_separator_prop",
    0.1 .. 0.7, default 0.33) splits an upper gain section (0 dB at the top down to
    min (1.5 x threshold, -3) dB) from the lower level section (0 dB under the separator,
    -60 dB at the bottom, 2/3-power scale). Behind the history a colour band shows where the
    transfer curve acts; over it the threshold line, which can always be dragged.

    The "i" button (settings "infoEnabled", default on) shows the scales and lets the
    separator be dragged; holding a button on the view shows them too, with readouts of the
    column under the pointer and the threshold value. The zoom button sets the history zoom.

    Scrolling, freezing and the separator as in LevelHistoryGraph; a full redraw comes with
    construction, look and feel, separator drag and a threshold change message through the
    editor. Message thread; the processor must outlive the view. */
class CompHistGraph : public LevelHistoryGraph
{
public:
    /** The magnifier at the top right: 200 steps per second per pixel, clamped to the
        processor's 20 .. 2000. */
    using ZoomButton = ::ZoomButton;

    /** processor must not be null. */
    explicit CompHistGraph (CompressorProcessor* processor);

    // ---- mappings (local pixels, dB) ----
    /** Inverse of the level section's mapping (0 dB at separator + 10, -60 dB at height - 4). */
    float yToLevel (float y) const noexcept;
    /** Gain section: 0 dB at 4, min (1.5 x threshold, -3) dB at separator - 16; gains above
        0 dB stay at the top. */
    float gainToY (float dB) const noexcept;
    float thresholdY() const noexcept;

    /** The gain values the overlay draws grid lines at (labels: the labelled ones) for a
        threshold, dB below 0. */
    static juce::Array<int> gainScaleValues (float thresholdDb, bool labels);

    /** Threshold line, separator, scales and readouts. */
    void drawOverlay (juce::Graphics&);

    void paint (juce::Graphics&) override;
    /** A new frame while the history runs, and when anything else it shows changed. */
    bool hasNewFrame() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    Queues historyQueues() override;
    float mapGain (float dB) const override { return gainToY (dB); }
    void paintTrace (juce::Graphics&, const history_painting::Trace&, float height) override;
    bool isOnThreshold (juce::Point<int> p) const;
    float thresholdDb() const;
    /** The curve band's gradient below the separator; empty above a too small height. */
    juce::ColourGradient makeCurveBand() const;
    /** Everything the picture depends on besides the history image. */
    CachedPicture::Key frameKey();

    CachedPicture::Key paintedKey;

    CompressorProcessor& processor;
    float thresholdDragMarker = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
