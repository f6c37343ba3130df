#pragma once

#include "OB_Slider.h"
#include "SyncRepaintComponent.h"
#include "core/AudioNode.h"
#include <array>

/** The two channels of a channel strip as vertical bars: RMS as a gradient bar, the peak as a
    marker that jumps up and falls back 5 % of the way per repaint, a red tint near full scale,
    and the strip's volume fader on top. Reads its levels only while painting, at the
    vertical-blank rate. Message thread. */
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    /** strip is not owned and must outlive the meter. */
    AudioLevelIndicator (AudioNode* strip, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** Puts a fader for parameter on the meter (replacing the previous one); with takeRange
        the meter's scale becomes the parameter's current range. */
    void setMidiParam (MidiParam* parameter, bool takeRange);

    OB_Slider* getFader() const noexcept { return fader.get(); }

    /** Draws the bars only while the meter is on screen. */
    void paint (juce::Graphics&) override;
    /** Reads the levels and draws the bars, on screen or not. */
    void paintLevels (juce::Graphics&);
    void resized() override;
    /** True while a level or a falling peak marker differs from what was last drawn. */
    bool hasNewFrame() override;

    /** dB at the bottom and at the top of the bars. */
    float floorDb = -80.0f, topDb = 0.0f;
    juce::ColourGradient meterGradient;
    /** The falling peak markers, 0..1 of the scale, per channel. */
    std::array<float, 2> heldPeak { 0.0f, 0.0f };

private:
    float toScale (float level) const noexcept;
    juce::Colour scaledPeakColour (float nPeak) const;

    AudioNode* strip;
    std::unique_ptr<OB_Slider> fader;
    /** The bar heights last drawn, 0..1 of the scale, per channel; -1 before the first. */
    std::array<float, 2> drawnRms { -1.0f, -1.0f }, drawnPeak { -1.0f, -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
