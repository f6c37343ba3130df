#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "BandedAudioLevelIndicators.h"
#include <memory>

class MBandCompressorProcessor;
class OB_Slider;

/** The multiband compressor's editor: the band meters (thresholds and ratios of the three
    bands) and three small knobs for "Mid Mix", "Hi Mix" and "Lo Ratio", with the "slope" and
    "thres" captions above the meters' right end. Natural size 400 x 200. Message thread. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    /** processor is not owned and outlives the editor. */
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    BandedAudioLevelIndicators& getMeters() noexcept { return *meters; }
    /** The knobs top to bottom: 0 "Mid Mix", 1 "Hi Mix", 2 "Lo Ratio". */
    OB_Slider& getSlider (int index) noexcept;

    /** The processor's parameters the three knobs show, top to bottom. */
    static constexpr int sliderParams[3] = { 1, 2, 4 };

private:
    MBandCompressorProcessor* processor;
    std::unique_ptr<BandedAudioLevelIndicators> meters;
    std::unique_ptr<OB_Slider> sliderA, sliderB, sliderC;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
