#pragma once

#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_ComboBox.h"
#include "ui/widgets/OB_Slider.h"
#include "ui/widgets/ParamValueWatcher.h"

class SamplePlayer;

/** The "Tempo & Key" module of a pad: knobs for "Tempo", "PitchSemis" and "Speed", a list of
    loop lengths in bars ("Measure Length Base"), a list of keys (-12..+12 semitones, picked
    into "PitchSemis") and the "Resync" and "Sync Lock" buttons. The tempo knob is disabled
    while "Sync Lock" is on. The lists open showing the player's values with nothing ticked.
    The player outlives the module. Message thread. */
class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::TooltipClient,
                    public juce::Timer
{
public:
    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    /** A length item sets the player's loop length (bars); a key item n sets "PitchSemis" to
        n - 13. */
    void comboBoxChanged (juce::ComboBox* box) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    void valueChanged (juce::Value&) override {}
    void timerCallback() override {}

    SamplePlayer* getPlayer() const noexcept { return player; }
    OB_Slider& getTempoKnob() noexcept { return tempoKnob; }
    OB_Slider& getPitchKnob() noexcept { return pitchKnob; }
    OB_Slider& getFreqKnob() noexcept { return freqKnob; }
    OB_ComboBox& getLengthList() noexcept { return lengthList; }
    OB_ComboBox& getKeyList() noexcept { return keyList; }
    OB_Button& getResyncButton() noexcept { return resyncButton; }
    OB_Button& getSyncLockButton() noexcept { return syncLockButton; }
    OB_Button& getSyncPositionButton() noexcept { return syncPositionButton; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }

    /** A value as the lists show it: as many digits as it needs ("1", "0.5", "-3"). */
    static juce::String formatValue (float value);

private:
    SamplePlayer* player;
    OB_Slider tempoKnob, pitchKnob, freqKnob;
    juce::TextButton applyButton { "Apply" };
    OB_ComboBox lengthList { "length" }, keyList { "key" };
    OB_Button resyncButton, syncPositionButton, syncLockButton;
    juce::Label tempoLabel { "tempo", "Measures" }, keyLabel { "key", "Key" };
    std::unique_ptr<ParamValueWatcher> syncLockWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
