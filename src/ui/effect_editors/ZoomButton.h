#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The magnifier of the level histories: dragging right or up raises the history zoom by
    a number of steps per second per pixel, dragging left or down lowers it; the owner's
    setter clamps. The icon grows with the zoom. Message thread. */
class ZoomButton : public juce::Component
{
public:
    ZoomButton (std::function<float()> getZoom, std::function<void (float)> setZoom, float stepsPerPixel);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The square the icon is stretched into, local pixels. */
    juce::Rectangle<float> getIconArea() const;

private:
    std::function<float()> getZoom;
    std::function<void (float)> setZoom;
    float stepsPerPixel;
    float zoomAtDown = 100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomButton)
};
