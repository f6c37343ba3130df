#pragma once

#include "ui/widgets/OB_Button.h"

class InternalPlugin;
class SamplePlayer;

/** The transport module's small button on the pad's "Stop" parameter, lit while the pad does not play (a pad
    that records counts as not playing). While lit it shows the parameter's active icon; it
    repaints on the pad's change messages. The pad is held weakly: one that goes first is never
    touched again. Presses are OB_Button's. Message thread. */
class StopButton : public OB_Button
{
public:
    /** player must not be null. */
    explicit StopButton (SamplePlayer* player);
    ~StopButton() override;

    /** True while the button is drawn lit. */
    bool isLit() const;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::WeakReference<InternalPlugin> player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StopButton)
};
