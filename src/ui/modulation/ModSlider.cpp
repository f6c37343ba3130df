/*
 * Draws a percent slider on top of two side bars that follow the modulator's live output, which
 * paint() reads afresh each time.
 */
#include "ModSlider.h"

using namespace juce;

ModSlider::ModSlider (AutoMod::Ptr m)
    : SyncRepaintProxy (this), modulator (std::move (m))
{
    setRange (-100.0, 100.0, 0.0);
    setSliderStyle (LinearVertical);
    setTextBoxStyle (NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
}

void ModSlider::setModulator (AutoMod::Ptr newModulator)
{
    if (newModulator == modulator)
        return;
    modulator = std::move (newModulator);
    repaint();
}

void ModSlider::paint (Graphics& g)
{
    if (modulator == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = getHeight();
    const auto mid = (float) h * 0.5f;
    // An output of 0.5 at height 100 gives y = 25, so the bars run from the middle, 50, up to 25.
    const auto y = barEnd (jlimit (-1.0f, 1.0f, modulator->getOutput()), h);
    // At zero output the gradient's two points would coincide and there is no bar to draw.
    if (y != mid)
    {
        const auto c = modulator->getColour();
        g.setGradientFill (ColourGradient (c.withAlpha ((uint8) 26), 0.0f, mid, c.withAlpha ((uint8) 168), 0.0f, y, false));
        g.drawLine (3.0f, mid, 3.0f, y, 4.0f);
        g.drawLine (w - 3.0f, mid, w - 3.0f, y, 4.0f);
    }
    Slider::paint (g);
}
