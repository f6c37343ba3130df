/*
 * Converts a cue's clip fraction into a place in the parent, and a drag's pixels back into a
 * fraction. updatePosition remembers the view it was given and mouseDrag works from that memory,
 * so the parent has to call updatePosition whenever its view, its size or the cue changes. The
 * player is looked up again at each use, because the weak reference turns null when it dies.
 */
#include "ui/pads/PositionIndicator.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

PositionIndicator::PositionIndicator (SamplePlayer* p)
    : player (p)
{
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

PositionIndicator::~PositionIndicator()
{
    removeKeyListener (this);
}

void PositionIndicator::setSamplePlayer (SamplePlayer* newPlayer)
{
    player = newPlayer;
}

SamplePlayer* PositionIndicator::getSamplePlayer() const
{
    return static_cast<SamplePlayer*> (player.get());
}

void PositionIndicator::updatePosition (float s, float v)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || index >= SamplePlayer::numCues)
        return;

    // Stored before the visibility test, so the remembered view is current even when the marker
    // ends up hidden.
    viewStart = s;
    viewWidth = v;
    const float d = pad->getCuePoint (index);
    auto* parent = getParentComponent();
    if (d == -1.0f || parent == nullptr || v <= 0.0f || d < s || d > s + v)
    {
        setVisible (false);
        return;
    }

    const auto w = (float) parent->getWidth();
    // Centres a 20-pixel box on the cue: in a parent 408 wide with the view 0 to 1, a cue at 0.5
    // gives 400 * 0.5 + 4 - 10 = 194, which puts the line at 204.
    setBounds ((int) (((w - 8.0f) * (d - s) / v + 4.0f) - 10.0f), 5, 20, parent->getHeight() - 10);
    setVisible (true);
    repaint();
}

void PositionIndicator::paint (juce::Graphics& g)
{
    auto c = findColour (StyleSheet::indicatorColourId).withRotatedHue ((float) index * 0.03f).withBrightness (0.6f);
    if (selected)
    {
        c = c.withBrightness (1.0f);
        c = c.withLightness (juce::jmin (1.0f, c.getLightness() * 1.3f));
    }
    else if (isMouseOver())
    {
        c = c.withBrightness (juce::jmin (1.0f, c.getBrightness() * 1.2f));
    }
    g.setColour (c);

    const int w = getWidth(), h = getHeight();
    if (h < 31)
    {
        g.fillRect (w / 2, 0, 1, h);
        return;
    }
    g.drawText (juce::String (index + 1), 0, 0, w, 15, juce::Justification::centred);
    if (h > 15)
        g.fillRect (w / 2, 15, 1, h - 15);
}

void PositionIndicator::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void PositionIndicator::mouseDrag (const juce::MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    auto* parent = getParentComponent();
    if (pad == nullptr || parent == nullptr || parent->getWidth() <= 0)
        return;

    // Measured in the parent, because the marker moves under the pointer during the drag and its
    // own coordinates would shift with it.
    const auto x = e.getEventRelativeTo (parent).position.x;
    const float fraction = juce::jlimit (0.0f, 1.0f, x / (float) parent->getWidth());
    pad->setCuePoint (index, fraction * viewWidth + viewStart);
    pad->sendChangeMessage();
    updatePosition (viewStart, viewWidth);
}

bool PositionIndicator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    const bool erase = key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey;
    if (plain && erase)
        if (auto* pad = getSamplePlayer())
            pad->setCuePoint (index, -1.0f);
    return false;
}
