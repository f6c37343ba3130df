/*
 * Gathers the loop roll and speed controls of one player and binds each to a parameter of that
 * player. The speed fader and the speed knob share a parameter, and the grid shares one with the
 * length knob and another with the trigger button, so no code here copies values between them. The
 * constructor dereferences the player, which must not be null. Its setSize() comes last because
 * that runs resized() on the finished controls.
 */
#include "LoopRoller.h"
#include "engine/SamplePlayer.h"

using namespace juce;

namespace
{
    MidiParam* rollParam (SamplePlayer* p, int index) { return p->getParam (index); }
}

LoopRoller::LoopRoller (SamplePlayer* p)
    : player (p),
      speedKnob (rollParam (p, SamplePlayer::speedParam)),
      lengthKnob (rollParam (p, SamplePlayer::sliceLengthParam)),
      triggerButton (rollParam (p, SamplePlayer::sliceTriggerParam)),
      cueButton (rollParam (p, SamplePlayer::firstCueParam)),
      resyncButton (rollParam (p, SamplePlayer::resyncParam)),
      syncLockButton (rollParam (p, SamplePlayer::syncLockParam)),
      speedFader (rollParam (p, SamplePlayer::speedParam)),
      grid (rollParam (p, SamplePlayer::sliceLengthParam), rollParam (p, SamplePlayer::sliceTriggerParam))
{
    setName ("Loop Roll");
    setComponentID ("LoopRoll" + String (p->getPlayerIndex()));
    setRepaintsOnMouseActivity (true);
    setMouseCursor (MouseCursor::DraggingHandCursor);
    // The module's own background lets presses through, while its children still receive them.
    setInterceptsMouseClicks (false, true);

    addAndMakeVisible (speedFader);
    speedFader.sliderStyle = 1;
    speedFader.setDisplayName ("Speed");
    addAndMakeVisible (speedKnob);

    // Added without a size. Its parameter becomes a toggle for every button bound to it,
    // the cue module's too: one press holds the cue, the next lets it go.
    addAndMakeVisible (cueButton);
    rollParam (p, SamplePlayer::firstCueParam)->setButtonMode (false);

    addAndMakeVisible (grid);

    addAndMakeVisible (resyncButton);
    resyncButton.setName ("sync");
    resyncButton.setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    resyncButton.setColour (TextButton::textColourOnId, Colour (0xffdaa520));
    // 2 is JUCE's flag for a joined right edge and 1, used below, for the left, so the two are
    // shaped as a neighbouring pair.
    resyncButton.setConnectedEdges (2);
    addAndMakeVisible (syncLockButton);
    syncLockButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    syncLockButton.setConnectedEdges (1);

    addAndMakeVisible (lengthKnob);
    lengthKnob.setDisplayName ("length");
    addAndMakeVisible (triggerButton);

    setSize (350, 200);
}

LoopRoller::~LoopRoller() = default;

void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 350 by 200 the grid gets 305 by 155, the fader the last 40 columns, and the speed knob
    // sits at x = 245, y = 175.
    grid.setBounds (0, 0, w - 45, h - 45);
    lengthKnob.setBounds (0, h - 27, w / 4, 25);
    triggerButton.setBounds (lengthKnob.getRight() + 2, h - 27, 25, 25);
    speedFader.setBounds (w - 40, 0, 40, h);
    speedFader.refreshNameLabel();
    speedKnob.setBounds (speedFader.getX() - 65, h - 25, 60, 20);
    speedKnob.refreshNameLabel();
    resyncButton.setVisible (false);
    syncLockButton.setVisible (false);
}
