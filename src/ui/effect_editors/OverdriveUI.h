#pragma once

#include "EffectEditor.h"

class OverdriveProcessor;
class OscScope;
class DynamicsCurveGraph;

/** The overdrive's editor, three sections under headers: "Distortion" (the scope of the
    effect's output, the "Pre Gain" fader at the left edge and the five distortion knobs
    under the scope), "Equalizer" (the inner multiband equaliser's own editor) and
    "Compressor" (the inner compressor's transfer curve framed by its Threshold and Ratio
    bars, then the output Gain and Mix bars). Dragging in the curve moves the inner
    compressor's Threshold and Ratio, which the overdrive's own Threshold and Ratio share.
    No minimum size. Natural size 700 x 220. Message thread. */
class OverdriveUI : public EffectEditor,
                    public juce::Value::Listener
{
public:
    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void valueChanged (juce::Value&) override {}
    void resized() override;
    void paint (juce::Graphics&) override;

    OscScope& getScope() noexcept { return *scope; }
    DynamicsCurveGraph& getCurveView() noexcept { return *curveView; }
    juce::Component& getEqualiserEditor() noexcept { return *equaliserEditor; }

private:
    std::unique_ptr<OscScope> scope;
    std::unique_ptr<DynamicsCurveGraph> curveView;
    std::unique_ptr<juce::Component> equaliserEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveUI)
};
