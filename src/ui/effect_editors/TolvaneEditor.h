#pragma once

/** The scope of the parametric equaliser's editor parts that other editors share. */
class TolvaneEditor
{
public:
    /** The selected band's strip: enable, type, slope, frequency, gain, Q, channels, remove. */
    class FilterBandControls;
};
