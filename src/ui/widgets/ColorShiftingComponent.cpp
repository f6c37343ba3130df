/*
 * Gives a component its parent's colours with hue, saturation and brightness shifted, where the
 * hue also depends on how far the component is from the middle of the screen.
 * refreshShiftedColours does the work and is meant to be called repeatedly, as CollapsingRowUI
 * does on each paint: it compares one colour and rewrites the set only on a difference. The source
 * is the parent's colour and not the component's own, so repeated calls do not add up, while
 * nested components shift what their parent has already shifted.
 */
#include "ColorShiftingComponent.h"
#include "StyleSheet.h"

using namespace juce;

ColorShiftingComponent::ColorShiftingComponent (float hue, float saturation, float brightness, float baseHue)
    : hueShift (hue), saturationFactor (saturation), brightnessFactor (brightness), baseHueOffset (baseHue)
{
}

// Example with hueShift 0.1, saturationFactor 1.5, brightnessFactor 1, no extra hue and amount 1:
// hue 0.5 and saturation 0.4 become about 0.6 and 0.6. A hue beyond 1 wraps round, while
// saturation stops at 1. amount scales the saturation as well as the hue shift, so 0 gives a grey
// and not the unchanged colour. Alpha is kept.
Colour ColorShiftingComponent::shiftColour (Colour c, float extraHue, float amount) const
{
    const Colour c1 (c.getHue() + (extraHue + hueShift) * amount, c.getSaturation(), c.getBrightness(), c.getAlpha());
    const Colour c2 (c1.getHue(), jmin (amount * saturationFactor * c1.getSaturation(), 1.0f), c1.getBrightness(), c1.getAlpha());
    return c2.withMultipliedBrightness (brightnessFactor);
}

// Only stores the values; colours already set change at the next refreshShiftedColours.
void ColorShiftingComponent::setColourShift (float newBaseHueOffset, float newSaturationFactor)
{
    baseHueOffset = newBaseHueOffset;
    saturationFactor = newSaturationFactor;
}

void ColorShiftingComponent::refreshShiftedColours()
{
    // Replaces the hueShift given to the constructor, even when there is no parent to take colours
    // from.
    hueShift = baseHueOffset + getScreenHueOffset (*this);

    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // One comparison decides: nothing is written unless the parent or the screen term changed.
    const auto p = shiftColour (parent->findColour (StyleSheet::seedColourId), 0.0f, 1.0f);
    // The seed stands for the whole set: a parent whose other colours change while its seed stays
    // the same is not followed. Small moves on the screen often end here too, as colours have only
    // 8 bits per channel.
    if (p == findColour (StyleSheet::seedColourId))
        return;

    for (int id : { StyleSheet::seedColourId, StyleSheet::surfaceColourId, StyleSheet::widgetColourId,
                    StyleSheet::backgroundColourId, StyleSheet::outlineColourId, StyleSheet::deepBackgroundColourId,
                    StyleSheet::mutedIndicatorColourId, StyleSheet::indicatorContrastColourId })
        setColour (id, shiftColour (parent->findColour (id), 0.0f, 1.0f));

    applyShiftedWidgetColours();
}

// Needs a parent, whose colours are read one by one with the same shift as in
// refreshShiftedColours. findColour without its inherit flag looks at the parent's explicit
// colours and then at its look and feel, not at components further up.
void ColorShiftingComponent::applyShiftedWidgetColours()
{
    auto* parent = getParentComponent();
    jassert (parent != nullptr);
    if (parent == nullptr)
        return;

    auto shifted = [this, parent] (int id) { return shiftColour (parent->findColour (id), 0.0f, 1.0f); };
    const auto f = shifted (StyleSheet::textColourId);
    const auto g = shifted (StyleSheet::overlayColourId);

    setColour (StyleSheet::textColourId, f);
    setColour (StyleSheet::overlayColourId, g);
    setColour (ComboBox::outlineColourId, shifted (ComboBox::outlineColourId));
    setColour (ComboBox::textColourId, f);
    setColour (ListBox::backgroundColourId, shifted (ListBox::backgroundColourId));
    setColour (ListBox::outlineColourId, shifted (ListBox::outlineColourId));
    setColour (ListBox::textColourId, f);
    setColour (Slider::backgroundColourId, shifted (Slider::backgroundColourId));
    setColour (Slider::thumbColourId, shifted (Slider::thumbColourId));
    setColour (Slider::trackColourId, shifted (Slider::trackColourId));
    setColour (Slider::rotarySliderFillColourId, shifted (Slider::rotarySliderFillColourId));
    setColour (Slider::rotarySliderOutlineColourId, shifted (Slider::rotarySliderOutlineColourId));
    setColour (Slider::textBoxTextColourId, f);
    setColour (Slider::textBoxBackgroundColourId, shifted (Slider::textBoxBackgroundColourId));
    setColour (Slider::textBoxHighlightColourId, shifted (Slider::textBoxHighlightColourId));
    setColour (Slider::textBoxOutlineColourId, shifted (Slider::textBoxOutlineColourId));
    setColour (TextEditor::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    setColour (TextEditor::textColourId, f);
    // Selected text gets the text colour as its background at 102 / 255 = 40 % opacity, with the
    // overlay colour for the letters.
    setColour (TextEditor::highlightColourId, f.withAlpha ((uint8) 102));
    setColour (TextEditor::highlightedTextColourId, g);
    setColour (TextEditor::focusedOutlineColourId, shifted (StyleSheet::outlineColourId));
    setColour (TextEditor::outlineColourId, shifted (StyleSheet::widgetColourId));
    setColour (Label::backgroundColourId, shifted (StyleSheet::backgroundColourId));
    setColour (Label::textColourId, f);
    setColour (Label::outlineColourId, Colour (0x00000000));
}

// Returns 0 at the middle of the display's user area and grows with the distance in any direction.
// Both axes are measured against the width: on an area of 1920 x 1040, a component centred 480
// pixels beside the middle gets 0.15 * 480 / 1920 = 0.0375. Each display has its own middle, so
// moving to another one can make the hue jump. Without a display or with an empty area there is no
// offset.
float getScreenHueOffset (const Component& c)
{
    const auto pos = c.getScreenPosition();
    const Point<int> centre (pos.x + c.getWidth() / 2, pos.y + c.getHeight() / 2);

    const auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds());
    if (display == nullptr)
        return 0.0f;

    const auto user = display->userArea;
    if (user.getWidth() <= 0)
        return 0.0f;
    const Point<int> userCentre (user.getX() + user.getWidth() / 2, user.getY() + user.getHeight() / 2);

    const auto distance = std::hypot ((float) (centre.x - userCentre.x), (float) (centre.y - userCentre.y));
    return (float) (0.15 * (double) distance / (double) user.getWidth());
}
