#pragma once

#include "core/MySharedData.h"
#include "ui/widgets/OB_Button.h"
#include "core/SharedClockTimer.h"

class InternalPlugin;
class SamplePlayer;

/** The transport module's large launch button on the pad's "Launch" parameter: a circle in the
    pad's state colour with the pad's state icon. While a loop take runs to its end or a launch
    waits (play states 7 and 8) it blinks: on odd beats of the host, or every 300 ms without a
    play head; dark red while the pad records or stacks, light green otherwise. Presses are
    OB_Button's. Message thread. */
class LaunchButton : public OB_Button,
                     private SharedClockTimer
{
public:
    /** player must not be null; it is held weakly. */
    explicit LaunchButton (SamplePlayer* player);
    ~LaunchButton() override;

    /** The colour the face is filled with from its top-left corner (before the pressed
        brightening); starts the blink timer in the blinking states. */
    juce::Colour getFaceColour();

    void paint (juce::Graphics& g) override;

    /** Blinking repaints: from the first paint in state 7 or 8 until the state is left. */
    bool isBlinking() const { return isTimerRunning(); }
    void timerCallback() override;

private:
    SamplePlayer* livePlayer() const;

    juce::WeakReference<InternalPlugin> player;
    juce::SharedResourcePointer<MySharedData> sharedState;
    juce::uint32 blinkStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchButton)
};
