/*
 * Draws the launch button and keeps its blinking going by itself. paint() asks getFaceColour() for
 * the fill, and that call starts the timer when it meets a blinking state; a tick then either
 * repaints, which works out the next phase, or stops the timer once the state is left or the
 * player is gone. The player is held weakly, so it is fetched through livePlayer() and tested for
 * null before use.
 */
#include "ui/pads/LaunchButton.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

namespace
{
    bool launchBlinkState (int state) { return state == 7 || state == 8; }

    juce::Colour launchShade (juce::Colour c)
    {
        constexpr float k = 0.71428573f;
        return juce::Colour::fromFloatRGBA (c.getFloatRed() * k, c.getFloatGreen() * k, c.getFloatBlue() * k, c.getFloatAlpha());
    }
}

LaunchButton::LaunchButton (SamplePlayer* p)
    : OB_Button (p->getParam (SamplePlayer::launchParam)),
      player (p)
{
}

LaunchButton::~LaunchButton()
{
    stopTimer();
}

SamplePlayer* LaunchButton::livePlayer() const
{
    // The cast holds because the constructor stores a SamplePlayer and nothing here reassigns the
    // reference.
    return static_cast<SamplePlayer*> (player.get());
}

juce::Colour LaunchButton::getFaceColour()
{
    auto* pad = livePlayer();
    const auto surface = findColour (StyleSheet::surfaceColourId);
    if (pad == nullptr)
        return surface;
    if (! launchBlinkState (pad->getPlayState()))
        return pad->getStateColour();

    const auto now = pad->clock();
    if (! isTimerRunning())
    {
        // The phase counts from the first blinking frame, so without a play head the button begins
        // unlit.
        blinkStart = now;
        startTimer (50);
    }
    bool lit;
    if (pad->getPlayHead() != nullptr)
    {
        double ppq = 0.0;
        if (const auto position = sharedState->playHead.getPosition())
            ppq = position->getPpqPosition().orFallback (0.0);
        // Beat 5.3 floors to 5 and is lit, beat 6 is not. Before beat 0 an odd beat leaves a
        // remainder of -1, hence the test against 0 and not for 1.
        lit = ((long long) std::floor (ppq)) % 2 != 0;
    }
    else
    {
        // After 450 ms the quotient is 1 and the face is lit; from 600 ms it is 2 and unlit.
        lit = ((now - blinkStart) / 300) % 2 != 0;
    }
    if (! lit)
        return surface;
    if (pad->isRecording() || pad->isStacking())
        return juce::Colour (0xff8b0000).withAlpha ((juce::uint8) 178);
    return juce::Colour (0xff90ee90).withAlpha ((juce::uint8) 128);
}

void LaunchButton::paint (juce::Graphics& g)
{
    auto* pad = livePlayer();
    if (pad == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path shape;
    // Half the width as corner radius turns a square button into a circle.
    shape.addRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, w / 2.0f);

    const auto s = launchShade (findColour (StyleSheet::surfaceColourId));
    auto e = getFaceColour();
    if (isMouseButtonDown())
        e = e.withMultipliedBrightness (1.2f);
    g.setGradientFill (juce::ColourGradient (e, 0.0f, 0.0f, s, w, h, false));
    g.fillPath (shape);
    g.setGradientFill (juce::ColourGradient (s, 0.0f, 0.0f, launchShade (s), w, h, false));
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    // This button's own copy of the icon is coloured: the shared look and feel stays as it is.
    juce::DrawablePath icon;
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (pad->getPlayState() == SamplePlayer::idleState && sheet != nullptr)
    {
        const auto& source = pad->armToRecord ? sheet->recordOffIcon : sheet->plusIcon;
        icon.setPath (source.getPath());
        icon.setFill (source.getFill());
    }
    else
    {
        icon.setPath (pad->getStateIcon());
        icon.setFill (pad->getStateIconColour());
    }
    icon.drawWithin (g, { w / 5.0f, h / 5.0f, 3.0f * w / 5.0f, 3.0f * h / 5.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
}

void LaunchButton::timerCallback()
{
    auto* pad = livePlayer();
    if (pad != nullptr && launchBlinkState (pad->getPlayState()))
        repaint();
    else
        stopTimer();
}
