/*
 * Shows the processor's load as a bar with text, rising at once and decaying slowly. Only paint
 * advances the decay; the timer works out the next value without storing it and repaints if the
 * result would look different. Both rely on paintedLoad, the reading taken at the last paint.
 */
#include "CPU_Monitor.h"
#include "StyleSheet.h"
#include "core/InternalPlugin.h"

using namespace juce;

CPU_Monitor::CPU_Monitor (InternalPlugin* p) : processor (p) { startTimer (100); }

Colour CPU_Monitor::getBarColour (float displayed, float load)
{
    // The smoothed value opens the red range and sets the opacity, while the raw load sets the
    // mix: displayed 0.8 with load 0.75 is halfway to red at alpha 204.
    auto c = Colour (0xff008000);
    if (displayed > 0.5f)
        c = c.interpolatedWith (Colour (0xffff0000), jlimit (0.0f, 1.0f, (load - 0.5f) * 2.0f));
    return c.withAlpha ((uint8) roundToInt (jlimit (0.0f, 1.0f, displayed) * 255.0f));
}

bool CPU_Monitor::updateDisplayedLoad()
{
    const auto load = processor != nullptr ? processor->cpuLoad.load() : 0.0f;
    // Leaves displayedLoad untouched, since a NaN blended in would stay there.
    if (std::isnan (load))
        return false;
    // From 0.8, a load of 0.2 gives 0.77.
    displayedLoad = load > displayedLoad ? load : 0.95f * displayedLoad + 0.05f * load;
    displayedLoad = jlimit (0.0f, 1.0f, displayedLoad);
    return true;
}

void CPU_Monitor::timerCallback()
{
    const auto load = processor != nullptr ? processor->cpuLoad.load() : 0.0f;
    if (std::isnan (load) || std::isnan (paintedLoad))
    {
        // Repaints once when the reading turns to or from NaN, not on every tick in between.
        if (std::isnan (load) != std::isnan (paintedLoad))
            repaint();
        return;
    }
    // The load of a running block path changes a little every block: only what the next
    // paint would draw differently (the bar by a tenth of a pixel, its colour, the text) repaints.
    const auto next = jlimit (0.0f, 1.0f, load > displayedLoad ? load : 0.95f * displayedLoad + 0.05f * load);
    const bool moved = std::abs (next - displayedLoad) * (float) jmax (1, getWidth()) > 0.1f;
    const bool recoloured = getBarColour (next, load) != getBarColour (displayedLoad, paintedLoad);
    const bool retexted = (int) (next * 100.0f) != (int) (displayedLoad * 100.0f);
    if (moved || recoloured || retexted)
        repaint();
}

void CPU_Monitor::paint (Graphics& g)
{
    // Stored before the early return so that timerCallback also learns of a painted NaN, which
    // leaves just the background.
    paintedLoad = processor != nullptr ? processor->cpuLoad.load() : 0.0f;
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));
    if (! updateDisplayedLoad())
        return;

    const auto load = processor != nullptr ? processor->cpuLoad.load() : 0.0f;
    const auto bar = getBarColour (displayedLoad, load);
    g.setColour (bar);
    g.fillRect (0.0f, 0.0f, (float) getWidth() * displayedLoad, (float) getHeight());

    // The text needs full alpha because the bar's own fades with the load, to 51 at 0.2.
    g.setColour (bar.withAlpha ((uint8) 255).withBrightness (1.0f - displayedLoad).withBrightness (0.95f));
    g.drawText (getLoadText(), getLocalBounds(), Justification::centred, true);
}
