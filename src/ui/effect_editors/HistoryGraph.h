#pragma once

#include "ZoomButton.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include <vector>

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

    The image is incremental: each paint shifts it left by the columns that arrived; a full
    redraw happens only on request. The history stands still while the shared transport is
    stopped or a mouse button is held on the view. Message thread; the processor must
    outlive the view. */
class HistoryGraph : public SyncRepaintComponent
{
public:
    /** processor must not be null. */
    explicit HistoryGraph (UmbrechtAP* processor);
    /** Stores the info toggle and the separator in the settings. */
    ~HistoryGraph() override;

    /** Level section: 0 dB at separator + 10, -60 dB at height - 10. */
    float levelToY (float dB) const noexcept;
    /** Gain section: +60 dB at 4, 0 dB halfway, -60 dB at separator - 16; clamped to 0 .. separator. */
    float dbToY (float gainDb) const noexcept;
    float separatorY() const noexcept { return (float) getHeight() * separator; }
    float getSeparator() const noexcept { return separator; }

    /** The hue the output glow takes for an output level, dB. */
    juce::Colour glowColour (float outputDb) const;

    void requestRedraw() noexcept { needsRedraw = true; }
    bool isRedrawPending() const noexcept { return needsRedraw; }
    bool isFrozen() const;
    bool isInfoEnabled() const noexcept { return infoButton.getToggleState(); }

    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    int getHistoryLength() const noexcept { return historyLength; }
    ZoomButton& getZoomButton() noexcept { return zoomButton; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }

    /** Brings the image up to date: the columns that arrived, or all on a redraw request. */
    void updateHistoryImage();
    /** Separator, scales and readouts. */
    void drawOverlay (juce::Graphics&);

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool isOnSeparator (juce::Point<int> p) const;
    bool isTransportPlaying() const;
    float outputLevelDb();

    UmbrechtAP& processor;
    juce::Image historyImage { juce::Image::ARGB, 400, 400, true };
    std::vector<float> inputSeries, outputSeries, gainSeries;
    int historyLength = 500;
    int writeIndex = 0;
    float lastY[3] { 100.0f, 100.0f, 100.0f };
    bool needsRedraw = true;
    float separator = 0.15f;
    bool draggingSeparator = false;
    bool buttonHeld = false;
    juce::Point<int> pointer { -1, -1 };

    ZoomButton zoomButton;
    juce::TextButton infoButton { "info" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};
