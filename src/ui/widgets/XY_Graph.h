#pragma once

#include "SyncRepaintComponent.h"
#include "CachedPicture.h"
#include "core/MidiParam.h"
#include <functional>

class InternalPlugin;

/** Base of the interactive graphs: a subclass draws its graph into a cached image
    (renderGraph), the base shows it stretched, marks two parameters of the processor as a dot
    (with a second dot and a line while they are modulated), lets the subclass paint an
    overlay, shows a frame-rate read-out while "Show Debug" is on, and ends with the shared
    glow. Dragging sets the two parameters, inside host gestures. While the graph or the
    processor is disabled the last image stays, greyed. Message thread. */
class XY_Graph : public SyncRepaintComponent
{
public:
    /** plugin may be null; -1 for either index (or a busy processor) binds no parameters. */
    XY_Graph (InternalPlugin* plugin, int indexX, int indexY);
    ~XY_Graph() override;

    /** Draws the graph into graphImage. */
    virtual void renderGraph() = 0;
    /** Draws over the image, in component coordinates. */
    virtual void paintOverlay (juce::Graphics&) {}
    /** Whether renderGraph would draw another image than the last one. The base says yes;
        a subclass whose graph follows data it can compare cheaply says when, so repaints
        for other reasons (a child's frame, the marker) reuse the image. Must not change
        what is shown (bringing a cache up to date is fine). */
    virtual bool graphChanged() { return true; }

    /** A new frame when the graph changed or the marker moved. */
    bool hasNewFrame() override;

    void drawMarker (juce::Graphics&);
    /** A dot at (x, y) of 0..1 (0 left and bottom): fill at alpha 0x99, outline in c. */
    void drawValueDot (juce::Graphics&, float x, float y, juce::Colour c);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The wall clock of the frame-rate read-out, milliseconds; tests replace it. */
    std::function<juce::int64()> wallClock = [] { return juce::Time::currentTimeMillis(); };

    juce::int64 lastFrameTime = 0;
    float framesPerSecond = 0.0f;
    InternalPlugin* plugin;
    juce::WeakReference<MidiParam> paramX, paramY, paramZ;
    float xScale = 1.0f, yScale = 1.0f;
    bool showMarker = true;
    juce::Image graphImage { juce::Image::ARGB, 600, 600, true };
    /** Set by a subclass whose overlay changes only with what frameKey and graphChanged
        cover: its whole picture is then kept and copied while unchanged. */
    bool keepsWholePicture = false;

private:
    bool isActive() const;
    /** What the marker and the image's frame depend on, for comparing frames. */
    CachedPicture::Key frameKey() const;
    /** What the picture without the marker depends on, besides the image. */
    CachedPicture::Key pictureKey() const;
    /** The pixels the marker may touch (empty without one). */
    juce::Rectangle<int> markerBounds() const;

    CachedPicture::Key drawnFrameKey, drawnPictureKey;
    CachedPicture wholePicture { juce::Image::RGB };
    /** Counts the changes of graphImage. */
    juce::uint64 imageGeneration = 0;
    /** graphImage holds the picture for drawnFrameKey (greyed while inactive). */
    bool graphValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
