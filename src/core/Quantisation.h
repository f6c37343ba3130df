#pragma once

#include <juce_core/juce_core.h>

/** Musical grids that a parameter value can be snapped to.

    A length in measures is rounded to note lengths (powers of two, dotted, triplets) or
    whole numbers by a beat quantisation index; a pitch in semitones moves to the next note
    of a scale given as a 12-bit pitch-class mask. Both functions are pure and run on any
    thread, the audio thread included. */

/** Rounds a length in measures by a beat quantisation index. 0 leaves the value alone;
    the sign of x is kept. */
double quantizeBeatValue (double x, int index) noexcept;

/** The whole number x stands for: a value within a hair (1e-4 relative) of a whole number is
    that number, on either side of it and on either side of zero; otherwise the fraction is
    dropped. Float and skewed round trips land a hair off the whole number that was meant
    (a host's -13 can arrive as -12.99998). Never -0. */
double wholeNumberOf (double x) noexcept;

/** Moves a pitch in semitones to the next allowed note at or above it. Bit k of the mask
    allows the pitch class k semitones above baseKey (0..11); a mask of 1 or less leaves
    the value alone. */
double quantizePitchToScale (int baseKey, int mask, double x) noexcept;

/** One entry of a quantisation menu: its text and the index or mask it selects. */
struct QuantisationChoice
{
    const char* name;
    int value;
};

/** Beat quantisation choices in menu order; the menu item id is beatMenuIdBase + index. */
extern const std::array<QuantisationChoice, 6> beatQuantisationChoices;
/** Scales in menu order; the menu item id is pitchMenuIdBase + mask. */
extern const std::array<QuantisationChoice, 18> pitchScaleChoices;

constexpr int beatMenuIdBase = 50000;
constexpr int pitchMenuIdBase = 40000;

/** Beat indexes that do not select a grid but make the value a whole number. */
constexpr bool isWholeNumberBeatIndex (int index) noexcept { return index == 6 || index == 9; }
