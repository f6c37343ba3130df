#pragma once

#include "CurveGraph.h"
#include "EffectEditor.h"
#include "HistoryGraph.h"
#include "LimiterControl.h"
#include "ui/widgets/AudioLevelIndicator.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/SyncRepaintComponent.h"

class UmbrechtAP;

/** The Umbrecht editor ("miniview"): the level history fills the editor with the
    transfer-curve view over its level section, the spectrum and crossover strip across the
    top, the input and output meters (faders PreGain and PostGain), Auto Makeup, Mix and the
    limiter panel on the right, the audition switch ("bandOnly": only the band is heard) and
    two floating panels, "Controls" (Drive, Attack, Release, Smooth) and "Morph" (the bank
    choice A/B, the morph switch "morphEnabled" and the Morph amount).

    Below 700 x 400 a compact layout shows only the history and the curve view (and the
    panels, which stay on top). With morphing off bank A is always shown and selected.
    Follows the processor's change messages. Natural size 700 x 450. Message thread; the
    processor must outlive the editor. */
class UmbrechtUI : public EffectEditor,
                   public juce::ChangeListener
{
public:
    /** The 30 px strip at the top: the live input spectrum as a band of hue, a mel grid and
        the band between the crossovers left clear. Drag an edge to move it, the band to move
        both (down widens, up narrows); the band stays at least 0.01 (normalised) wide. Each
        drag is one host gesture per parameter it moves. */
    class FFTBand : public SyncRepaintComponent
    {
    public:
        explicit FFTBand (UmbrechtAP& processor);

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        int getNumValues() const noexcept { return values.size(); }

    private:
        enum class Grab { none, low, high, band };
        Grab grabAt (float x) const;
        MidiParam* lo() const;
        MidiParam* hi() const;

        UmbrechtAP& processor;
        juce::Array<float> values;
        float loAtDown = 0.0f, hiAtDown = 0.0f;
        Grab grab = Grab::none;
        bool loInGesture = false, hiInGesture = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTBand)
    };

    /** A floating panel: dragged by its body, always on top; its 17 px header stays inside
        the editor so it can always be reached. */
    class FloatingPanel : public ColorShiftingComponent
    {
    public:
        explicit FloatingPanel (const juce::String& title);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        static constexpr int headerHeight = 17;

    private:
        juce::String title;
        juce::ComponentDragger dragger;
    };

    /** "Controls": Drive, Attack, Release and Smooth. */
    class ControlContainer : public FloatingPanel
    {
    public:
        explicit ControlContainer (UmbrechtAP& processor);
        void resized() override;

        juce::OwnedArray<OB_Slider> knobs;
    };

    /** "Morph": the power switch ("morphEnabled" and the Morph parameter's enabled flag),
        bank A or B ("bankB") and the Morph amount. A change message follows a bank choice. */
    class MorphContainer : public FloatingPanel,
                           public juce::ChangeBroadcaster
    {
    public:
        explicit MorphContainer (UmbrechtAP& processor);
        void resized() override;
        /** What the A and B buttons do: light the one chosen, store "bankB", send a change
            message. */
        void chooseBank (bool bankB);

        OB_Slider morphKnob;
        juce::TextButton aButton { "A" }, bButton { "B" };
        juce::DrawableButton powerButton { "enabled", juce::DrawableButton::ImageOnButtonBackground };

    private:
        UmbrechtAP& processor;
    };

    explicit UmbrechtUI (UmbrechtAP* processor);
    ~UmbrechtUI() override;

    /** Brings every control in line with the processor; with morphing off selects bank A. */
    void refreshControls();

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** True below 700 x 400. */
    bool isCompact() const noexcept { return getWidth() < 700 || getHeight() < 400; }

    UmbrechtAP& umbrecht;
    CurveGraph curveView;
    HistoryGraph historyView;
    AudioLevelIndicator inputMeter, outputMeter;
    OB_Button autoReleaseButton;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    OB_Button autoMakeupButton;
    juce::DrawableButton auditionButton { "audition", juce::DrawableButton::ImageFitted };
    LimiterControl limiterPanel;
    ControlContainer controlsPanel;
    MorphContainer morphPanel;
    FFTBand spectrumStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UmbrechtUI)
};
