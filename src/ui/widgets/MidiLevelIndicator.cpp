/*
 * Draws a MIDI level as a column of lamps, remembering the painted level so that an unchanged one
 * needs no new frame.
 */
#include "MidiLevelIndicator.h"
#include "core/InternalPlugin.h"

using namespace juce;

int MidiLevelIndicator::lampCount (int width, int height) noexcept
{
    const auto n = width > 0 ? height / width : 0;
    return n < 4 ? 4 : jmin (n, 12);
}

float MidiLevelIndicator::currentLevel() const noexcept
{
    return processor == nullptr ? 0.0f : (showOutput ? processor->midiOutLevel.load() : processor->midiInLevel.load());
}

void MidiLevelIndicator::paint (Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    const auto level = currentLevel();
    paintedLevel = level;
    const auto count = lampCount (w, h);
    const auto d = (float) h / (float) count;
    const auto x = (float) (w / 2) - d * 0.5f;
    auto y = (float) h - d;

    for (int k = 0; k < count; ++k)
    {
        // The share of this lamp's slice that the level covers. Level 0.6 on 4 lamps: the lower
        // two are full, the third gets (0.6 - 0.5) / 0.25 = 0.4, the top one 0.
        const auto u = jlimit (0.0, 1.0, ((double) level - (double) k / count) / (1.0 / count));
        const auto yellow = Colour (0xffffff00);
        g.setColour (yellow.withBrightness (jmin (1.0f, yellow.getBrightness() * (float) u)));
        g.fillEllipse (x + 0.5f, y + 0.5f, d - 1.0f, d - 1.0f);
        y -= d;
    }
}
