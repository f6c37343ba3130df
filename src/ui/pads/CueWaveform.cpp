/*
 * Displays a pad's cue points over its waveform and lets the mouse select, move, add and remove
 * them. Cues are stored as fractions of the clip, negative when unset, and are converted to pixels
 * through the visible range, so they follow zoom and scrolling. A press either selects a cue or
 * leaves a pending position in pixels, clearing the other; refreshButtons has to follow such a
 * change so that the add and remove buttons match.
 */
#include "CueWaveform.h"
#include "engine/SamplePlayer.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

CueWaveform::CueWaveform (SamplePlayer* p) : WaveformViewer (p)
{
    setName ("Cues");
    addButton.onClick = [this] { addCueAtPending(); };
    removeButton.onClick = [this] { removeSelectedCue(); };
    for (auto* b : { &addButton, &removeButton })
    {
        b->setColour (TextButton::buttonColourId, findColour (StyleSheet::textColourId));
        b->setColour (TextButton::buttonOnColourId, findColour (StyleSheet::textColourId));
        addAndMakeVisible (b);
    }
    setWantsKeyboardFocus (true);
}

CueWaveform::~CueWaveform() = default;

float CueWaveform::xOfFraction (float fraction) const
{
    const auto width = getViewWidth();
    // With a view starting at 0.25 and 0.5 wide on 400 px, a cue at 0.5 lands on x = 200 and one
    // at 0.1 on -120, outside the view. An empty view gives 0 instead of dividing by zero.
    return width > 0.0f ? (fraction - getViewStart()) / width * (float) getWidth() : 0.0f;
}

float CueWaveform::clipFractionAtX (float x) const
{
    // The limit keeps a drag past the edge from storing a negative fraction, which would read as
    // an unset cue.
    return jlimit (0.0f, 1.0f, (float) fractionAtX (x));
}

void CueWaveform::refreshButtons()
{
    addButton.setEnabled (pendingPosition >= 0);
    removeButton.setEnabled (selectedCue >= 0);
}

void CueWaveform::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minDrawWidth)
        return;
    refreshShiftedColours();
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    if (isShowing() && getWaveformPath().isEmpty())
        rebuildWaveformPath();
    const auto& path = getWaveformPath();
    if (! path.isEmpty() && ! g.getClipBounds().isEmpty())
    {
        const auto line = findColour (StyleSheet::widgetColourId);
        g.setColour (line.withMultipliedAlpha (0.5f));
        g.fillPath (path);
        g.setColour (line);
        g.strokePath (path, PathStrokeType (1.2f));
    }

    paintCueMarkers (g);

    if (pendingPosition >= 0 && h > 4)
    {
        g.setColour (Colour (0xff808080));
        g.fillRect (pendingPosition, 2, 1, h - 4);
    }

    const auto b = addButton.getBounds();
    g.setColour (findColour (StyleSheet::backgroundColourId));
    // Twice the button's width, because the remove button sits directly to the right of the add
    // button; one fill backs both with a 1 px margin.
    g.fillRect (b.getX() - 1, b.getY() - 1, 2 * b.getWidth() + 2, b.getHeight() + 2);

    if (isDragHovering())
        paintDragHoverFrame (g);
}

void CueWaveform::paintCueMarkers (Graphics& g)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || ! hasUsableClip())
        return;
    const int w = getWidth(), h = getHeight();
    // With the navigator visible the markers stop where its strip begins, at three quarters of the
    // height.
    const int bottom = getNavigator() != nullptr && getNavigator()->isVisible() ? 3 * h / 4 : h - 2;
    g.setFont (Font (11.0f, Font::bold));
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        const auto cue = pad->getCuePoint (i);
        if (cue < 0.0f)
            continue;
        const int x = roundToInt (xOfFraction (cue));
        if (x < -cueHitDistance || x > w + cueHitDistance)
            continue;
        // Each cue in the colour of its button, so a marker and its button read as one.
        auto colour = Colour (0xff00ff00).withRotatedHue ((float) i / 12.0f);
        // The rotated green is only the fallback for a missing parameter.
        if (auto* param = pad->getParam (SamplePlayer::firstCueParam + i))
            colour = param->getValueObject()->getColour();
        colour = colour.withAlpha (1.0f);
        const bool selected = i == selectedCue;
        g.setColour (selected ? colour.brighter (0.6f) : colour);
        g.fillRect (x - 1, 2, selected ? 3 : 2, jmax (0, bottom - 2));

        // Centred on the marker but kept inside the view: at width 400 a cue at x = 2 puts the tag
        // at 0 and one at x = 399 puts it at 388. The inner jmax keeps the upper limit from going
        // negative in a narrow view.
        const Rectangle<int> tag (jlimit (0, jmax (0, w - 12), x - 6), 2, 12, 13);
        g.fillRect (tag);
        g.setColour (colour.getPerceivedBrightness() > 0.5f ? Colours::black : Colours::white);
        g.drawText (String (i + 1), tag, Justification::centred, false);
    }
}

