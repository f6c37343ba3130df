#pragma once

#include "ui/pads/CueWaveform.h"
#include "ui/widgets/OB_Button.h"
#include "core/SharedClockTimer.h"
#include <memory>

/** The "Cues" module of a pad: its cue waveform over the top two thirds and, below, eight
    columns of a cue button ("Cue" n) and a clear button ("Clear Cue" n). While another
    pad's chain has the focus, it follows the pad last triggered, polled every 100 ms.
    Message thread. */
class CueControl : public ColorShiftingComponent,
                   public juce::TooltipClient,
                   public juce::ChangeListener,
                   public SharedClockTimer
{
public:
    /** player may be null; it is held weakly. */
    explicit CueControl (SamplePlayer* player);
    ~CueControl() override;

    /** Binds the module to a pad (nothing for null or the pad shown): the waveform and a
        new set of buttons on its parameters. */
    void setSamplePlayer (SamplePlayer* player);
    /** The pad shown, null when none or gone. */
    SamplePlayer* getSamplePlayer() const;

    CueWaveform& getWaveform() noexcept { return *waveform; }
    /** The cue button (clear: the clear button) of cue index 0..7; null before a pad is bound. */
    OB_Button* getCueButton (int index) const noexcept { return cueButtons[index]; }
    OB_Button* getClearButton (int index) const noexcept { return clearButtons[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;
    /** Every 100 ms: shows the last triggered pad unless this one's chain has the focus. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

private:
    juce::WeakReference<InternalPlugin> player;
    juce::OwnedArray<OB_Button> cueButtons, clearButtons;
    std::unique_ptr<CueWaveform> waveform;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
