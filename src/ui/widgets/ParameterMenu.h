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

class ModMixer;

/** Who shows a parameter menu. */
enum class ParameterMenuStyle
{
    /** A knob: "Edit Parameter" at the end; "Base Key" where the value object offers it. */
    knob,
    /** A band of the equaliser graph: no "Edit Parameter"; "Base Key" while pitch
        quantisation is active. */
    band
};

/** The context menu of a parameter: administrator lines (when administrator), "Midi Learn",
    the quantisation sub-menus and the base key, "Mix Mods", the invert item ("Hamster Style
    (inverted)" on a crossfader) and, for a knob, "Edit Parameter". The parameter must be
    alive. Message thread. */
juce::PopupMenu createParameterMenu (MidiParam* parameter, bool administrator,
                                     ParameterMenuStyle style = ParameterMenuStyle::knob);

/** Carries out a choice of the menu above: MIDI learn (221) and clearing (222), beat
    (50000 + index) and pitch (40000 + mask) quantisation, the base key (60000 + key),
    "Mix Mods" (11: the mixer opens at the mouse, 2 px down) and invert (12). Mapping lines
    (1000 + index) and every other id do nothing, as does any result without a parameter.
    source is the component the menu was opened from, may be null. Message thread. */
void handleParameterMenuResult (int result, MidiParam* parameter, juce::Component* source);

/** The modulation mixer of parameter in the processor of the AP_Layout around source, not
    yet on the desktop (the caller places and shows it); null without a source or layout, or
    when that processor does not list the parameter. Message thread. */
ModMixer* createModMixerFor (MidiParam& parameter, juce::Component* source);

/** The first n characters of the parameter's name: the short name knobs show. */
juce::String getShortParamName (const MidiParam& parameter, int n = 10);
