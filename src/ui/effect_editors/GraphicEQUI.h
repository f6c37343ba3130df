#pragma once

#include "EffectEditor.h"

class GraphicEQProcessor;
class FFTProcessor;
class FFTGraphView;

/** The graphic equaliser's editor: one level bar per band side by side over the live
    spectrum (lowest band at the left; "Mix" and "Q" have bars that are never placed). A press
    or drag anywhere on the editor sets the band under the mouse to the mouse height, so a
    drag across the bars draws the curve. Natural size 450 x 150. Also shown inside the
    saturator editor. Message thread. */
class GraphicEQUI : public EffectEditor
{
public:
    /** A band bar: the parameter's value as a filled level, brighter and further shifted in
        hue the louder it is and the further right it sits. It does not move by itself: the
        editor's mouse handling sets it. */
    class EQSlider : public OB_Slider
    {
    public:
        explicit EQSlider (MidiParam* bandParameter);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}
    };

    explicit GraphicEQUI (GraphicEQProcessor* processor);
    /** The same editor on any processor whose parameters are "Mix", "Q" and then the band
        gains, with that processor's analyser (may be null: no spectrum is drawn). */
    GraphicEQUI (InternalPlugin& processor, FFTProcessor* analyser);
    ~GraphicEQUI() override;

    /** Sets the band under the mouse (its position relative to this editor) to 1 - y / h,
        clamped to the first and last band and to 0..1, with host notification. Each band a
        press touches is changed inside one host gesture, closed on release. */
    void setBandFromMouse (const juce::MouseEvent&);

    /** The band (0 = the lowest) under an editor x position, clamped. */
    int bandAt (float x) const noexcept;
    int getNumBands() const noexcept { return juce::jmax (0, knobs.size() - 2); }
    FFTGraphView* getSpectrum() noexcept { return spectrum.get(); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void endGestures();

    std::unique_ptr<FFTGraphView> spectrum;
    juce::Array<juce::WeakReference<MidiParam>> touched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
