#pragma once

#include "EffectEditor.h"

class MultiBandEQProcessor;
class FFTGraphView;

/** The three-crossover equaliser's editor: the live spectrum over the top 58 % and the band
    gains "Low", "Mid", "Mid Hi" and "Hi" as four knobs side by side below it (knobs 1 to 4;
    the mix and the crossovers have none). Natural size 450 x 250. Also shown inside the
    overdrive and echo editors. Message thread. */
class MultiBandEQ_UI : public EffectEditor
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    FFTGraphView& getSpectrum() noexcept { return *spectrum; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<FFTGraphView> spectrum;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
