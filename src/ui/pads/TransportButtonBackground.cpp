/*
 * Paints one button face: a base colour is adjusted for hover, disabled state and position, then
 * fills the area through a radial gradient that is reused for the outline.
 */
#include "ui/pads/TransportButtonBackground.h"

void drawTransportButtonBackground (juce::Graphics& g, juce::Component& button, bool highlighted, bool on)
{
    const int w = button.getWidth(), h = button.getHeight();
    if (w < 10 || h < 10)
        return;

    const bool lit = on || (bool) button.getProperties()["alwaysOn"];
    auto colour = button.findColour (lit ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (highlighted)
        colour = colour.withMultipliedBrightness (1.1f);
    auto* parent = button.getParentComponent();
    if (! button.isEnabled() || (parent != nullptr && ! parent->isEnabled()))
        colour = colour.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);
    // The hue drifts with the position, so neighbours differ slightly: a button at (100, 50) is
    // turned by 150 / 15000 = 0.01 of the colour circle.
    colour = colour.withRotatedHue ((float) (button.getX() + button.getY()) / 15000.0f);

    const float fw = (float) w, fh = (float) h;
    juce::ColourGradient light (colour.withAlpha ((juce::uint8) 102), fw / 2.0f, 0.0f,
                                colour.withAlpha ((juce::uint8) 13), fw / 2.0f, juce::jmax (fh, fw / 2.0f), true);
    const bool square = (bool) button.getProperties()["square"];
    const juce::Rectangle<float> area (1.0f, 1.0f, fw - 2.0f, fh - 2.0f);
    const float corner = fh / 3.0f - 2.0f;

    g.setGradientFill (light);
    if (square)
        g.fillRect (area);
    else
        g.fillRoundedRectangle (area, corner);

    // Stop 1 is the outer one; recolouring it after the fill darkens the outline towards the far
    // end of the gradient.
    light.setColour (1, colour.withMultipliedBrightness (0.3f));
    g.setGradientFill (light);
    if (square)
        g.drawRect (area, 1.0f);
    else
        g.drawRoundedRectangle (area, corner, 1.0f);
}
