/*
 * Paints a glow into the graph image, placed and tinted from the two parameters' present values,
 * with a null parameter read as 0.
 */
#include "XY_EffectPad.h"
#include "ui/widgets/StyleSheet.h"

using namespace juce;

XY_EffectPad::XY_EffectPad (MidiParam* horizontal, MidiParam* vertical) : XY_Graph (nullptr, -1, -1)
{
    paramX = horizontal;
    paramY = vertical;
}

void XY_EffectPad::renderGraph()
{
    const float w = (float) graphImage.getWidth(), h = (float) graphImage.getHeight();
    Graphics g (graphImage);
    g.fillAll (findColour (StyleSheet::deepBackgroundColourId));

    const float hx = paramX != nullptr ? paramX->getValue() : 0.0f;
    const float vy = paramY != nullptr ? paramY->getValue() : 0.0f;
    // Image rows count downwards, so the vertical value is turned over: 0.25 on an image 200
    // pixels high puts the dot at y = 150.
    const float x = hx * w, y = (1.0f - vy) * h;
    const auto c = findColour (StyleSheet::indicatorColourId).withRotatedHue (0.3f + 0.2f * hx + 0.1f * vy);

    g.setGradientFill (ColourGradient (c, x, y, c.withAlpha ((uint8) 26), 0.0f, 0.0f, true));
    g.fillAll();
    const Rectangle<float> dot (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
    g.setColour (c.withAlpha ((uint8) 128));
    g.fillEllipse (dot);
    g.setColour (c);
    g.drawEllipse (dot, 1.0f);
}
