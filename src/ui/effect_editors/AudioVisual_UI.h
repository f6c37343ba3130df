#pragma once

#include "ui/widgets/ColorShiftingComponent.h"

class AudioVisualAP;
class FFTGraphView;
class OscScope;
class Spectrogram;

/** The analyser effect's editor: one of three full-size views chosen in a small box at the
    top middle: "Input" (the oscilloscope of the output), "FFT" (the spectrum) and "Histogram"
    (the spectrogram of the frame history). Opens on "Input"; the choice is not saved. Sets
    "miniview". Natural size 600 x 300. Message thread. */
class AudioVisual_UI : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit AudioVisual_UI (AudioVisualAP* processor);
    ~AudioVisual_UI() override;

    /** Shows exactly the view of the selected id (1 scope, 2 spectrum, 3 spectrogram). */
    void showSelectedView();

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void resized() override;

    juce::ComboBox& getViewBox() noexcept { return viewBox; }
    OscScope& getScope() noexcept { return *scope; }
    FFTGraphView& getSpectrum() noexcept { return *spectrum; }
    Spectrogram& getSpectrogram() noexcept { return *spectrogram; }

private:
    AudioVisualAP& processor;
    std::unique_ptr<FFTGraphView> spectrum;
    std::unique_ptr<OscScope> scope;
    std::unique_ptr<Spectrogram> spectrogram;
    juce::ComboBox viewBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioVisual_UI)
};
