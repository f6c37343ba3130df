#pragma once

#include "EffectEditor.h"
#include "Goniometer.h"
#include "ui/widgets/ParamValueWatcher.h"

class BitCrusherProcessor;
class FilterGraph;

/** The bit crusher's editor: a goniometer of the output framed by the "Rate Redux" and
    "Bits" bars, the "Noise" and "Spread" knobs, the "Noise Mode" button with its caption
    band, the noise filter's response framed by "Res" and "Freq", the waveform of the LFO that
    sweeps the filter framed by its amount, rate, skew and phase bars, and "Mix" as a bar at
    the right. As a small desktop window (under 600 x 300) only the goniometer shows. Sets
    "miniview". Natural size 620 x 300. Message thread. */
class BitCrusherUI : public EffectEditor,
                     public juce::ChangeListener,
                     public juce::Button::Listener
{
public:
    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    /** Shows "Noise Mode" on the button without notifying anyone. */
    void refreshNoiseButton();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    Goniometer& getGoniometer() noexcept { return goniometer; }
    FilterGraph& getFilterGraph() noexcept { return *filterGraph; }
    WaveGeneratorGraph* getLfoGraph() noexcept { return lfoGraph.get(); }
    juce::DrawableButton& getNoiseButton() noexcept { return noiseButton; }
    /** The caption band left of the noise button; empty while it is not drawn. */
    juce::Rectangle<int> getNoiseCaptionArea() const;

private:
    BitCrusherProcessor& crusher;
    Goniometer goniometer;
    std::unique_ptr<FilterGraph> filterGraph;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    juce::DrawableButton noiseButton { "noise", juce::DrawableButton::ImageOnButtonBackground };
    std::unique_ptr<ParamValueWatcher> noiseModeWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherUI)
};
