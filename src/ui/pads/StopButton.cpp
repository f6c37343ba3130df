/*
 * Binds TransportStateButton to the player's stop parameter, passing false as the state.
 */
#include "ui/pads/StopButton.h"
#include "engine/SamplePlayer.h"

StopButton::StopButton (SamplePlayer* p)
    : TransportStateButton (p, SamplePlayer::stopParam, false)
{
}
