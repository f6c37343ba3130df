/*
 * Shows a row of loop lengths, each double the one before, between two arrows that shift the row.
 * Pressing a cell switches the trigger parameter on and sets the length parameter, dragging
 * changes the length alone, and releasing returns the trigger to zero. The cells shown depend on
 * baseLength and the width, while the highlighted one is found by comparing its length with the
 * parameter, so the highlight can scroll out of view. Either parameter may be null, and each use
 * tests for that.
 */
#include "TrackLoopControl.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

namespace
{
    bool loopLengthsMatch (float a, float b) noexcept
    {
        // The tolerance scales with the larger value, about 0.0000016 at 1/64 and 0.0016 at 16, so
        // one rule serves the whole range. Zero matches only zero.
        return std::abs (a - b) <= 1.0e-4f * jmax (std::abs (a), std::abs (b));
    }
}

TrackLoopControl::TrackLoopControl (MidiParam* lengthParam, MidiParam* triggerParam)
    : length (lengthParam), trigger (triggerParam)
{
    setRepaintsOnMouseActivity (true);
    for (auto* p : { lengthParam, triggerParam })
        if (p != nullptr)
            p->addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    for (auto* p : { length.get(), trigger.get() })
        if (p != nullptr)
            p->removeChangeListener (this);
}

void TrackLoopControl::resized()
{
    // Opaque only while it paints: a grid too small to draw lets its parent show through.
    setOpaque (getWidth() >= 30 && getHeight() >= 30);
}

int TrackLoopControl::getNumCells() const noexcept
{
    // Whole cells of at least minCellWidth. The result is zero or less when the arrows leave no
    // room, so callers must check it before dividing or indexing.
    return jmin ((getWidth() - 2 * arrowWidth) / minCellWidth, maxCells);
}

float TrackLoopControl::cellWidth() const noexcept
{
    const int n = getNumCells();
    // The cells stretch to share all the space between the arrows; the test avoids a division by
    // zero.
    return n > 0 ? (float) (getWidth() - 2 * arrowWidth) / (float) n : 0.0f;
}

float TrackLoopControl::getCellLength (int i) const noexcept
{
    // With a baseLength of 0.25, cell 0 is 0.25 and cell 3 is 2.
    return baseLength * std::pow (2.0f, (float) i);
}

int TrackLoopControl::getCellAt (float x) const noexcept
{
    const int n = getNumCells();
    if (n <= 0)
        return -1;
    // The right edge of the last cell and drags beyond the grid stay on the outer cells.
    return jlimit (0, n - 1, (int) ((x - (float) arrowWidth) / cellWidth()));
}

String TrackLoopControl::getLengthLabel (float l)
{
    const std::pair<float, const char*> labels[] = { { 1.0f / 64.0f, "1/64" }, { 1.0f / 32.0f, "1/32" }, { 1.0f / 16.0f, "1/16" },
                                                     { 0.125f, "1/8" }, { 0.25f, "1/4" }, { 0.5f, "1/2" }, { 1.0f, "1" },
                                                     { 2.0f, "2" }, { 4.0f, "4" }, { 8.0f, "8" }, { 16.0f, "16" } };
    // Lengths outside the table, such as 32, get an empty label.
    for (const auto& [value, text] : labels)
        if (loopLengthsMatch (l, value))
            return text;
    return {};
}

void TrackLoopControl::mouseDown (const MouseEvent& e)
{
    const float x = e.position.x;
    if (x <= (float) (arrowWidth - 1))
    {
        // An arrow moves the row by one step and leaves both parameters alone. Halving stops once
        // the first cell is at the shortest length.
        if (baseLength > shortestLength)
            baseLength *= 0.5f;
    }
    else if (x > (float) (getWidth() - arrowWidth))
    {
        // Doubling is limited by the last visible cell, so a wider grid, which shows more cells,
        // stops at a smaller baseLength.
        if (getCellLength (getNumCells() - 1) < longestLength)
            baseLength *= 2.0f;
    }
    else if (const int k = getCellAt (x); k >= 0)
    {
        if (auto* t = trigger.get())
            t->setRealValue (1.0f);
        if (auto* l = length.get())
            l->setRealValue (getCellLength (k));
    }
    repaint();
}

