#pragma once

#include "ZoomButton.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include <vector>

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

    The image is incremental: each paint shifts it left by the columns that arrived; a full
    redraw happens only on request (construction, look and feel, separator drag, a threshold
    change message through the editor). The history stands still while the shared transport
    is stopped or a mouse button is held on the view. Message thread; the processor must
    outlive the view. */
class CompHistGraph : public SyncRepaintComponent
{
public:
    /** The magnifier at the top right: 200 steps per second per pixel, clamped to the
        processor's 20 .. 2000. */
    using ZoomButton = ::ZoomButton;

    /** processor must not be null. */
    explicit CompHistGraph (CompressorProcessor* processor);
    /** Stores the info toggle and the separator in the settings. */
    ~CompHistGraph() override;

    // ---- mappings (local pixels, dB) ----
    /** Level section: 0 dB at separator + 10, -60 dB at height - 4. */
    float levelToY (float dB) const noexcept;
    float yToLevel (float y) const noexcept;
    /** Gain section: 0 dB at 4, min (1.5 x threshold, -3) dB at separator - 16; gains above
        0 dB stay at the top. */
    float gainToY (float dB) const noexcept;
    float thresholdY() const noexcept;
    /** The separator's y, pixels. */
    float separatorY() const noexcept { return (float) getHeight() * separator; }
    /** The separator as a proportion of the height. */
    float getSeparator() const noexcept { return separator; }

    /** The gain values the overlay draws grid lines at (labels: the labelled ones) for a
        threshold, dB below 0. */
    static juce::Array<int> gainScaleValues (float thresholdDb, bool labels);

    /** Asks for a full redraw of the history at the next paint. */
    void requestRedraw() noexcept { needsRedraw = true; }
    bool isRedrawPending() const noexcept { return needsRedraw; }
    /** True while the history stands still: transport stopped or a button held on the view. */
    bool isFrozen() const;
    bool isInfoEnabled() const noexcept { return infoButton.getToggleState(); }

    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    int getHistoryLength() const noexcept { return historyLength; }
    ZoomButton& getZoomButton() noexcept { return zoomButton; }
    juce::TextButton& getInfoButton() noexcept { return infoButton; }

    /** Brings the image up to date: the columns that arrived, or all on a redraw request. */
    void updateHistoryImage();
    /** Threshold line, separator, scales and readouts. */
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
    bool isOnThreshold (juce::Point<int> p) const;
    bool isOnSeparator (juce::Point<int> p) const;
    float thresholdDb() const;
    bool isTransportPlaying() const;
    void paintCurveBand (juce::Graphics&);
    void drawReadouts (juce::Graphics&);

    CompressorProcessor& processor;
    juce::Image historyImage { juce::Image::ARGB, 400, 400, true };
    std::vector<float> inputSeries, outputSeries, gainSeries;
    int historyLength = 500;
    int writeIndex = 0;
    float lastY[3] { 100.0f, 100.0f, 100.0f };
    bool needsRedraw = true;
    float thresholdDragMarker = -1.0f;
    float separator = 0.33f;
    bool draggingSeparator = false;
    bool buttonHeld = false;
    juce::Point<int> pointer { -1, -1 };

    ZoomButton zoomButton;
    juce::TextButton infoButton { "info" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
