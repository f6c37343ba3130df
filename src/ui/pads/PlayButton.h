#pragma once

#include "ui/pads/TransportStateButton.h"

/** The transport module's button on the pad's "Play" parameter, lit while the pad plays. Presses are
    OB_Button's. Message thread. */
class PlayButton : public TransportStateButton
{
public:
    /** player must not be null; it is held weakly. */
    explicit PlayButton (SamplePlayer* player);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayButton)
};
