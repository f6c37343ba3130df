#include "ui/pads/PlayButton.h"
#include "engine/SamplePlayer.h"
#include "ui/pads/TransportButtonBackground.h"

PlayButton::PlayButton (SamplePlayer* p)
    : OB_Button (p->getParam (SamplePlayer::playParam)),
      player (p)
{
    p->addChangeListener (this);
}

PlayButton::~PlayButton()
{
    if (auto* pad = player.get())
        pad->removeChangeListener (this);
}

bool PlayButton::isLit() const
{
    auto* pad = static_cast<SamplePlayer*> (player.get());
    return pad != nullptr && pad->isPlaying();
}

void PlayButton::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == player.get())
        repaint();
    else
        OB_Button::changeListenerCallback (source);
}

void PlayButton::paint (juce::Graphics& g)
{
    const bool on = isLit();
    drawTransportButtonBackground (g, *this, isMouseOver(), on);
    auto* param = getMidiParam();
    auto icon = createParamIconDrawable (*param->getValueObject(), on ? 1 : 0);
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (h / 5, w / 5);
    icon->drawWithin (g, juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
