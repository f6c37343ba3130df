#pragma once

#include "ui/widgets/SyncRepaintComponent.h"
#include "core/LockFreeQueue.h"
#include "ui/widgets/CachedPicture.h"
#include <array>

class InternalPlugin;

/** An oscilloscope of the last 1000 samples of one sample queue with a glowing afterimage:
    each drawn frame fades the picture (by 0.5 to 0.9, less the louder the signal) and shifts
    it by a slowly drifting offset before the new trace is added, so recent sound leaves a
    trail. The vertical range is at least +-1.1 and widens to the signal's, keeping the trace
    within 5 % to 95 % of the height; positive samples are drawn upwards. Draws at most at the
    vertical-blank pacing (40 per second); in between, a paint shows the last picture. A
    vertical blank that draws a frame repaints only the rows the afterimage held before or
    holds after it. Message thread; the audio thread only fills the queue. */
class OscScope : public SyncRepaintComponent
{
public:
    static constexpr int ringSize = 1000;

    /** The left channel of the processor's output strip "out". */
    explicit OscScope (InternalPlugin& processor);
    /** Any sample queue (the owner's own scope queue). */
    explicit OscScope (LockFreeQueue::Ptr queue);
    ~OscScope() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Draws the frame and repaints only the rows it changed, so it answers false: the base
        has nothing left to repaint. */
    bool hasNewFrame() override;

    /** The afterimage picture (500 x 100 until the first resize of at least 50 x 50). */
    const juce::Image& getPicture() const noexcept { return picture; }
    /** The trace of the last drawn frame, in picture pixels. */
    const juce::Path& getTrace() const noexcept { return trace; }
    /** Largest sample of the ring at the last drawn frame, limited to 0..2. */
    float getPeak() const noexcept { return peak; }
    float getBrightnessDrift() const noexcept { return brightnessDrift; }
    juce::Point<float> getDrift() const noexcept { return { dx, dy }; }
    int getWriteIndex() const noexcept { return writeIndex; }
    /** Restarts the drift's random sequence (reproducible drawings). */
    void setSeed (juce::int64 seed);

private:
    void drift();
    void drawFrame();
    /** Brings the layers to the component's size, theme and place on screen. */
    void refreshLayers (juce::Colour deep);
    /** The picture over the deep background with the glow over both, for the clip's area. */
    void composite (juce::Rectangle<int> area, juce::Colour deep);

    juce::Image picture { juce::Image::ARGB, 500, 100, true };
    LockFreeQueue::Ptr queue;
    float dx = 0.0f, dy = 0.0f, brightnessDrift = 0.8f, driftSpeed = 0.0f;
    juce::Random random { juce::Time::currentTimeMillis() };
    std::array<float, ringSize> ring {};
    int writeIndex = 0;
    juce::Path trace;
    float peak = 0.0f;
    /** Rows of the picture that may hold a drawn pixel. */
    juce::Range<int> litRows;

    // The glow and the unchanged background change only with size, theme and screen place,
    // and most of the afterimage is empty: only its drawn pixels are blended each paint.
    juce::Image glowLayer, baseLayer, frameImage;
    CachedPicture::Key layersKey;
    bool layersValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};