void TrackLoopControl::mouseDrag (const MouseEvent& e)
{
    // The trigger keeps the state it had when the drag began. Over an arrow the outermost cell is
    // taken, and the row does not scroll.
    if (const int k = getCellAt (e.position.x); k >= 0)
        if (auto* l = length.get())
            l->setRealValue (getCellLength (k));
    repaint();
}

void TrackLoopControl::mouseUp (const MouseEvent&)
{
    if (auto* t = trigger.get())
    {
        const auto& range = t->getNormalisableRange();
        // Zero is first snapped to a value the range allows, because convertTo0to1 expects one
        // inside the range.
        t->applyValue (range.convertTo0to1 (range.snapToLegalValue (0.0f)), true);
    }
    repaint();
}

void TrackLoopControl::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The same limits as in resized: returning here while still marked opaque would leave pixels
    // unpainted.
    if (w < 30 || h < 30)
        return;

    const float fw = (float) w, fh = (float) h;
    const auto grid = findColour (StyleSheet::textColourId);
    const auto accent = findColour (StyleSheet::indicatorColourId);
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    g.setColour (grid);
    g.drawArrow ({ (float) arrowWidth, fh * 0.5f, 0.0f, fh * 0.5f }, 0.0f, 10.0f, 10.0f);
    g.drawArrow ({ fw - (float) arrowWidth, fh * 0.5f, fw, fh * 0.5f }, 0.0f, 10.0f, 10.0f);

    const bool over = isMouseOver (true);
    if (over)
    {
        const int mx = getMouseXYRelative().x;
        // An alpha of 76 out of 255 is about 30 percent.
        g.setColour (grid.withAlpha ((uint8) 76));
        if (mx <= arrowWidth)
            g.fillRect (0, 0, arrowWidth, h);
        else if (mx > w - arrowWidth)
            g.fillRect (w - arrowWidth, 0, arrowWidth, h);
    }

    // A missing length counts as 0, which matches no cell because cell lengths are above zero.
    const float current = length != nullptr ? length->getRealValue() : 0.0f;
    const bool rolling = trigger != nullptr && trigger->getRealValue() != 0.0f;
    const int n = getNumCells();
    const float d = cellWidth();
    // Ensures at least one whole cell, and with it a usable cell width.
    if (w - 2 * arrowWidth >= minCellWidth)
    {
        g.setFont (Font (11.0f));
        for (int i = 0; i < n; ++i)
        {
            const float l = getCellLength (i);
            const float x = (float) arrowWidth + (float) i * d;
            const bool isCurrent = loopLengthsMatch (l, current);
            if (isCurrent)
            {
                const Rectangle<float> cell ((float) (int) x, 4.0f, (float) (int) d, fh - 8.0f);
                // The current cell has three looks: dark accent with a bright outline while the
                // trigger is on, a faint fill under the mouse, and otherwise a faint outline.
                if (over || rolling)
                {
                    g.setColour (rolling ? accent.withBrightness (0.1f) : grid.withAlpha ((uint8) 76));
                    g.fillRoundedRectangle (cell, 3.0f);
                    if (rolling)
                    {
                        g.setColour (accent.withBrightness (1.0f));
                        g.drawRoundedRectangle (cell, 3.0f, 1.0f);
                    }
                }
                else
                {
                    g.setColour (grid.withAlpha ((uint8) 76));
                    g.drawRoundedRectangle (cell, 3.0f, 1.0f);
                }
            }
            g.setColour (isCurrent && rolling ? accent : grid);
            g.drawFittedText (getLengthLabel (l), Rectangle<float> (x, 0.0f, d, fh).toNearestInt(), Justification::centred, 1);
        }
    }

    // Drawn last so that the arrow highlight, which reaches the edges, does not cover the border.
    g.setColour (findColour (StyleSheet::outlineColourId));
    g.drawRect (getLocalBounds(), 1);
}
