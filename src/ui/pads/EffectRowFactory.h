#pragma once

#include "engine/PluginReferencer.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

class EffectsHost;

/** The one place that makes the view of a chain slot for a chain's control list and the
    details row, and recognises it again. Message thread. */
namespace effect_rows
{
    /** A new effect row on slot (null gives none), owned by the caller. */
    std::unique_ptr<juce::Component> make (PluginReferencer* slot);
    /** The slot c shows when c is an effect row, else null. */
    PluginReferencer* slotOf (juce::Component* c);
    /** Appends one effect row per slot of chain, in slot order. */
    void appendFor (EffectsHost& chain, std::vector<std::unique_ptr<juce::Component>>& list);
}
