#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "core/MySharedData.h"
#include <array>

class GlitchProcessor;

/** The glitch effect's two-bar buffer as a mirrored level envelope across the width, the
    repeated slice (one bar across the width) with what lies outside it shaded, and the
    play position of the repeats. It never touches the processor's ring: it keeps its own
    section levels, drained from the processor's level queue every 100 ms, and reads the
    published slice and play positions. Takes no mouse or keyboard input. Message thread;
    the processor (not owned) outlives the view. */
class StutterViewer : public ColorShiftingComponent,
                      private juce::Timer
{
public:
    explicit StutterViewer (GlitchProcessor* processor);
    ~StutterViewer() override;

    void paint (juce::Graphics&) override;

    /** Takes what the processor published since the last call; forgets every level when
        the processor emptied its ring. Called by the timer before each repaint. */
    void drainLevels();
    /** RMS of channel 0 over the fraction [from, to) of the ring, from the drained levels. */
    float levelBetween (double from, double to) const noexcept;

    /** The x of the slice edges and of the play line for a width, from the published
        positions and the shared bar length. */
    struct Markers
    {
        float sliceStart = 0.0f, sliceEnd = 0.0f, play = 0.0f;
    };
    Markers computeMarkers (int width) const;

private:
    void timerCallback() override;

    GlitchProcessor& processor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** Mean squares per section of the ring, as the processor summarised them. */
    std::array<float, 1024> levels {};
    int generation = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};
