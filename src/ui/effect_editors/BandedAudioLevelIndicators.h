#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

class MBandCompressorProcessor;
class MidiParam;

/** The multiband compressor's three band rows (high at the top, then mid, then low; 40 px
    apart from the top): each row's bar, anchored at the right edge, grows leftwards as the
    band's threshold is lowered, its gradient shortened by a higher ratio. Dragging in a row
    sets that band's threshold to the horizontal position. Repaints every 50 ms. The owner
    gives it its bounds. Message thread. */
class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private juce::Timer
{
public:
    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    /** The drag row at a local y: 0 high, 1 mid, 2 low; -1 outside the three rows or in a
        view under 3 px high. */
    int rowAt (float y) const noexcept;
    /** The threshold parameter a drag row sets (the inner compressor's "Threshold"); null
        outside the rows. */
    MidiParam* thresholdForRow (int row) const;
    /** Band b's (0 low, 1 mid, 2 high) bar: x, y, width, height in pixels. */
    juce::Rectangle<float> barBounds (int band) const;

    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    static constexpr int repaintMs = 50;

private:
    void timerCallback() override { repaint(); }
    /** The normalised value of the processor's parameter, 0 when it has none. */
    float valueOf (int index) const;

    MBandCompressorProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};
