#pragma once

#include "LevelHistoryGraph.h"
#include "ui/widgets/CachedPicture.h"

class UmbrechtAP;

/** The Umbrecht editor's scrolling history: input level, output level and gain change,
    newest at the right edge. A separator at a proportion of the height (settings
    "graph_separator_prop", 0.1 .. 0.7, default 0.15) splits the gain section above
    (+60 dB at the top, -60 dB just over the separator, linear) from the level section below
    (0 dB under the separator, -60 dB at the bottom, 2/3-power scale). Behind the history a
    glow follows the output strip's level.

    The "i" button (settings "infoEnabled", default on) shows the scales and lets the
    separator be dragged; holding a button on the view shows them too, with readouts of the
    column under the pointer. The zoom button sets the processor's history zoom.

    Scrolling, freezing and the separator as in LevelHistoryGraph. Message thread; the
    processor must outlive the view. */
class HistoryGraph : public LevelHistoryGraph
{
public:
    /** processor must not be null. */
    explicit HistoryGraph (UmbrechtAP* processor);

    /** Gain section: +60 dB at 4, 0 dB halfway, -60 dB at separator - 16; clamped to 0 .. separator. */
    float dbToY (float gainDb) const noexcept;

    /** The hue the output glow takes for an output level, dB. */
    juce::Colour glowColour (float outputDb) const;

    /** Separator, scales and readouts. */
    void drawOverlay (juce::Graphics&);

    void paint (juce::Graphics&) override;
    /** New columns waiting, or anything else the picture shows changed since it was last
        painted (the glow's level, the scales, the readouts, the pointer, the glow painter's
        light). */
    bool hasNewFrame() override;

    /** False paints the scales, readouts and the painter's glow straight into the window at
        every paint; true (the default) keeps the finished picture and copies it while
        nothing it shows changed. Tests compare the two. */
    void setFramesKept (bool shouldKeep) noexcept { framesKept = shouldKeep; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    Queues historyQueues() override;
    float mapGain (float dB) const override { return dbToY (dB); }
    void paintTrace (juce::Graphics&, const history_painting::Trace&, float height) override;
    float outputLevelDb();
    /** What the finished picture shows besides the composite. Reads the output meters. */
    CachedPicture::Key frameContents (juce::Colour glowAt);

    UmbrechtAP& processor;
    /** The background, glow and history as last painted, scrolled with the history while
        the glow and the background stay the same; what the key says it was drawn for. */
    juce::Image composite;
    CachedPicture::Key compositeKey;
    /** The composite with the scales, readouts and glow over it, opaque ARGB, and what it
        was finished for. */
    juce::Image frame;
    CachedPicture::Key frameKey, paintedKey;
    bool framesKept = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
