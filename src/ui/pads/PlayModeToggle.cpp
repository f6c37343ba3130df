/*
 * Keeps no copy of the mode: paint asks the player each time, and both a press and the player's
 * change messages merely request a repaint. The player is held weakly, so each use checks that it
 * still exists.
 */
#include "ui/pads/PlayModeToggle.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

PlayModeToggle::PlayModeToggle (SamplePlayer* p)
    : player (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    // A destroyed player reads as null here, so the listener is removed only from a live one.
    if (auto* pad = player.get())
        pad->removeChangeListener (this);
}

void PlayModeToggle::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (player != nullptr)
        repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float fw = (float) w;
    // The symbols are centred two thirds of the way down, below the label: at height 60 that is y
    // = 40.
    const int c = (2 * h) / 3;
    const float fc = (float) c;

    g.setColour (findColour (StyleSheet::widgetColourId).withAlpha ((juce::uint8) 128));
    g.drawRoundedRectangle (1.0f, 1.0f, fw - 2.0f, (float) h - 2.0f, 4.0f, 1.5f);
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("mode", 0, 0, w, 20, juce::Justification::centred);

    // The cast holds because the constructor stores nothing but a SamplePlayer.
    auto* pad = static_cast<SamplePlayer*> (player.get());
    if (pad == nullptr)
        return;

    const int mode = pad->getPlayMode();
    if (mode == SamplePlayer::oneShotMode)
    {
        juce::Path arrow;
        arrow.addArrow ({ 5.0f, fc, fw - 10.0f, fc }, 4.0f, 10.0f, 10.0f);
        g.fillPath (arrow);
        return;
    }
    if (mode == SamplePlayer::gatedMode)
    {
        g.drawLine (7.0f, fc, fw - 7.0f, fc, 2.5f);
        g.drawLine (7.0f, fc - 5.0f, 7.0f, fc + 5.0f, 2.5f);
        g.drawLine (fw - 7.0f, fc - 5.0f, fw - 7.0f, fc + 5.0f, 2.5f);
        return;
    }
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
    {
        // Any mode that reaches this point and is not track gets the loop icon.
        auto icon = (mode == SamplePlayer::trackMode ? sheet->discBlueIcon : sheet->loopIcon).createCopy();
        // Below 9 pixels the margins would use up the area or make it negative, so it is set to
        // zero size.
        const bool room = w >= 9 && c >= 9;
        const juce::Rectangle<float> area (4.0f, (float) (h - c + 4), room ? fw - 8.0f : 0.0f, room ? fc - 8.0f : 0.0f);
        icon->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    if (auto* pad = static_cast<SamplePlayer*> (player.get()))
    {
        pad->cyclePlayMode();
        // Tells the player's other listeners about the new mode.
        pad->sendChangeMessage();
        repaint();
    }
}
