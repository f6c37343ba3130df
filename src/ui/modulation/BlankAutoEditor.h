#pragma once

#include "modulation/AutoMod.h"
#include "ui/widgets/ColorShiftingComponent.h"

/** The editor of an empty modulator slot: five type buttons ("meta", "adsr", "lfo",
    "env fol", "Seq") in a centred grid of 70 x 70 px cells, three to a row. A click stores
    the chosen type in the empty modulator and raises its skip flag; the processor's views
    then replace it by a modulator of that type. Message thread. */
class BlankAutoEditor : public ColorShiftingComponent
{
public:
    /** One type button: a caption above the type's icon. */
    class AutoTypeSelect : public juce::TextButton
    {
    public:
        AutoTypeSelect (const juce::String& caption, const juce::DrawablePath& icon);

        void paint (juce::Graphics&) override;

        juce::DrawablePath icon;
    };

    explicit BlankAutoEditor (AutoMod::Ptr slot);
    ~BlankAutoEditor() override;

    void resized() override;

    /** The type numbers of the buttons, in button order. */
    static constexpr int buttonTypes[] = { 5, 3, 1, 2, 4 };

    int getNumButtons() const noexcept { return buttons.size(); }
    AutoTypeSelect* getButton (int index) const noexcept { return buttons[index]; }
    AutoMod* getSlot() const noexcept { return slot.get(); }

private:
    void choose (int typeNumber);

    AutoMod::Ptr slot;
    juce::OwnedArray<AutoTypeSelect> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankAutoEditor)
};
