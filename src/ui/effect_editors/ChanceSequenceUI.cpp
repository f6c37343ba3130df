/*
 * Draws a step sequence's chances as sixteen bars and lets the mouse set them. The timer and
 * paint() work as a pair: paint() stores a key of what it shows, and the timer builds the key anew
 * and repaints when the two differ. Edits go straight into the sequence and the view holds no copy
 * of the chances, so changes made elsewhere are picked up by a later tick.
 */
#include "ChanceSequenceUI.h"
#include "effects/time_colour/ChanceSequence.h"
#include "ui/widgets/PanelPainters.h"
#include "ui/widgets/StyleSheet.h"
#include <cmath>

using namespace juce;

namespace
{
    constexpr int numBars = 16;

    bool isLightTheme()
    {
        return LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    }

    Colour scaledBrightness (Colour c, float factor)
    {
        return c.withBrightness (jmin (1.0f, c.getBrightness() * factor));
    }
}

ChanceSequenceUI::ChanceSequenceUI (ChanceSequence* s) : sequence (*s)
{
    setOpaque (true);
    startTimer (100);
}

ChanceSequenceUI::~ChanceSequenceUI()
{
    stopTimer();
}

int ChanceSequenceUI::stepForBar (int bar, int count) noexcept
{
    // Spreads the sixteen bars over count steps. With 8 steps, bar 5 gives 8 x 0.3125 = 2.5, so
    // step 2, which bar 4 shows too; with 16 steps each bar has its own.
    return (int) ((float) count * jlimit (0.0f, 0.99f, (float) bar / (float) numBars));
}

double ChanceSequenceUI::barFraction (const Optional<AudioPlayHead::PositionInfo>& position) noexcept
{
    if (! position.hasValue())
        return 0.0;
    const double ppq = position->getPpqPosition().orFallback (0.0);
    const auto sig = position->getTimeSignature();
    const int numerator = sig.hasValue() && sig->numerator > 0 ? sig->numerator : 4;
    const double beats = ppq / numerator;
    // floor, unlike a cast, also wraps positions before zero into the bar: in 4/4, ppq -1 gives
    // -0.25 - (-1) = 0.75, and ppq 5 gives 0.25.
    const double f = beats - std::floor (beats);
    // An infinite ppq leaves NaN here, which must not reach the cast to a pixel column.
    return std::isfinite (f) ? f : 0.0;
}

CachedPicture::Key ChanceSequenceUI::shownKey() const
{
    const int w = getWidth();
    CachedPicture::Key key;
    key.add (w).add (getHeight()).add (getScreenBounds()).add (findColour (StyleSheet::widgetColourId));
    const int count = sequence.getNumSteps();
    key.add (count).add (sequence.lastTriggeredStep.load());
    for (int i = 0; i < numBars; ++i)
        key.add (sequence.getProbability (stepForBar (i, count)));
    // Taken as a whole column, so playback asks for a repaint when the line reaches another pixel
    // and not at every tiny advance.
    key.add ((int) (w * barFraction (sharedData->playHead.getPosition())));
    return key;
}

void ChanceSequenceUI::timerCallback()
{
    if (shownKey() != paintedKey)
        repaint();
}

