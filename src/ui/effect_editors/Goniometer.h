#pragma once

#include "ui/widgets/XY_Graph.h"
#include "core/LockFreeQueue.h"

/** A stereo scope: left against right, sample by sample, into a picture that keeps fading,
    rotating and zooming, so recent sound leaves glowing trails whose colours follow the
    level. The owner binds the X and Y parameters (the base's drag and dot); the scope has
    no processor of its own. Message thread; the audio thread only fills the queues. */
class Goniometer : public XY_Graph
{
public:
    /** The left and right sample queues, in the processor's order. */
    Goniometer (LockFreeQueue::Ptr left, LockFreeQueue::Ptr right);
    ~Goniometer() override;

    void renderGraph() override;
    /** Only enough waiting samples draw another picture; otherwise the last one is shown. */
    bool graphChanged() override;
    void resized() override;

    /** Smoothed level of the drawn samples, 0..1. */
    float getLevel() const noexcept { return level; }
    float getZoom() const noexcept { return zoom; }
    float getRotation() const noexcept { return rotation; }
    float getFade() const noexcept { return fade; }
    /** The persistent picture the base's image shows. */
    const juce::Image& getPicture() const noexcept { return picture; }

private:
    static constexpr int minSamplesPerFrame = 20;

    LockFreeQueue::Ptr leftQueue, rightQueue;
    juce::Array<float> leftSamples, rightSamples;
    float level = 0.0f;
    float zoom = 1.05f;
    float rotation = 0.0f;
    float fade = 0.75f;
    juce::Image picture { juce::Image::ARGB, 600, 600, true };
    /** The last frame's picture, drawn turned and zoomed into the next. */
    juce::Image spare;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
