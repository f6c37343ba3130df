#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

class MidiParam;

/** Sets a switch parameter as a host edit: one gesture, the value with notification.
    Nothing for a null parameter. Message thread. */
void applySwitchAsHostEdit (MidiParam* parameter, bool on);

/** The "Peak" and "Rms" detector buttons of the dynamics editors: tooltips, colours and the
    "square" look; a click sets the parameter usePeak returns (on for "Peak") as a host edit,
    then calls after. Message thread. */
void setUpDetectorButtons (juce::TextButton& peak, juce::TextButton& rms, std::function<MidiParam*()> usePeak,
                           std::function<void()> after);
