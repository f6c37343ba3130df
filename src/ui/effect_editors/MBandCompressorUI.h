#pragma once

#include "EffectEditor.h"
#include "BandedAudioLevelIndicators.h"

class MBandCompressorProcessor;

/** The multiband compressor's editor: the band strip (thresholds and ratios of the three
    bands) with each band's "Mix" as a bar beside its row. Natural size 400 x 200. Message
    thread. */
class MBandCompressorUI : public EffectEditor
{
public:
    explicit MBandCompressorUI (MBandCompressorProcessor* processor);

    void resized() override;

    BandedAudioLevelIndicators& getBandStrip() noexcept { return strip; }

private:
    BandedAudioLevelIndicators strip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
