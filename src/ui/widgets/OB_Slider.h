#pragma once

#include "CachedPicture.h"
#include "ColorShiftingComponent.h"
#include "KnobLayer.h"
#include "NameAndValueLabel.h"
#include "ParamValueWatcher.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "ui/modulation/ParamLinkableComponent.h"
#include "core/SharedClockTimer.h"
#include <array>

/** The program's continuous control, view and editor of one MidiParam: a rotary knob, a bar
    (wide or tall), a vertical fader or an icon switch, chosen by its shape and style. Drag up
    or right to raise the value (300 pixels for the range, a tenth with shift, ctrl or alt),
    double click for the default, ctrl-click to type, right click for the parameter's menu.
    Shows the modulated value, the user-narrowed range and a glow while MIDI learn is armed.
    The knob face is four cached layers re-rendered only when their inputs change. Mouse
    wheel events go to the parent. Message thread. */
class OB_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public SharedClockTimer,
                  public juce::Label::Listener
{
public:
    /** parameter may be null; it is held weakly and may die before the knob. */
    explicit OB_Slider (MidiParam* parameter);
    ~OB_Slider() override;

    /** Binds another parameter (the flag is not used). */
    void setMidiParam (MidiParam* parameter, bool unused = false);
    /** Re-reads skew, glow, name and enablement from the parameter; repaints. */
    void refreshFromParam();
    /** Gives the label the caption and re-links it to the parameter. */
    void refreshNameLabel();
    void setDisplayName (const juce::String& name);
    /** The default of the mode the quantisation selects, in the parameter's own units. */
    void setDefaultValue (double realValue);
    /** An on/off parameter: a discrete 0..1 range. */
    bool isSwitch() const;
    float getFullRangeStart() const;
    float getFullRangeEnd() const;

    MidiParam* getMidiParam() const { return parameter.get(); }
    juce::String getUnits() const;
    juce::String getDisplayStyle() const;
    void setSkew (double skew);
    /** A real value as 0..1 of the host range. */
    double proportionOfValue (double realValue) const;
    void hideLabel();
    void setValueObject (ParameterValueObject* valueObject);

    NameAndValueLabel& getLabel() noexcept { return label; }

    /** The context menu a right click shows: the parameter menu plus, while the knob is
        linked to a parameter owner, the "Parameter" sub-menu. Needs a live parameter. */
    juce::PopupMenu buildParameterMenu();
    /** Carries out a parameter-menu choice; nothing when knob is null or its parameter gone. */
    static void parameterMenuResult (int result, OB_Slider* knob);
    /** The value-name pop-up of a click without drag. */
    juce::PopupMenu buildChoiceMenu() const;
    void choiceMenuResult (int result);
    static void choiceMenuCallback (int result, OB_Slider* knob);

    /** Moves the mouse pointer back after a knob drag; tests replace it. */
    static std::function<void (juce::Point<float>)>& pointerMover();
    /** While true, unscaled paints draw the body and glow from their artwork at the pointer
        angle instead of turning their upright pictures (slower; tests compare the two). */
    static bool& drawsTurnedLayersExactly();

    /** 7 knob or bar by shape; 1 vertical fader; any other value draws as the fader. */
    int sliderStyle = 7;
    /** The knob shape and the relative drag whatever the proportions. */
    bool alwaysRotary = false;
    bool showLabel = true;
    /** Normalised value at the press. */
    float dragStartValue = 0.0f;
    std::array<KnobLayer, KnobLayer::numLayers> layers;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void moved() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    /** The knob shape (label under the face) rather than a bar or the whole-area label. */
    bool hasKnobLayout() const;
    /** The knob's colour of its last paint (the key of the layer drawings). */
    juce::Colour getBaseColour() const noexcept { return baseColour; }

private:
    void setValueFromDrag (const juce::MouseEvent&);
    bool isKnobOrParentDisabled() const;
    void rebuildLayers();
    void renderLayer (int index, juce::Rectangle<float> target, float angle);
    /** Renders a turned layer's upright picture for the target square. */
    void renderUpright (int index, juce::Rectangle<float> target);
    /** The layers that turn with the pointer: drawn upright once, turned at each paint. */
    static bool isTurnedLayer (int index) noexcept;
    void paintSwitch (juce::Graphics&);
    void paintFader (juce::Graphics&);
    void paintBar (juce::Graphics&, float length, float cross);
    void paintRotary (juce::Graphics&);
    float offsetOf (const ParameterValueObject&) const;

    juce::GlowEffect glow;
    std::unique_ptr<ParamValueWatcher> attachment;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<MidiParam> parameter;
    NameAndValueLabel label;
    juce::Colour dimColour, midColour, baseColour { 0 };
    /** The base colour of this paint (hover and MIDI-learn tints applied). */
    juce::Colour drawBase;
    /** The press went to the value (not to the menu, learning or typing). */
    bool valuePress = false;
    float lastAngle = 0.0f;
    float lastScreenX = 0.0f;
    /** The modulation offset seen at the last timer tick. */
    float lastTickOffset = 0.0f;
    juce::AffineTransform trackTransform;
    /** The composed knob face of the last unscaled paint and what it was drawn from. */
    juce::Image face;
    CachedPicture::Key faceKey;
    bool faceValid = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OB_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OB_Slider)
};