void ChanceSequenceUI::paint (Graphics& g)
{
    // A partial paint leaves older pixels elsewhere: the next look repaints the whole view.
    paintedKey = g.getClipBounds() == getLocalBounds() ? shownKey() : CachedPicture::Key();
    const int w = getWidth(), h = getHeight();
    // The key is already stored, so a narrow view that was painted in full does not ask for a
    // repaint at every tick.
    if (w < 80)
        return;
    refreshShiftedColours();

    const bool light = isLightTheme();
    const auto base = findColour (StyleSheet::widgetColourId);
    const auto dark = base.withBrightness (light ? 0.3f : 0.1f);
    const auto lit = base.withBrightness (light ? 0.45f : 0.25f);

    // One fade per quarter of the bar.
    ColourGradient back (lit, 0.0f, 0.0f, dark, (float) w, 0.0f, false);
    // Paired stops at almost the same place make the hard jump from dark back to lit.
    const std::pair<double, Colour> stops[] = { { 0.25, dark }, { 0.2501, lit }, { 0.5, dark },
                                                { 0.501, lit }, { 0.75, dark }, { 0.7501, lit } };
    for (const auto& [p, c] : stops)
        back.addColour (p, c);
    g.setGradientFill (back);
    g.fillAll();

    const int count = sequence.getNumSteps();
    const int current = sequence.lastTriggeredStep.load();
    const float colw = (float) (w - 8) / (float) numBars;
    const auto barColour = lit.withBrightness (light ? 0.3f : 0.6f);
    for (int i = 0; i < numBars; ++i)
    {
        const int step = stepForBar (i, count);
        const float p = sequence.getProbability (step);
        const float x = 4.0f + (float) i * colw;
        // At h = 100 a chance of 0.75 gives top 25 and height 73, so the bar fills rows 26 to 99.
        // A chance of 0 is held at top 97 with height 1 and stays visible as a thin line.
        const float top = jmin ((1.0f - p) * (float) h, (float) h - 3.0f);
        const float bh = jmax ((float) h - 2.0f - top, 1.0f);
        const Rectangle<float> r (x + 1.0f, top + 1.0f, colw - 2.0f, bh);
        const auto c = step == current ? findColour (StyleSheet::indicatorColourId) : barColour;

        g.setGradientFill (ColourGradient (scaledBrightness (c, 0.85f), 0.0f, 0.0f, scaledBrightness (c, 0.33f), 0.0f, (float) h, false));
        g.fillRect (r);
        g.setGradientFill (ColourGradient (scaledBrightness (c, 1.05f), 0.0f, 0.0f, scaledBrightness (c, 0.75f), 0.0f, (float) h, false));
        g.drawRect (r, 1.0f);
    }

    if (h > 4)
    {
        const auto fraction = barFraction (sharedData->playHead.getPosition());
        g.setColour (findColour (StyleSheet::indicatorColourId));
        g.fillRect ((float) (int) (w * fraction), 2.0f, 1.0f, (float) h - 4.0f);
    }

    paintShadedFrame (g, *this);
    paintGlowBackground (g, *this);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha ((uint8) 0x99));
    g.setFont (Font (12.0f, Font::italic));
    g.drawText ("Measure", Rectangle<int> (14, 5, 50, 12), Justification::centredLeft, true);
    // Reads upwards along the left edge.
    g.addTransform (AffineTransform::rotation (-1.57f, 10.0f, (float) h));
    g.drawText ("Chance", Rectangle<int> (5, h - 10, h - 12, 12), Justification::centredRight, true);
    // The opposite turn about the same point restores upright drawing, since no state was saved
    // before the first one.
    g.addTransform (AffineTransform::rotation (1.57f, 10.0f, (float) h));
}

void ChanceSequenceUI::setStepFromMouse (const MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    if (e.x < 0 || e.x > w || w <= 0 || h <= 0)
        return;
    // The 0.99 limit keeps a pointer on the right edge inside the sequence: with 16 steps, 15.84
    // becomes step 15.
    const int step = (int) ((float) sequence.getNumSteps() * jlimit (0.0f, 0.99f, (float) e.x / (float) w));
    sequence.setProbability (step, jlimit (0.0f, 1.0f, 1.0f - (float) e.y / (float) h));
}

void ChanceSequenceUI::mouseDown (const MouseEvent& e)
{
    // Needs no repaint: the changed chance alters the key, so a timer tick soon shows it.
    setStepFromMouse (e);
}

void ChanceSequenceUI::mouseDrag (const MouseEvent& e)
{
    setStepFromMouse (e);
    repaint();
}
