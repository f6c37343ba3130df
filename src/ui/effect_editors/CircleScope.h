#pragma once

#include "FadingTrail.h"
#include "ui/widgets/XY_Graph.h"
#include <array>

class RingModProcessor;

/** The ring modulator's scope: its decimated signal drawn as a spinning circular trace into
    a picture of its own that keeps fading, turning and zooming, so older traces leave a
    trail; colour, spin and zoom drift while the transport is stopped and on the first beat
    of each bar. The X parameter is the carrier frequency, Y the mix (the base's dot and
    drag). Message thread; the audio thread only fills the scope queue. */
class CircleScope : public XY_Graph
{
public:
    /** Fewer new values than this draw no trace. */
    static constexpr int minValuesForTrace = 10;
    /** At most about this many points per render. */
    static constexpr int maxPointsPerRender = 150;

    explicit CircleScope (RingModProcessor* processor);
    ~CircleScope() override;

    void renderGraph() override;
    void resized() override;

    /** The persistent picture the base's image shows. */
    const juce::Image& getPicture() const noexcept { return trail.getPicture(); }
    juce::Colour getTraceColour() const noexcept { return traceColour; }
    /** End of the last drawn trace, in picture coordinates. */
    juce::Point<float> getLastPoint() const noexcept { return lastPoint; }
    /** Points of the last drawn trace; 0 when the last render drew none. */
    int getLastPointCount() const noexcept { return lastPointCount; }
    /** Where the picture may hold anything but transparent pixels: outside it the fade and
        the turned copy change nothing, so a render touches only this. */
    juce::Rectangle<int> getContentArea() const noexcept { return trail.getContentArea(); }
    float getFade() const noexcept { return fade; }
    float getZoom() const noexcept { return zoom; }
    float getRotation() const noexcept { return rotation; }

private:
    /** Moves the drifting values a random step each (y: the mix, 0..1). */
    void drift (float y);

    RingModProcessor* ring;
    juce::Point<float> lastPoint;
    int lastPointCount = 0;
    juce::Colour traceColour { 0xff00008b };
    std::array<float, 512> samples {};
    juce::AffineTransform feedback;
    float angle = 0.0f;
    float hueDrift = 0.0f, saturation = 0.3f, rotation = 0.03f, fade = 0.75f, zoom = 0.03f, angularStep = 0.2f;
    FadingTrail trail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
