#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Base of the program's views: its theme colours are its parent's, shifted a little in hue,
    saturation and brightness and further in hue by its distance from the screen centre, so
    nested panels show progressively different tints of the one theme. The shifted colours
    are stored as the component's own colours, so findColour on it and on its children
    returns them. Message thread. */
class ColorShiftingComponent : public juce::Component
{
public:
    /** A plain component with the default shift values. */
    ColorShiftingComponent() = default;

    /** A component with the given shift values (hue as a fraction of the colour wheel). */
    ColorShiftingComponent (float hueShift, float saturationFactor, float brightnessFactor, float baseHueOffset);

    /** c shifted by this component's factors: hue + (extraHue + hueShift) x amount, saturation
        x amount x saturationFactor (at most 1), then brightness x brightnessFactor. */
    juce::Colour shiftColour (juce::Colour c, float extraHue, float amount) const;

    /** Recomputes hueShift from the screen position, then, when the parent's shifted seed
        colour differs from this component's, re-derives the theme and widget colours from the
        parent's. Called first in paint. */
    void refreshShiftedColours();

    /** Sets the JUCE widget colour ids of this component from its parent's colours. Needs a
        parent. */
    void applyShiftedWidgetColours();

    /** Sets the component's own hue offset and saturation factor (constructors of subclasses). */
    void setColourShift (float newBaseHueOffset, float newSaturationFactor);

    /** Hue added by shiftColour (fraction of the wheel); refreshShiftedColours recomputes it. */
    float hueShift = 0.01f;
    /** Saturation multiplier of shiftColour. */
    float saturationFactor = 1.01f;
    /** Brightness multiplier of shiftColour. */
    float brightnessFactor = 0.95f;
    /** The component's own hue offset, to which the screen term is added. */
    float baseHueOffset = 0.02f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};

/** 0.15 x the distance from c's centre to the centre of its display's user area, divided by
    the user area's width: 0 for a component centred on the display, 0.075 on a side edge.
    0 when no display is known. Message thread. */
float getScreenHueOffset (const juce::Component& c);
