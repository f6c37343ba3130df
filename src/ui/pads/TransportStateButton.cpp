/*
 * Lights a parameter button from the pad's play state, which is read afresh at each paint, so a
 * change message only has to trigger a repaint.
 */
#include "ui/pads/TransportStateButton.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/TransportButtonBackground.h"

TransportStateButton::TransportStateButton (SamplePlayer* p, int parameterIndex, bool lit)
    : OB_Button (p->getParam (parameterIndex)),
      player (p),
      litWhilePlaying (lit)
{
    p->addChangeListener (this);
}

TransportStateButton::~TransportStateButton()
{
    if (auto* pad = player.get())
        pad->removeChangeListener (this);
}

bool TransportStateButton::isLit() const
{
    auto* pad = static_cast<SamplePlayer*> (player.get());
    const bool playing = pad != nullptr && pad->isPlaying();
    // A pad that is gone counts as not playing, so a button made with litWhilePlaying false is
    // then lit.
    return playing == litWhilePlaying;
}

void TransportStateButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Messages from other sources go to the base class, which would otherwise miss them.
    if (source == player.get())
        repaint();
    else
        OB_Button::changeListenerCallback (source);
}

void TransportStateButton::paint (juce::Graphics& g)
{
    const bool on = isLit();
    drawTransportButtonBackground (g, *this, isMouseOver(), on);
    auto icon = createParamIconDrawable (*getMidiParam()->getValueObject(), on ? 1 : 0);
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (h / 5, w / 5);
    icon->drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
