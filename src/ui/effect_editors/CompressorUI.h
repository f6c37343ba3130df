#pragma once

#include "CompHistGraph.h"
#include "EffectEditor.h"
#include "FilterBandControls.h"
#include "ParaFreqGraph.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Button.h"

class CompressorProcessor;
class DynamicsCurveGraph;

/** The compressor's editor. The level history fills the middle between the input meter
    (fader: PreGain) and the output meter (fader: PostGain, with Auto Makeup and Mix under
    it). Two view buttons choose what the lower part shows, at most one of them on:
    - neither: the history at full height with Threshold, Ratio, Attack and Release on its
      lower edge;
    - "response": the transfer-curve view over the history's level section, with Lookahead,
      Knee, the four knobs, the mode buttons (Compress/Expand, Up/Down) and the detector
      buttons (Peak/Rms) below;
    - "input": the detector's input: side-chain source, audition, stereo or mid/side routing
      and the detector equaliser with its graph and band controls.
    Below 715 x 520 a compact view shows only the history and the curve view.

    The open view is kept in the settings ("viewRespOpts", "viewInOpts"). Mode, routing and
    audition are written straight into the processor's atomics; Peak, Rms and the side-chain
    box set their parameters inside a host gesture, with notification. The editor follows
    the processor's change messages (a loaded state) and asks the history for a full redraw
    when the Threshold parameter changes. Sets "miniview". Natural size 715 x 520. Message
    thread; the processor must outlive the editor. */
class CompressorUI : public EffectEditor,
                     public juce::ChangeListener
{
public:
    explicit CompressorUI (CompressorProcessor* processor);
    /** Stores the open view in the settings. */
    ~CompressorUI() override;

    /** Brings every control's state, visibility and the layout in line with the processor
        and the view buttons. */
    void refreshControls();

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** True below 715 x 520: only the history and the curve view show. */
    bool isCompact() const noexcept { return getWidth() < 715 || getHeight() < 520; }

    CompHistGraph& getHistoryGraph() noexcept { return history; }
    DynamicsCurveGraph& getCurveView() noexcept { return *curveView; }

    AudioLevelIndicator inputMeter, outputMeter;
    juce::DrawableButton responseButton { "response", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton inputButton { "input", juce::DrawableButton::ImageOnButtonBackground };
    OB_Button autoReleaseButton, autoMakeupButton, eqSwitch;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    /** Rows: the channel compressed (mid, side); buttons: the detector whose gain it takes. */
    juce::TextButton midByMidButton { "M" }, midBySideButton { "S" }, sideByMidButton { "M" }, sideBySideButton { "S" };
    juce::TextButton stereoButton, auditionButton { "audition" };
    juce::ComboBox sidechainBox;
    ParaFreqGraph eqGraph;
    TolvaneEditor::FilterBandControls eqBands;

private:
    /** Sets a switch parameter as a host edit: one gesture, the value with notification. */
    static void applySwitch (MidiParam& parameter, bool on);
    bool isResponseView() const noexcept { return responseButton.getToggleState(); }
    bool isInputView() const noexcept { return inputButton.getToggleState(); }
    void layOutFullSize();
    /** A caption strip 12 px high over a visible control, times its width. */
    void paintCaption (juce::Graphics&, const juce::String& title, const juce::Component& control, int widths = 1);

    CompressorProcessor& compressor;
    CompHistGraph history;
    std::unique_ptr<DynamicsCurveGraph> curveView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
