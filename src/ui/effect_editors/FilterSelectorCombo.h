#pragma once

#include "TolvaneEditor.h"
#include "ui/widgets/OB_ComboBox.h"

/** The equaliser's band selector: a round mark in the selected band's colour with its
    number ("filter" in grey while none is selected); its pop-up lists the ten bands with
    their type icons in their colours (disabled ones nearly grey, the selected one ticked),
    and a choice selects that band in the processor. Holds no items of its own. Message
    thread; the equaliser must outlive the box. */
class TolvaneEditor::FilterSelectorCombo : public OB_ComboBox
{
public:
    FilterSelectorCombo (const juce::String& name, TolvaneEQAP* processor);

    /** The band list as it would open now: item i + 1 for band i. */
    juce::PopupMenu buildBandMenu() const;
    /** The pop-up's result r: band r - 1 becomes the selected one (0 changes nothing); closes
        what is left of the pop-up and repaints. */
    void menuFinished (int result);

    void paint (juce::Graphics&) override;
    void showPopup() override;

private:
    TolvaneEQAP* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterSelectorCombo)
};
