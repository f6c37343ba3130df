#pragma once

#include "ui/widgets/OB_Button.h"

class InternalPlugin;
class SamplePlayer;

/** The shared part of the transport module's play and stop buttons: an OB_Button on one pad
    parameter, lit by whether the pad plays (a pad that records counts as not playing). While
    lit it shows the parameter's active icon; it repaints on the pad's change messages. The pad
    is held weakly: one that goes first is never touched again. Message thread. */
class TransportStateButton : public OB_Button
{
public:
    /** player must not be null; litWhilePlaying picks which of the two states lights it. */
    TransportStateButton (SamplePlayer* player, int parameterIndex, bool litWhilePlaying);
    ~TransportStateButton() override;

    /** True while the button is drawn lit. */
    bool isLit() const;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    juce::WeakReference<InternalPlugin> player;
    const bool litWhilePlaying;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportStateButton)
};