void CueWaveform::resized()
{
    if (getSamplePlayer() == nullptr)
        return;
    getLoadButton().setVisible (false);
    const int w = getWidth(), h = getHeight();
    if (auto* strip = getNavigator())
        strip->setBounds (1, 3 * h / 4, w - 2, h / 4);
    // The outline follows the size (the viewer's own layout is not run here).
    rebuildWaveformPath();
}

void CueWaveform::mouseMove (const MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || ! hasUsableClip())
        return;
    bool nearCue = false;
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        const auto cue = pad->getCuePoint (i);
        // The same distance test as in mouseDown, so the hand cursor appears exactly where a press
        // would select a cue.
        if (cue >= 0.0f && std::abs (e.position.x - xOfFraction (cue)) < (float) cueHitDistance)
            nearCue = true;
    }
    setMouseCursor (nearCue ? MouseCursor::DraggingHandCursor : MouseCursor::NormalCursor);
}

void CueWaveform::mouseDown (const MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || ! hasUsableClip())
        return;

    const auto x = e.position.x;
    int hit = -1;
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        const auto cue = pad->getCuePoint (i);
        if (cue >= 0.0f && std::abs (x - xOfFraction (cue)) < (float) cueHitDistance)
            hit = i; // the last one that matches: of two close cues, the higher
    }

    selectedCue = hit;
    if (hit >= 0)
    {
        pendingPosition = -1;
    }
    else
    {
        pendingPosition = roundToInt (x);
        // Multiplied in double, since a float holds whole numbers exactly only up to 16777216 and
        // a long clip could lose precision.
        pad->seekTo ((int) ((double) getClipLength() * clipFractionAtX (x)));
    }

    const int w = getWidth();
    addButton.setVisible (getHeight() > 30);
    removeButton.setVisible (getHeight() > 30);
    addButton.setBounds (w - 44, 4, 20, 20);
    removeButton.setBounds (w - 24, 4, 20, 20);
    refreshButtons();
    repaint();
}

void CueWaveform::mouseDrag (const MouseEvent& e)
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr)
        return;
    // A selected cue is written to the pad on every drag event. Without one only the pending line
    // moves; playback was already moved by the press and is not moved again.
    if (selectedCue >= 0)
        pad->setCuePoint (selectedCue, clipFractionAtX (e.position.x));
    else
        pendingPosition = roundToInt (e.position.x);
    repaint();
}

void CueWaveform::addCueAtPending()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || pendingPosition < 0)
        return;
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        // Takes the lowest free slot. The exact comparison matches the -1 that removeSelectedCue
        // writes, so a removed cue's slot is used again. With all slots taken the loop ends
        // without a change and the pending position stays.
        if (pad->getCuePoint (i) == -1.0f)
        {
            pad->setCuePoint (i, clipFractionAtX ((float) pendingPosition));
            pendingPosition = -1;
            selectedCue = i;
            refreshButtons();
            repaint();
            return;
        }
    }
}

void CueWaveform::removeSelectedCue()
{
    auto* pad = getSamplePlayer();
    if (pad == nullptr || selectedCue < 0)
        return;
    pad->setCuePoint (selectedCue, -1.0f);
    selectedCue = -1;
    refreshButtons();
    resized();
}
