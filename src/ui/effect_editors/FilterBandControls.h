#pragma once

#include "TolvaneEditor.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/OB_Slider.h"

class TolvaneEQAP;

/** The controls of a parametric equaliser's selected band in one row: an enable switch,
    the type and slope boxes, the frequency, gain (shown for types with a gain) and Q knobs,
    left and right channel switches and a remove button, tinted in the band's colour. The
    owner calls refreshFromBand when the selection or the band changes. The controls write
    the band only on a user's action; a refresh never writes back. Message thread; the
    equaliser must outlive the strip. */
class TolvaneEditor::FilterBandControls : public ColorShiftingComponent,
                                          public juce::ChangeListener
{
public:
    explicit FilterBandControls (TolvaneEQAP* processor);
    ~FilterBandControls() override;

    /** Re-reads the selected band: bindings, states, selections, colours and layout. */
    void refreshFromBand();

    /** The selected band's colour at half brightness (grey while none), half transparent. */
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    OB_Slider freqSlider { nullptr }, gainSlider { nullptr }, qSlider { nullptr };
    juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageOnButtonBackground };
    OB_ComboBox orderBox { "order" };
    OB_IconComboBox typeBox { {} };
    juce::TextButton leftButton { "L" }, rightButton { "R" }, removeButton { "X" };

private:
    /** The selected band's index, or -1. */
    int selected() const;
    /** Recomputes the curves at the processor's current number of points. */
    void refreshCurves();

    TolvaneEQAP* processor;
    /** Set while refreshFromBand selects, so the boxes' handlers ignore it. */
    bool refreshing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
};
