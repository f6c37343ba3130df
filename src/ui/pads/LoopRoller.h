#pragma once

#include "TrackLoopControl.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/OB_Button.h"
#include "ui/widgets/OB_Slider.h"

class SamplePlayer;

/** The "Loop Roll" module of a pad: the length grid (TrackLoopControl) on "Slice Length" and
    "Slice Trigger", a length knob and a trigger button on the same two parameters, and the
    player's "Speed" as a fader and a knob. The "Cue 1", "Resync" and "Sync Lock" buttons are
    built but not laid out. The module changes no parameter's button mode, so "Cue 1" stays
    momentary everywhere. The player outlives the module. Message thread. */
class LoopRoller : public ColorShiftingComponent,
                   public juce::TooltipClient
{
public:
    explicit LoopRoller (SamplePlayer* player);
    ~LoopRoller() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    juce::String getTooltip() override { return "Loop Controls \nControl loops rolls, and play speed"; }
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    SamplePlayer* getPlayer() const noexcept { return player; }
    TrackLoopControl& getGrid() noexcept { return grid; }
    OB_Slider& getSpeedFader() noexcept { return speedFader; }
    OB_Slider& getSpeedKnob() noexcept { return speedKnob; }
    OB_Slider& getLengthKnob() noexcept { return lengthKnob; }
    OB_Button& getTriggerButton() noexcept { return triggerButton; }
    OB_Button& getCueButton() noexcept { return cueButton; }
    OB_Button& getResyncButton() noexcept { return resyncButton; }
    OB_Button& getSyncLockButton() noexcept { return syncLockButton; }

private:
    SamplePlayer* player;
    OB_Slider speedKnob, lengthKnob;
    OB_Button triggerButton, cueButton, resyncButton, syncLockButton;
    OB_Slider speedFader;
    TrackLoopControl grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
