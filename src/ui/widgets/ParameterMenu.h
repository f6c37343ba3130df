#pragma once

#include "core/MidiParam.h"
#include <juce_gui_basics/juce_gui_basics.h>

/** Item ids of the parameter menu besides the MIDI, quantisation and link blocks. */
namespace ParameterMenuIds
{
    constexpr int mixMods = 11;
    constexpr int invert = 12;
    constexpr int editParameter = 13;
    constexpr int firstAdminLine = 1111;
    constexpr int lastAdminLine = 1116;
    constexpr int paramLinkBase = 30000;
    constexpr int baseKeyBase = 60000;
}

/** A quantisation menu. pitch false: the rhythm modes, id 50000 + index, "none" ticked when
    current is 0 or less; pitch true: the scales, id 40000 + pitch-class mask, "none" (40001)
    ticked when current is 1. Each other item is ticked when it selects current. */
juce::PopupMenu createQuantizationMenu (int current, bool pitch);

/** The context menu of a knob's parameter: administrator lines (when administrator), "Midi
    Learn", the quantisation sub-menus and the base key where the value object offers them,
    "Mix Mods", the invert item ("Hamster Style (inverted)" on a crossfader) and "Edit
    Parameter". The parameter must be alive. Message thread. */
juce::PopupMenu createParameterMenu (MidiParam* parameter, bool administrator);

/** The first n characters of the parameter's name: the short name knobs show. */
juce::String getShortParamName (const MidiParam& parameter, int n = 10);
