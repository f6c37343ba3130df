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
    /** "Add Modulator": this base + the modulator's type number. */
    constexpr int addModulatorBase = 70000;
}

/** A quantisation menu. pitch false: the rhythm modes, id 50000 + index, "none" ticked when
    current is 0 or less; pitch true: the scales, id 40000 + pitch-class mask, "none" (40001)
    ticked when current is 1. Each other item is ticked when it selects current. */
juce::PopupMenu createQuantizationMenu (int current, bool pitch);

class ModMixer;
class InternalPlugin;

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
    the quantisation sub-menus and the base key, "Mix Mods", "Add Modulator" (one item per
    modulator type; left out for a parameter that takes no modulation), the invert item ("Hamster Style
    (inverted)" on a crossfader) and, for a knob, "Edit Parameter". The parameter must be
    alive. Message thread. */
juce::PopupMenu createParameterMenu (MidiParam* parameter, bool administrator,
                                     ParameterMenuStyle style = ParameterMenuStyle::knob);

/** Carries out a choice of the menu above: MIDI learn (221) and clearing (222), beat
    (50000 + index) and pitch (40000 + mask) quantisation, the base key (60000 + key),
    "Mix Mods" (11: the mixer opens at the mouse, 2 px down), "Add Modulator" (70000 + type:
    a modulator of that type in the parameter's processor, driving the parameter, shown on
    the modulation page) and invert (12). Mapping lines
    (1000 + index) and every other id do nothing, as does any result without a parameter.
    source is the component the menu was opened from, may be null. Message thread. */
void handleParameterMenuResult (int result, MidiParam* parameter, juce::Component* source);

/** The processor that lists parameter (itself or a parameter sharing its value), looked for
    from the AP_Layout around source: the layout's processor, the main processor's pads, and
    the built-in effects of their chains. Sets index to its place in that processor's list;
    null without a source or layout, or when none lists it. Message thread. */
InternalPlugin* findParameterOwner (MidiParam& parameter, juce::Component* source, int& index);

/** The modulation mixer of parameter in the processor that findParameterOwner gives, not
    yet on the desktop (the caller places and shows it); null when there is none. Message
    thread. */
ModMixer* createModMixerFor (MidiParam& parameter, juce::Component* source);

/** The first n characters of the parameter's name: the short name knobs show. */
juce::String getShortParamName (const MidiParam& parameter, int n = 10);
