/*
 * Ties the base button to the player's playParam; the base does the rest.
 */
#include "ui/pads/PlayButton.h"
#include "engine/SamplePlayer.h"

PlayButton::PlayButton (SamplePlayer* p)
    : TransportStateButton (p, SamplePlayer::playParam, true)
{
}
