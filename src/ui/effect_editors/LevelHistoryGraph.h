#pragma once

#include "HistoryPainting.h"
#include "ZoomButton.h"
#include "ui/widgets/SyncRepaintComponent.h"
#include <vector>

class InternalPlugin;

/** What the two scrolling level histories (compressor and Umbrecht) share: input level,
    output level and gain change, newest at the right edge, over a separator (settings
    "graph_separator_prop", 0.1 .. 0.7) between the gain section above and the level section
    below; the "i" button (settings "infoEnabled", default on) and the zoom button.

    The image is incremental: each paint shifts it left by the columns that arrived; a full
    redraw happens only on request. The history stands still while the shared transport is
    stopped or a mouse button is held on the view. Message thread; the processor must outlive
    the view. A subclass gives the queues, the gain mapping and the colours of the trace. */
class LevelHistoryGraph : public SyncRepaintComponent
{
public:
    /** Stores the info toggle and the separator in the settings. */
    ~LevelHistoryGraph() override;

    /** Level section: 0 dB at separator + 10, -60 dB at the bottom less the subclass's margin. */
    float levelToY (float dB) const noexcept;
    float separatorY() const noexcept { return (float) getHeight() * separator; }
    float getSeparator() const noexcept { return separator; }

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

    /** Brings the image up to date: the columns that arrived, or all on a redraw request.
        Returns how many columns at the right edge were drawn (the image's width for all),
        0 when the image did not change; the column just before them may change too. */
    int updateHistoryImage();
    /** Whether updateHistoryImage would change the image: a redraw asked, or enough columns
        waiting while the history runs. */
    bool isHistoryWaiting();

    void resized() override;
    void lookAndFeelChanged() override;
    void mouseExit (const juce::MouseEvent&) override;

protected:
    struct Setup
    {
        float zoomStepsPerPixel, defaultSeparator, levelBottomMargin;
        int minReadyColumns;    ///< fewer queued columns than this (and no redraw asked) draw nothing
        bool redrawOnResize;    ///< false: the old image is rescaled to the new size
    };
    LevelHistoryGraph (InternalPlugin& owner, std::function<float()> getZoom, std::function<void (float)> setZoom,
                       const Setup& setup);

    struct Queues
    {
        LockFreeQueue &input, &output, &gain;
    };
    virtual Queues historyQueues() = 0;
    /** The gain section's mapping, dB to local y. */
    virtual float mapGain (float dB) const = 0;
    /** Draws the traced lines and areas into the history image. */
    virtual void paintTrace (juce::Graphics& g, const history_painting::Trace& trace, float height) = 0;

    bool isTransportPlaying() const;
    bool isOnSeparator (juce::Point<int> p) const;
    /** Readouts of the column under the pointer, while a button is held or the transport stops. */
    void drawReadouts (juce::Graphics& g);
    /** The left strip, the separator and the level grid with its labels. */
    void drawLevelScale (juce::Graphics& g);
    /** Moves the separator while it is dragged; true if it was. */
    bool dragSeparator (const juce::MouseEvent& e);

    std::vector<float> inputSeries, outputSeries, gainSeries;
    int historyLength = 500;
    int writeIndex = 0;
    bool draggingSeparator = false;
    bool buttonHeld = false;
    juce::Point<int> pointer { -1, -1 };
    juce::TextButton infoButton { "info" };

private:
    InternalPlugin& owner;
    const Setup setup;
    juce::Image historyImage { juce::Image::ARGB, 400, 400, true };
    float lastY[3] { 100.0f, 100.0f, 100.0f };
    bool needsRedraw = true;
    float separator;
    ZoomButton zoomButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelHistoryGraph)
};
