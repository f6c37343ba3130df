#pragma once

#include "ui/pads/TransportStateButton.h"

/** The transport module's button on the pad's "Stop" parameter, lit while the pad does not play. Presses are
    OB_Button's. Message thread. */
class StopButton : public TransportStateButton
{
public:
    /** player must not be null; it is held weakly. */
    explicit StopButton (SamplePlayer* player);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StopButton)
};
